// The input object: merging the caller's bytes, console keys and monitor
// keys; the buffer's limits; stuffed keys; extended keys; Enter as one key;
// the cursor-key reader; the standard questions.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "tests/terminal/caller_fixture.h"

namespace korvix::test {
namespace {

class InputTest : public CallerFixture {
 protected:
  // n counts keys, not bytes: a CR LF on the line is one key. ReadKey waits when nothing is there,
  // so asking for more keys than were supplied does not simply return a shorter string.
  std::string ReadKeys(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(InputObj->ReadKey()));
    return s;
  }
};

TEST_F(InputTest, KeysTypedWhileOutputRunsAreReadInOrderAndAStopKeyIsFoundAmongThem) {
  CheckAbortKeys = true;
  com_.Feed("ab");
  console_->Type("c");
  uint8_t k = 0;
  EXPECT_FALSE(InputObj->KeyInSet(CharSet{'S'}, k));
  com_.Feed("Sd");
  EXPECT_TRUE(InputObj->KeyInSet(CharSet{'S'}, k));
  EXPECT_EQ(k, 'S');
  // KeyInSet reports the S without taking it: it still comes out in its place among the five keys.
  EXPECT_EQ(ReadKeys(5), "abcSd");
}

TEST_F(InputTest, TheSourcesOfTheKeys) {
  std::deque<uint8_t> monitor{'m'};
  // The two hooks work as a pair: this one says whether the deque holds a key, and the other takes
  // the front one, which must not be done on an empty deque.
  Hooks.MonitorKeyAvailable = [&] { return !monitor.empty(); };
  Hooks.MonitorReadKey = [&]() -> uint8_t {
    uint8_t k = monitor.front();
    monitor.pop_front();
    return k;
  };
  com_.Feed("x");
  EXPECT_EQ(InputObj->ReadKey(), 'm');  // a sysop key is read before the line is polled
  EXPECT_TRUE(WasSysopKey);
  EXPECT_EQ(InputObj->ReadKey(), 'x');
  EXPECT_FALSE(WasSysopKey);
  console_->Type("c");
  EXPECT_EQ(InputObj->ReadKey(), 'c');
  EXPECT_TRUE(WasSysopKey);
}

TEST_F(InputTest, TheBufferHoldsAt249KeysAndTheOldestGoFirst) {
  // 260 keys into 249 places push out the first 11, so the oldest one left is 11. The last four
  // values wrap to 0 to 3 in the byte, which does not matter for the key read first.
  for (int i = 0; i < 260; ++i) InputObj->PutKey(static_cast<uint8_t>(i), kKeySourceCaller, 0);
  EXPECT_EQ(SessionState.KeyCount, 249);
  EXPECT_EQ(InputObj->ReadKey(), 11);  // keys 0..10 were pushed out
  // After one read 248 keys remain, in slots 0 to 247. Slot 248 held the newest key before the
  // rest moved down and must have been cleared.
  EXPECT_EQ(SessionState.KeyBuffer[SessionState.KeyCount].Ch, 0);
}

TEST_F(InputTest, WithAFullBufferNoCallerBytesAreTakenButConsoleKeysAre) {
  CheckAbortKeys = true;
  for (int i = 0; i < 245; ++i) InputObj->PutKey('.', kKeySourceCaller, 0);
  com_.Feed("xyz");
  console_->Type("c");
  uint8_t k = 0;
  // An empty set can match nothing; the call is made for its other effect, taking waiting keys
  // into the buffer.
  InputObj->KeyInSet(CharSet(), k);
  EXPECT_EQ(com_.pendingIn(), 3u);
  EXPECT_EQ(SessionState.KeyCount, 246);
  // The console key goes in ahead of the 245 caller keys that were already waiting.
  EXPECT_EQ(SessionState.KeyBuffer[0].Ch, 'c');
}

TEST_F(InputTest, StuffedKeysAreReadButNeverFoundByKeyInSet) {
  // In a stuffed string ";" stands for Enter and "_" for a blank, so these four characters are
  // read back as R, CR, blank, S.
  InputObj->StuffString("R;_S", kKeySourceCaller);
  uint8_t k = 0;
  EXPECT_FALSE(InputObj->KeyInSet(CharSet{'S', 'R', '\r', ' '}, k));
  EXPECT_EQ(ReadKeys(4), "R\r S");
  // A string that would take the buffer past 240 keys is dropped whole.
  for (int i = 0; i < 230; ++i) InputObj->PutKey('.', kKeySourceCaller, 0);
  // 230 + 11 would make 241, so not even the first ten characters go in; the ten stuffed next make
  // exactly 240 and fit.
  InputObj->StuffString("0123456789X", kKeySourceCaller);
  EXPECT_EQ(SessionState.KeyCount, 230);
  InputObj->StuffString("0123456789", kKeySourceCaller);
  EXPECT_EQ(SessionState.KeyCount, 240);
}

TEST_F(InputTest, ExtendedConsoleKeysBecomeTerminalSequences) {
  struct Case {
    uint8_t scan;
    std::string seq;
  };
  const Case cases[] = {
      {scan::kHome, "\x1b[H"}, {scan::kUp, "\x1b[A"},   {scan::kLeft, "\x1b[D"},   {scan::kRight, "\x1b[C"},
      {scan::kEnd, "\x1b[K"},  {scan::kDown, "\x1b[B"}, {scan::kInsert, "\x16\t"}, {scan::kDelete, "\x7f"},
  };
  for (const Case& c : cases) {
    console_->TypeExtended(c.scan);
    // One key press yields as many keys as its sequence has bytes: three for the arrows, two for
    // Insert, one for Delete.
    EXPECT_EQ(ReadKeys(static_cast<int>(c.seq.size())), c.seq) << int(c.scan);
    EXPECT_TRUE(WasSysopKey);
  }
  // The same through KeyInSet while output runs, and from the monitor.
  CheckAbortKeys = true;
  console_->TypeExtended(scan::kUp);
  uint8_t k;
  InputObj->KeyInSet(CharSet(), k);
  EXPECT_EQ(SessionState.KeyCount, 3);
  EXPECT_EQ(ReadKeys(3), "\x1b[A");
  // P is the scan code of the Down key. Q has no sequence here, so the call below reports false
  // and must leave the buffer empty.
  EXPECT_TRUE(StuffExtendedKey('P'));
  EXPECT_EQ(ReadKeys(3), "\x1b[B");
  EXPECT_FALSE(StuffExtendedKey('Q'));
  EXPECT_EQ(SessionState.KeyCount, 0);
}

TEST_F(InputTest, EnterAsCrLfOrCrNulIsOneKey) {
  // The length is given because the text holds a NUL. Only an LF or NUL directly after a CR is
  // swallowed: the LF after c follows no CR and stays a key of its own. Nine bytes here thus give
  // seven keys.
  com_.Feed(std::string("a\r\nb\r\0c\n\r", 9));
  com_.Feed("\nd", 500);  // the LF of a CR LF split across two reads
  EXPECT_EQ(ReadKeys(7), "a\rb\rc\n\r");
  EXPECT_EQ(InputObj->ReadKey(), 'd');
}

TEST_F(InputTest, AKeyIsReadAsSoonAsItArrives) {
  // A key that comes in while the node waits is handed over by the read
  // that takes it in, not one wait later.
  com_.Feed("k", 40);
  EXPECT_EQ(InputObj->ReadKey(), 'k');
  // The clock stands at exactly the moment the key arrived, so no further wait was added.
  EXPECT_EQ(clock_->MonotonicMs(), 40u);
  com_.Feed("m");
  uint8_t key = 0;
  EXPECT_TRUE(InputObj->TryReadKey(key));
  EXPECT_EQ(key, 'm');
}

TEST_F(InputTest, ClearKeysDropsWhatWaitsOnTheLine) {
  com_.Feed("typed ahead");
  InputObj->ClearKeys();
  EXPECT_EQ(SessionState.KeyCount, 0);
  EXPECT_EQ(com_.pendingIn(), 0u);
  // Arrives 30 ms after the clearing, so it must survive: ClearKeys drops what is waiting, not
  // what comes later.
  com_.Feed("n", clock_->MonotonicMs() + 30);
  EXPECT_EQ(InputObj->ReadKey(), 'n');
}

TEST_F(InputTest, ReadKeyReturnsZeroWhenTheCallEnds) {
  int terminated = 0;
  // Ending the call has to set SessionEnded, which the session check below reads along with the
  // carrier. The count is tested as at least one, so repeated calls to the hook are allowed.
  Hooks.TerminateCall = [&] { ++terminated; SessionEnded = true; };
  com_.carrier = false;
  Hooks.CheckSession = [&] { return !SessionEnded && com_.carrier; };
  EXPECT_EQ(InputObj->ReadKey(), 0);
  EXPECT_TRUE(SessionEnded);
  EXPECT_GE(terminated, 1);
}

TEST_F(InputTest, ClearKeysEmptiesTheBufferAndDoesNotHangOnAnEndlessLine) {
  InputObj->PutKey('x', kKeySourceCaller, 0);
  console_->Type("yz");
  com_.endless = 'n';
  InputObj->ClearKeys();  // returns, though the line never stops
  EXPECT_EQ(LocalConsole().KeyCount(), 0);
  // Keys taken from the endless line may remain, but the x buffered earlier and the console's y
  // and z may not.
  for (int i = 0; i < SessionState.KeyCount; ++i) EXPECT_EQ(SessionState.KeyBuffer[i].Ch, 'n');
}

TEST_F(InputTest, ReadAnsiCursorKeyReadsTheWholeSequence) {
  struct Case {
    std::string after;  // the keys after the Esc
    uint8_t key;
  };
  const Case cases[] = {
      {"[A", 'A'}, {"[B", 'B'}, {"[C", 'C'}, {"[D", 'D'}, {"[H", 'H'}, {"[K", 'K'},
      {"OA", 'A'}, {"OD", 'D'}, {"OH", 'H'}, {"OF", 'K'},  // SS3 forms
      {"[1~", 'H'}, {"[7~", 'H'}, {"[4~", 'K'}, {"[8~", 'K'}, {"[F", 'K'},
      {"[3~", 0},   {"[2~", 0},   {"[15;2~", 0}, {"[1;5C", 'C'},
      {"x", 'x'},   // not a sequence: the key itself
  };
  for (const Case& c : cases) {
    // The Esc itself is not fed, since the reader is called after it has been read. The "!" marks
    // the end: a reader that stops early leaves part of the sequence in front of it, and one that
    // goes too far loses it.
    com_.Feed(c.after + "!");
    EXPECT_EQ(ReadAnsiCursorKey(), c.key) << c.after;
    EXPECT_EQ(InputObj->ReadKey(), '!') << c.after << ": the sequence was not read to its end";
  }
  // Nothing after the Esc within a quarter second: Esc.
  uint64_t t = clock_->MonotonicMs();
  EXPECT_EQ(ReadAnsiCursorKey(), 27);
  EXPECT_GE(clock_->MonotonicMs() - t, 200u);
  EXPECT_LT(clock_->MonotonicMs() - t, 400u);
}

// ---- Standard questions ----

class QuestionTest : public InputTest {
 protected:
  void SetUp() override {
    // The base SetUp comes first, then the prompts these questions need. The last character of
    // prompts 41 and 42 is the default answer, not text to show.
    InputTest::SetUp();
    SetPrompts({{1, "Yes"}, {2, "No"}, {472, "/"}, {258, "Press ENTER"}, {41, "Check your mail now? Y"},
                {42, "Delete it? N"}});
  }
};

TEST_F(QuestionTest, YesNoOnAPlainTerminal) {
  struct Case {
    bool defaultYes;
    const char* keys;
    bool answer;
    const char* shown;
  };
  const Case cases[] = {
      {true, "\r", true, " [Y/n]? Yes\r\n"},
      {true, "n", false, " [Y/n]? No\r\n"},
      {false, "\r", false, " [y/N]? No\r\n"},
      {false, "qy", true, " [y/N]? Yes\r\n"},  // other keys are ignored
  };
  for (const Case& c : cases) {
    // Empties the record of sent bytes, so that SentSince(0) covers this question alone.
    com_.Reset();
    com_.Feed(c.keys);
    EXPECT_EQ(InputObj->YesNo(c.defaultYes), c.answer) << c.keys;
    EXPECT_EQ(SentSince(0), c.shown) << c.keys;
  }
}

TEST_F(QuestionTest, YesNoAsksTheScriptFirstOnAColourTerminal) {
  SetTerm(Term::Ansi);
  std::string asked;
  Hooks.RunQuestionnaire = [&](const ShortString& name, bool, ShortString& result) -> uint16_t {
    asked = name.str();
    result = "no";
    return 0;
  };
  // The script's "no" wins over the default of yes, which is only passed on to it in the name.
  EXPECT_FALSE(InputObj->YesNo(true));
  EXPECT_EQ(asked, "YESNO YES /N");
  // A missing script falls back to the built-in question.
  Hooks.RunQuestionnaire = [](const ShortString&, bool, ShortString&) -> uint16_t { return 103; };
  com_.Feed("\r");
  EXPECT_FALSE(InputObj->YesNo(false));
}

TEST_F(QuestionTest, AskYesNoTakesTheDefaultFromThePromptsLastCharacter) {
  com_.Feed("\r");
  EXPECT_TRUE(InputObj->AskYesNo(41));
  std::string shown = SentSince(0);
  // The final Y is cut off but the blank before it stays, and the question adds its own blank,
  // hence two before the bracket.
  EXPECT_EQ(shown, "Check your mail now?  [Y/n]? Yes\r\n");
  com_.Reset();
  com_.Feed("\r");
  EXPECT_FALSE(InputObj->AskYesNo(42));
}

TEST_F(QuestionTest, PressEnterWaitsForEnterOrPausesByItself) {
  com_.Feed("x\r", 2000);
  InputObj->PressEnter(false, true);
  EXPECT_EQ(SentSince(0), "\r\nPress ENTER\r\n");
  EXPECT_GE(clock_->MonotonicMs(), 2000u);

  com_.Reset();
  config_.PressEnterSeconds = 3;
  uint64_t t = clock_->MonotonicMs();
  InputObj->PressEnter(false, false);
  EXPECT_GE(clock_->MonotonicMs() - t, 3000u);
  EXPECT_EQ(SentSince(0), "\r\n");
  com_.Feed("\r");
  InputObj->PressEnter(true, false);  // forced: the prompt and Enter after all
  // The first CR LF is left from the pause above. With the second argument false no line end
  // follows the prompt, unlike the first call in this test.
  EXPECT_EQ(SentSince(0), "\r\n\r\nPress ENTER");
  EXPECT_FALSE(InOutObj->Stopped());
}

}  // namespace
}  // namespace korvix::test
