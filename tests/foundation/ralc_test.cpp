// The prompt compiler: the readable source, the .ral writer's rules and the
// round trip of the English prompts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "foundation/language.h"
#include "foundation/ral_format.h"
#include "tests/foundation/hand_made_ral.h"

namespace korvix {
namespace {

// A file of the source tree: below KORVIX_SOURCE, or found from where this
// test's own source lies.
std::string ReadSourceFile(const std::string& rel) {
  const char* env = std::getenv("KORVIX_SOURCE");
  // Cuts the path at its last "/tests/": a __FILE__ of /src/tests/foundation/ralc_test.cpp gives
  // the root /src.
  std::string root = env ? env : std::string(__FILE__).substr(0, std::string(__FILE__).rfind("/tests/"));
  std::string path = root + "/" + rel;
  std::ifstream in(path, std::ios::binary);
  // EXPECT does not stop the test, so a file that cannot be opened is reported with its path and
  // read as an empty string.
  EXPECT_TRUE(in.good()) << path;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The prompt lines of a source (comments and blank lines left out).
std::vector<std::string> PromptLines(const std::string& source) {
  std::vector<std::string> lines;
  std::istringstream in(source);
  std::string line;
  while (std::getline(in, line)) {
    size_t p = line.find_first_not_of(" \t");
    // The npos test must come first, as it guards line[p]. A '#' after leading blanks also marks a
    // comment, while a '#' inside a prompt's text does not.
    if (p == std::string::npos || line[p] == '#') continue;
    lines.push_back(line);
  }
  return lines;
}

uint16_t Word(const std::string& ral, size_t off) {
  // Low byte first: the bytes B1 02 give 0x02B1, which is 689. The casts to uint8_t keep a byte
  // above 127 from being sign-extended and spoiling the high half. The caller must make sure that
  // off + 1 lies inside ral.
  return static_cast<uint16_t>(static_cast<uint8_t>(ral[off]) | (static_cast<uint8_t>(ral[off + 1]) << 8));
}

TEST(RalSource, EnglishPromptsRoundTripExactly) {
  std::string source = ReadSourceFile("data/lang/english.txt");
  std::string ral, error;
  ASSERT_TRUE(CompileRalSource(source, ral, error)) << error;
  EXPECT_EQ(Word(ral, 0), 689);

  std::string dumped;
  ASSERT_TRUE(DumpRalSource(ral, dumped, error)) << error;
  // Whole lines are compared, not parsed prompts, so the source must space its numbers and spell
  // its escapes just as the dump does. Comments are left out because the dump is made from the
  // compiled bytes alone.
  EXPECT_EQ(PromptLines(dumped), PromptLines(source));

  std::string again;
  ASSERT_TRUE(CompileRalSource(dumped, again, error)) << error;
  EXPECT_EQ(again, ral);
}

TEST(RalSource, EscapesGiveTheirBytes) {
  struct Case {
    const char* text;  // between the quotes
    std::string bytes;
  };
  // The raw strings hand the backslashes to the parser untouched. A control escape flips bit 0x40
  // of its letter: K (0x4B) gives 0x0B, ? (0x3F) gives 0x7F and @ gives 0, with small letters
  // taken as capitals. The row ending in a zero byte states its length, 6, since a plain literal
  // would stop at that byte.
  const Case cases[] = {
      {R"(plain text)", "plain text"},
      {R"(back\\slash)", "back\\slash"},
      {R"(say "hi" now)", "say \"hi\" now"},
      {R"(say \"hi\")", "say \"hi\""},
      {R"(Y Yes\h)", "Y Yes\xFF"},
      {R"(\^K]258\^A)", "\x0B]258\x01"},
      {R"(\^k[0E\^?\^@)", std::string("\x0B[0E\x7F\0", 6)},
      {R"(\xC4\xc4\x81)", "\xC4\xC4\x81"},
      {R"(  blanks kept  )", "  blanks kept  "},
      {R"()", ""},
  };
  for (const Case& c : cases) {
    RalContents contents;
    std::string error;
    std::string line = std::string("1 07 \"") + c.text + "\"\n";
    ASSERT_TRUE(ParseRalSource(line, contents, error)) << c.text << ": " << error;
    ASSERT_EQ(contents.Prompts.size(), 1u);
    EXPECT_EQ(contents.Prompts[0].Text, c.bytes) << c.text;
    // What the dump writes reads back to the same bytes.
    RalContents back;
    // Bytes are compared here, not spelling, because several spellings share a byte: \^k and \^K
    // both mean 0x0B.
    ASSERT_TRUE(ParseRalSource(FormatRalSource(contents), back, error)) << error;
    EXPECT_EQ(back.Prompts[0].Text, c.bytes) << c.text;
  }
}

TEST(RalSource, BadLinesAreNamedWithTheirLineNumber) {
  struct Case {
    std::string source;
    const char* expected;  // part of the error
  };
  const std::string ok1 = "# comment\n\n  1 0E \"one\"\n";
  // Text and colour code share a limit of 255 bytes. Colour 0E takes 4 of them, which leaves 251,
  // so 252 is refused; colour 00 takes none, so the text alone must reach 256 to fail.
  const Case cases[] = {
      {ok1 + "3 00 \"three\"\n", "line 4: prompt 3 follows prompt 1"},
      {ok1 + "1 00 \"again\"\n", "line 4: prompt 1 comes again or out of order"},
      {"2 00 \"two\"\n", "line 1: prompt 2 follows prompt 0"},
      {"690 00 \"x\"\n", "line 1: prompt 690: a language file holds prompts 1 to 689"},
      {ok1 + "2 E \"x\"\n", "line 4: prompt 2: the colour must be two hexadecimal digits"},
      {ok1 + "2 0G \"x\"\n", "line 4: prompt 2: the colour must be two"},
      {ok1 + "2 00 x\n", "line 4: prompt 2: the text must be in double quotes"},
      {ok1 + "2 00 \"x\n", "line 4: prompt 2: the closing double quote is missing"},
      {ok1 + "2 00 \"x\" y\n", "line 4: prompt 2: nothing may follow the closing double quote"},
      {ok1 + "2 00 \"a\\qb\"\n", "line 4: prompt 2: unknown escape \\q"},
      {ok1 + "2 00 \"a\\x4\"\n", "line 4: prompt 2: \\x must be followed by two hexadecimal digits"},
      {ok1 + "2 00 \"a\\^1\"\n", "line 4: prompt 2: \\^1 is no control character"},
      {ok1 + "2 00 \"a\tb\"\n", "line 4: prompt 2: a control byte (9) stands in the text"},
      {ok1 + "2 00 \"caf\xC3\xA9\"\n", "line 4: prompt 2: byte 0xC3 is not ASCII"},
      {ok1 + "2 00 \"end\\\"\n", "line 4: prompt 2: a backslash ends the text"},
      {ok1 + "2 00 \"Y\\h Yes\"\n", "line 4: prompt 2: the hot-key marker (byte 255) may only be the last byte"},
      {ok1 + "2 00 \"" + std::string(256, 'x') + "\"\n", "line 4: prompt 2: the text is 256 bytes long; at most 255"},
      {ok1 + "2 0E \"" + std::string(252, 'x') + "\"\n", "at most 251 fit after the colour code"},
      {ok1 + "header \"x\"\n", "line 4: the header line must come before prompt 1"},
      {"header \"a\"\nheader \"b\"\n", "line 2: a second header line"},
      {ok1 + "two 00 \"x\"\n", "line 4: expected a prompt number"},
  };
  for (const Case& c : cases) {
    std::string ral, error;
    EXPECT_FALSE(CompileRalSource(c.source, ral, error)) << c.expected;
    EXPECT_NE(error.find(c.expected), std::string::npos) << "got: " << error;
    // A refused source leaves no partial output behind.
    EXPECT_TRUE(ral.empty());
  }
  // The limits themselves are fine.
  std::string ral, error;
  // Colours 00 and FF both leave room for all 255 bytes, while 0E stops at 251. The last line also
  // shows that a CR before the line feed is accepted.
  EXPECT_TRUE(CompileRalSource(ok1 + "2 00 \"" + std::string(255, 'x') + "\"\n3 0E \"" + std::string(251, 'y') +
                                   "\"\n4 FF \"" + std::string(255, 'z') + "\"\r\n",
                               ral, error))
      << error;
}

// The values checked at the end fit high byte * 255 + low byte: 256 gives 255 + 0 = 255, 257 gives
// 256, and 65535 gives 255 * 255 + 255 = 65280, the furthest position. Position 0 cannot be
// encoded, which leaves the word 0 free to mean that a prompt has no entry.
TEST(RalIndexWords, EveryPositionTheIndexReachesRoundTrips) {
  uint16_t w = 0;
  for (uint32_t pos = 1; pos <= kRalMaxColourPos; ++pos) {
    ASSERT_TRUE(RalEncodeIndex(pos, w)) << pos;
    ASSERT_EQ(RalDecodeIndex(w), pos) << pos;
  }
  EXPECT_FALSE(RalEncodeIndex(0, w));
  EXPECT_FALSE(RalEncodeIndex(kRalMaxColourPos + 1, w));
  EXPECT_EQ(RalDecodeIndex(256), 255u);
  EXPECT_EQ(RalDecodeIndex(257), 256u);
  EXPECT_EQ(RalDecodeIndex(65535), 65280u);
}

// Contents of n prompts with texts of the given size.
RalContents Prompts(int n, size_t size, uint8_t colour = 0) {
  RalContents c;
  for (int i = 0; i < n; ++i) {
    RalPrompt p;
    p.Colour = colour;
    // The letter changes from prompt to prompt, so neighbouring texts differ; after 'z' it starts
    // again at 'a'.
    p.Text = std::string(size, static_cast<char>('a' + i % 26));
    c.Prompts.push_back(p);
  }
  return c;
}

TEST(RalWriter, EveryPromptBelowTheCountHasAnEntryAtItsColourByte) {
  RalContents c = Prompts(5, 3, 0x0E);
  c.Prompts[2].Text.clear();  // an empty prompt still gets its place
  c.Header = "HDR";
  std::string ral, error;
  ASSERT_TRUE(WriteRalFile(c, ral, error)) << error;
  EXPECT_EQ(Word(ral, 0), 5);
  // Prompts follow the index and the 3-byte header, so the first colour byte is at 1380 + 3 =
  // 1383. Each prompt takes one byte plus its text: the next ones start at 1387, 1391, 1392 (the
  // empty prompt 3 takes just its colour byte) and 1396, and the file ends at 1400.
  uint32_t expected = kRalIndexSize + 3;
  for (int n = 1; n <= 5; ++n) {
    // The count fills the first word, so the entry of prompt n is at offset 2n.
    uint16_t w = Word(ral, 2 * n);
    ASSERT_NE(w, 0) << n;
    EXPECT_EQ(RalDecodeIndex(w), expected) << n;
    EXPECT_EQ(static_cast<uint8_t>(ral[expected]), 0x0E);
    expected += 1 + static_cast<uint32_t>(c.Prompts[n - 1].Text.size());
  }
  for (int n = 6; n <= kRalMaxPrompts; ++n) EXPECT_EQ(Word(ral, 2 * n), 0) << n;
  EXPECT_EQ(ral.size(), expected);
  EXPECT_EQ(ral.substr(kRalIndexSize, 3), "HDR");
}

TEST(RalWriter, RefusesAPromptPastTheReachOfTheIndex) {
  // Texts of 255 bytes take 256 bytes each: prompt k starts at
  // 1380 + 256 (k - 1).  Prompt 251 starts at 65380, past 65280.
  RalContents c = Prompts(251, 255);
  std::string ral, error;
  EXPECT_FALSE(WriteRalFile(c, ral, error));
  EXPECT_NE(error.find("prompt 251 would start at byte 65380, past byte 65280"), std::string::npos) << error;

  // A prompt whose colour byte is the last one the index reaches is taken;
  // its text may run on beyond it.
  c = Prompts(200, 255);
  RalPrompt last;
  last.Text.assign(255, 'z');
  size_t used = kRalIndexSize + 200 * 256;
  // The header serves as padding: 200 prompts end at 1380 + 51200 = 52580, and 12700 dashes push
  // prompt 201 to exactly 65280.
  c.Header.assign(kRalMaxColourPos - used, '-');
  c.Prompts.push_back(last);
  ASSERT_TRUE(WriteRalFile(c, ral, error)) << error;
  EXPECT_EQ(Word(ral, 2 * 201), 65535);
  // The colour byte at 65280 and 255 bytes of text make 65536 bytes in all.
  EXPECT_EQ(ral.size(), kRalMaxColourPos + 256u);
  RalContents back;
  ASSERT_TRUE(ReadRalFile(ral, back, error)) << error;
  EXPECT_EQ(back.Prompts[200].Text, last.Text);

  // One more header byte moves prompt 201 to 65281, which no index word can express.
  c.Header.push_back('-');
  EXPECT_FALSE(WriteRalFile(c, ral, error));
  EXPECT_NE(error.find("prompt 201 would start at byte 65281"), std::string::npos) << error;
  // Empty prompts take one byte each, so the position limit is far off and it is the count that is
  // refused.
  EXPECT_FALSE(WriteRalFile(Prompts(kRalMaxPrompts + 1, 0), ral, error));
  EXPECT_NE(error.find("690 prompts given"), std::string::npos) << error;
}

// A .ral file laid out by hand: each prompt at the given position.
std::string HandMadeRal(uint16_t count, const std::vector<std::pair<int, uint32_t>>& entries, size_t size,
                        const std::vector<std::pair<uint32_t, std::string>>& bytes) {
  // Entries and bytes are given separately, so a test can leave gaps, put prompts out of order or
  // point an entry past the end of the file.
  std::vector<std::pair<int, uint16_t>> words;
  for (auto [n, pos] : entries) {
    uint16_t w = 0;
    EXPECT_TRUE(RalEncodeIndex(pos, w));
    words.emplace_back(n, w);
  }
  return test::RalWithIndexWords(count, words, size, bytes);
}

TEST(RalReader, ReadsFilesOtherWritersMayMake) {
  // Prompt 2 absent, prompt 3 placed before prompt 1, a header, and a
  // text with bytes after its hot-key marker.
  std::string ral = HandMadeRal(4, {{1, 1400}, {3, 1390}, {4, 1410}}, 1420,
                                {{1385, "HEAD!"}, {1390, "\x0C" "three"}, {1400, "\x0E" "Y one\xFFxyz"},
                                 {1410, "\x07" "four tail"}});
  RalContents c;
  std::string error;
  ASSERT_TRUE(ReadRalFile(ral, c, error)) << error;
  ASSERT_EQ(c.Prompts.size(), 4u);
  // The header is everything between the index and the lowest prompt, 1380 to 1389. "HEAD!" was
  // put at 1385, so five filler bytes come before it.
  EXPECT_EQ(c.Header.substr(5), "HEAD!");
  EXPECT_EQ(c.Prompts[0].Text, "Y one\xFF");
  EXPECT_EQ(c.Prompts[0].Colour, 0x0E);
  EXPECT_EQ(c.Prompts[1].Text, "");
  // A text runs up to the next prompt by position, not by number: from 1391 to prompt 1 at 1400 is
  // 9 bytes, "three" and four zero bytes of filler. Prompt 1 ends sooner, at its hot-key marker,
  // which drops "xyz".
  EXPECT_EQ(c.Prompts[2].Text, std::string("three") + std::string(4, '\0'));
  EXPECT_EQ(c.Prompts[3].Text, "four tail");

  // Recompiled, it is a file of the writer's own layout with the same texts.
  std::string source, again;
  RalContents back;
  ASSERT_TRUE(DumpRalSource(ral, source, error)) << error;
  ASSERT_TRUE(CompileRalSource(source, again, error)) << error;
  ASSERT_TRUE(ReadRalFile(again, back, error)) << error;
  ASSERT_EQ(back.Prompts.size(), 4u);
  // Prompt 2, absent from the first file, comes back as an empty text.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(back.Prompts[i].Text, c.Prompts[i].Text) << i;
  EXPECT_EQ(back.Header, c.Header);

  EXPECT_FALSE(ReadRalFile(ral.substr(0, kRalIndexSize - 1), c, error));
  EXPECT_NE(error.find("shorter than the 1380 bytes of its index"), std::string::npos);
}

TEST(RalReader, CountAbove689AndEntriesOutsideTheFileAreHarmless) {
  std::string ral = HandMadeRal(700, {{1, 1380}, {2, 5000}, {689, 1385}}, 1390,
                                {{1380, std::string("\0abcd", 5)}, {1385, std::string("\0last", 5)}});
  RalContents c;
  std::string error;
  ASSERT_TRUE(ReadRalFile(ral, c, error)) << error;
  // The stated count of 700 is cut to the 689 entries the index has room for.
  ASSERT_EQ(c.Prompts.size(), 689u);
  // Ends at 1385, where prompt 689 starts, as the prompts between them have no place inside the
  // file.
  EXPECT_EQ(c.Prompts[0].Text, "abcd");
  EXPECT_EQ(c.Prompts[1].Text, "");       // points past the end of the file
  EXPECT_EQ(c.Prompts[688].Text, "last");  // the last one runs to the end
}

}  // namespace
}  // namespace korvix
