/*
 * Draws catalogue entries on the caller's screen, for one area or as a search over several.
 * ListFiles gets the search text, parses the options and hands both to a ListingRun, which walks
 * the areas, matches the entries and expands a template for each file. Listing lines go out
 * through AddListLine, which writes a line and keeps a copy in Last50LinesRec for a later redraw.
 * The page prompt and the viewers share state with the run through gCurrentList and session flags
 * such as ListingFiles and MoreTagChoice. ListFiles sets these in a fixed order, and a guard
 * object resets them on return.
 */
#include "files/file_listing.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "files/file_database.h"
#include "files/file_viewing.h"
#include "files/list_templates.h"
#include "files/tag_editor.h"
#include "files/tag_list.h"
#include "foundation/colorcodes.h"
#include "foundation/datafiles.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "session/access.h"
#include "session/caller_output.h"
#include "session/usersettings.h"
#include "terminal/config_texts.h"
#include "terminal/input.h"
#include "terminal/lineinput.h"

namespace korvix {

namespace {

constexpr uint8_t kHorizontalLine = 0xC4;
constexpr int kMaxPageLines = 50;
constexpr int kMaxTemplateLines = 25;
constexpr size_t kMaxCommentLength = 250;
constexpr size_t kMaxTemplateLength = 250;
// A template for a system whose configuration holds none.
constexpr const char* kFallbackTemplate = "`A14:@NE `A13:@SB `A10:@FD `A3:@DF";

// Points into the ListingRun on the stack of ListFiles, so it is valid only while that call runs.
// The guard there sets it back to nullptr before the run is destroyed.
TagHeaderList* gCurrentList = nullptr;

// ---- The page record ----

int PageLines() {
  int n = Exitinfo ? Exitinfo->UserInfo.ScreenLength.get() : 0;
  // A missing, zero or too large screen length falls back to 50: 0 and 60 both give 50, while 25
  // stays 25. The limit must not exceed the number of lines Last50LinesRec holds.
  if (n <= 0 || n > kMaxPageLines) n = kMaxPageLines;
  return n;
}

LastLine& CurrentKeptLine() {
  // LastLinesCount counts from 1 and the array from 0. The clamp keeps the index inside the array
  // even when the count is still 0.
  const int count = std::clamp<int>(LastLinesCount, 1, kLastLinesMax);
  return Last50LinesRec[count - 1];
}

void KeepPieces(const MixedText& text) {
  LastLine& line = CurrentKeptLine();
  // Each piece is kept with its trust, so a literal piece is still marked literal when the page is
  // drawn again.
  for (const TextPiece& p : text) line.Add(p.Text, p.TextTrust);
}

MixedText SysText(const ShortString& s) { return MixedText{{s, Trust::System}}; }

// A template line added to Out: its own text acts, values are shown as
// they stand.
void AppendListLine(const ListLine& line, MixedText& out) {
  for (const ListLinePiece& p : line) {
    // Pieces are appended to what Out already holds, because the caller may have put a colour, a
    // file number or a column code in front.
    TextPiece& piece = out.emplace_back();
    piece.Text = p.Text;
    piece.TextTrust = p.Literal ? Trust::Literal : Trust::System;
    if (p.Literal) BlankControlBytes(piece.Text);
  }
}

// ---- Options ----

struct ListOptions {
  // Empty when the options held no "/A=". ListingRun then takes the configured template.
  ShortString Template;
  bool Numbering = false;
  bool GroupOnly = false;
  uint16_t Group = 0;  // 0: the caller's own
  bool Quick = false;
  std::vector<uint16_t> Areas;  // empty: every area (search modes)
};

uint16_t CallerFileArea() { return Exitinfo ? Exitinfo->UserInfo.FileArea.get() : 0; }

// Takes Switch off Upper and Options at the same place; true when it was
// there.
bool TakeSwitch(ShortString& options, ShortString& upper, const char* sw) {
  // Pos counts from 1 and gives 0 for no match. Only the first occurrence is taken, and the same
  // span leaves both strings so that a position found in Upper still fits Options.
  const int at = upper.Pos(sw);
  if (at == 0) return false;
  const int len = static_cast<int>(std::char_traits<char>::length(sw));
  options.Delete(at, len);
  upper.Delete(at, len);
  return true;
}

// Takes the switches off one by one, then reads what is left as area numbers. The order matters:
// "/A=" goes first because its template may hold text that looks like a switch, and "/FG" goes
// before "/F" because a search for "/F" would also find "/FG". Matching is done on the upper-case
// copy.
ListOptions ParseListOptions(const ShortString& optionText, uint8_t mode) {
  ListOptions o;
  ShortString options = optionText;
  ShortString upper = UpCaseStr(options);
  if (const int at = upper.Pos("/A="); at > 0) {
    // Copied from Options and not from Upper, so the template keeps its letter case. Everything
    // from "/A=" on belongs to the template, so both strings are cut off there.
    o.Template = options.Copy(at + 3, static_cast<int>(kMaxTemplateLength));
    options = options.Copy(1, at - 1);
    upper = upper.Copy(1, at - 1);
  }
  o.Numbering = TakeSwitch(options, upper, "/T");
  if (const int at = upper.Pos("/FG"); at > 0) {
    o.GroupOnly = true;
    // End is the position, counted from 1, just behind the switch. With "/FG=3" at position 1 it
    // goes from 4 over "=" to 5 and over the digit to 6. The number is then the one character at
    // position 5, and five characters are deleted. A bare "/FG" leaves Group at 0.
    int end = at + 3;
    if (end <= static_cast<int>(upper.size()) && upper[static_cast<size_t>(end - 1)] == '=') {
      ++end;
      while (end <= static_cast<int>(upper.size()) && upper[static_cast<size_t>(end - 1)] >= '0' &&
             upper[static_cast<size_t>(end - 1)] <= '9')
        ++end;
      o.Group = static_cast<uint16_t>(StrToNum(upper.Copy(at + 4, end - at - 4)));
    }
    options.Delete(at, end - at);
    upper.Delete(at, end - at);
  }
  o.Quick = TakeSwitch(options, upper, "/Q");
  if (const int at = upper.Pos("/F"); at > 0) {
    // "/F" is replaced by the caller's area number in place, so the word loop below reads it like
    // a typed one: with area 12, "/F" becomes "12". Upper is not kept in step here, as nothing
    // reads it afterwards.
    const ShortString area = NumToStr(CallerFileArea());
    options.Delete(at, 2);
    options.Insert(area, at);
  }
  const int words = WordCount(options);
  for (int i = 1; i <= words; ++i) {
    const ShortString w = ExtractWord(options, i);
    // A first word that is no number means there is no area list. Later words that are no numbers
    // are skipped, so a search with "3 x 5" gets areas 3 and 5.
    if (w.empty() || w[0] < '0' || w[0] > '9') {
      if (i == 1) break;  // the area list is the options' first words
      continue;
    }
    o.Areas.push_back(static_cast<uint16_t>(StrToNum(w)));
    // A plain listing shows one area, so further numbers are ignored.
    if (mode == kListArea) break;
  }
  // A plain listing therefore always has exactly one area here. In the search modes an empty list
  // stays empty and makes Run walk the whole area file.
  if (mode == kListArea && o.Areas.empty()) o.Areas.push_back(CallerFileArea());
  return o;
}

// ---- The caller's question ----

// The search text of the mode; false when the caller gave none.
bool AskListSearch(uint8_t mode, bool interactive, ShortString& search) {
  if (mode == kListArea) return true;
  NewLine();
  NewLine();
  if (mode == kListKeywordSearch) {
    Sys(ShortString("`A12:") + Prompt(237));
    InputString(search, 80, 80, false, false, false, false, PrintableChars());
    search = TrimBlanks(search);
  } else if (mode == kListNewSince) {
    // The caller's last date is the default. Without Interactive it is used unasked; with it, Yes
    // at prompt 248 keeps it and No leads to a typed date.
    search = Exitinfo ? TrimBlanks(Exitinfo->UserInfo.LastDate.get()) : ShortString();
    if (interactive) {
      Sys("`A11:");
      if (!InputObj->AskYesNo(248)) {
        ShortString date;
        InputDate(date, 8, false, Prompt(249) + " ", false, false);
        NewLine();
        search = date;
        return !SessionEnded && !search.empty();  // no date typed: no listing
      }
    }
    // A caller without a last call (the first call) gets every file.
    NewLine();
    return !SessionEnded;
  } else {
    Sys(ShortString("`A12:") + Prompt(241));
    // Twelve characters are the length of a full 8.3 name with its dot, such as "FILENAME.EXT".
    InputString(search, 12, 12, false, false, false, false, PrintableChars());
    search = TrimBlanks(search);
  }
  NewLine();
  return !SessionEnded && !search.empty();
}

// Runs after ClearListLines, so the first line goes into an empty kept line and need not be
// cleared first. The header is kept like the file lines and comes back on a redraw.
void ShowListHeader(uint8_t mode) {
  InOutObj->ClrScr();
  if (mode == kListArea) {
    const ShortString title = Prompt(239);
    AddListLine(SysText(ShortString("`A10:") + title), false);
    // The rule under the title is measured with VisibleLength, so colour codes in the prompt do
    // not make it longer than the text seen.
    AddListLine(SysText(ShortString("`A03:") + InOutObj->RepeatPatternCode(ShortString(1, kHorizontalLine),
                                                                           VisibleLength(title))),
                false);
  } else {
    const uint16_t nr = mode == kListKeywordSearch ? 238 : mode == kListNewSince ? 250 : 242;
    AddListLine(SysText(ShortString("`A15:") + Prompt(nr) + " " + Prompt(239)), false);
  }
  AddListLine({}, false);
}

// ---- One run of the command ----

class ListingRun {
 public:
  ListingRun(const ListOptions& o, uint8_t mode, const ShortString& search)
      : options_(o), mode_(mode), search_(search) {
    // A caller's mask names files, never a path: one that could matches
    // no file.
    matchesNothing_ = mode == kListNameSearch && !IsSafeOutsideName(search);
    const ConfigRecord& cfg = Cfg();
    // The template of the options wins over the configured one, and the fallback is used when the
    // result is blank. The offline template comes after this because it borrows tmpl_ when its own
    // setting is blank.
    tmpl_ = !o.Template.empty() ? o.Template : cfg.DefaultFileDesc.get();
    if (TrimBlanks(tmpl_).empty()) tmpl_ = kFallbackTemplate;
    offline_ = cfg.FileListFormat.get();
    if (TrimBlanks(offline_).empty()) offline_ = tmpl_;
    column_ = DescriptionColumn(tmpl_);
    offlineColumn_ = DescriptionColumn(offline_);
    // The two bytes form one screen attribute, the background in the upper four bits: 15 on 1
    // gives 15 + 16 = 31. When both are 0 the number would be black on black, so attribute 07 is
    // used instead.
    const uint8_t fg = cfg.ConfigByte3213[0], bg = cfg.ConfigByte3213[1];
    numberColor_ = fg == 0 && bg == 0 ? ShortString("`A07:")
                                      : ShortString("`A") + NumToStr(fg | (bg << 4)) + ":";
  }

  // Walks the areas; false when the listing was stopped.
  void Run(tFileObj& areas);
  bool AnyNumbered() const { return anyNumbered_; }
  TagHeaderList& List() { return list_; }

 private:
  static int DescriptionColumn(const ShortString& tmpl) {
    int column = 1;
    bool multiLine = false;
    GetDescriptionPos(tmpl, true, column, multiLine);
    return multiLine ? column : column + 3;  // a single line has the number in front
  }
  bool SearchMode() const { return mode_ != kListArea; }
  // Where the description of an entry drawn as Lines (its first line the
  // mark) starts on the screen; 0 when it is not drawn.
  static int DescriptionStart(const std::vector<ListLine>& lines, int last);
  static constexpr const char* kDescriptionMark = "\x01\x02\x01";
  // "S" stops the listing, "P" waits for a key; false once stopped.
  static bool CheckListKeys();
  void ListArea(const FilesRecord& area);
  bool ListFileEntry(FdbFileObj& db, const FilesRecord& area, const ShortString& longName, bool numbering,
                     bool& firstOfArea);
  bool IsTaggedAlready(const ShortString& longName, uint16_t area);

  // A reference, not a copy: the options object must outlive the run. ListFiles declares it before
  // the run for that reason.
  const ListOptions& options_;
  uint8_t mode_;
  ShortString search_;
  ShortString tmpl_, offline_;
  int column_ = 1, offlineColumn_ = 1;
  ShortString numberColor_;
  TagHeaderList list_;
  // The number the next file gets. After 99 it goes back to 1, and the new file then replaces the
  // older one in that slot.
  int number_ = 1;
  // Set once a file got a number. It decides whether ListFiles ends with the tag prompt or with a
  // plain wait for Enter.
  bool anyNumbered_ = false;
  bool firstArea_ = true;
  bool matchesNothing_ = false;
  // The tag list's long names by area, read again when the list changed.
  uint32_t tagsSeen_ = UINT32_MAX;
  std::vector<std::pair<uint16_t, ShortString>> tagged_;
  // This and the two members below are kept between files only so that their buffers are used
  // again; ListFileEntry fills them anew for each file.
  ListTemplateEntry entry_;  // the file being drawn
  MixedText scratch_;        // the line being drawn
  std::vector<ListLine> lines_;  // the template expanded
};

// Joins the visible text of each line, looks for the mark in it and turns its offset into a screen
// column counted from 1. Colour codes are stripped from system pieces only, since in a literal
// piece they are shown as text. A mark at offset 33 gives column 37 on the first line and 34 on a
// later one.
int ListingRun::DescriptionStart(const std::vector<ListLine>& lines, int last) {
  for (int i = 0; i <= last && i < static_cast<int>(lines.size()); ++i) {
    ShortString shown;
    for (const ListLinePiece& p : lines[static_cast<size_t>(i)]) {
      ShortString t = p.Text;
      if (!p.Literal) StripColorCodes(t);
      shown += t;
    }
    // The last mark: a name could hold the same bytes, never after it.
    const size_t at = shown.str().rfind(kDescriptionMark);
    if (at == std::string::npos) continue;
    // The first line has the file number (3 columns) in front.
    return static_cast<int>(at) + 1 + (i == 0 ? 3 : 0);
  }
  return 0;
}

// Called between areas and between entries, while ListFiles has CheckAbortKeys switched off.
// Waiting keys are cleared first, so the ReadKey after "P" waits for a new one. It also returns
// false when the output was already stopped elsewhere, for example before the next entry is read.
bool ListingRun::CheckListKeys() {
  uint8_t key = 0;
  if (InputObj->KeyInSet(CharSet{'S', 's', 'P', 'p'}, key)) {
    InputObj->ClearKeys();
    if (key == 'S' || key == 's') {
      InOutObj->SetStopped(true);
      LastAbortKey = key;
      return false;
    }
    InputObj->ReadKey();
  }
  return !InOutObj->Stopped();
}

// Compares normalized long names within the same area. Reading the whole tag list for each file
// would be slow, so a copy is kept and rebuilt only when the Changes value differs from the one
// last seen.
bool ListingRun::IsTaggedAlready(const ShortString& longName, uint16_t area) {
  TaggingObject& tags = TaggingObj();
  if (tags.Changes() != tagsSeen_) {
    tagsSeen_ = tags.Changes();
    tagged_.clear();
    const int32_t n = tags.Count();
    for (int32_t i = 0; i < n; ++i) {
      TagRecord e;
      tags.Get(i, e);
      ShortString name = tags.LongName(i);
      TaggingObject::Normalize(name, 255);
      if (!name.empty()) tagged_.emplace_back(e.TagArea.get(), name);
    }
  }
  if (tagged_.empty()) return false;
  ShortString want = longName;
  TaggingObject::Normalize(want, 255);
  for (const auto& [a, name] : tagged_)
    if (a == area && name == want) return true;
  return false;
}

void ListingRun::Run(tFileObj& areas) {
  // The stored path gets its closing backslash before use and is cut to 40 characters. A blank
  // path stays blank, since a lone backslash would name the root directory.
  auto listOne = [&](FilesRecord& area) {
    if (!TrimBlanks(area.FilePath.get()).empty())
      area.FilePath = EnsureBackslash(area.FilePath.get()).substr(0, 40);
    ListArea(area);
  };
  if (!options_.Areas.empty()) {
    // Areas come in the order typed, and one typed twice is listed twice. A number whose record
    // comes back with area number 0 is skipped.
    for (uint16_t nr : options_.Areas) {
      if (!CheckListKeys() || SessionEnded) return;
      FilesRecord area;
      GetFilesRecord(area, nr, true);
      if (area.AreaNum.get() == 0) continue;
      listOne(area);
    }
    return;
  }
  const int32_t count = areas.FileSize();
  for (int32_t i = 0; i < count; ++i) {
    if (!CheckListKeys() || SessionEnded) return;
    FilesRecord area;
    areas.Seek(i);
    // A short read ends the walk, and the areas listed so far stand.
    if (areas.BlkRead(&area, 1) != 1) break;
    if (area.AreaNum.get() == 0) continue;
    listOne(area);
  }
}

// Checks whether the area may be listed, writes its heading in a search, then goes through the
// records in catalogue order. An area that is refused returns before its heading, so the caller
// sees no trace of it.
void ListingRun::ListArea(const FilesRecord& area) {
  if (mode_ == kListArea)
    WriteSysLog('>', ShortString("Browsing file area #") + NumToStr(area.AreaNum.get()) + " : " + area.AreaName.get());
  // Numbering has its own access check, with other flags than the listing check below. An area can
  // thus be listed while its files get no numbers.
  const bool numbering =
      options_.Numbering && CheckFileAreaAccess(area, true, options_.GroupOnly, false, false, options_.Group);
  if (mode_ == kListNewSince) {
    // A new-files search covers only areas with the new-scan attribute, and those with the CD-ROM
    // attribute only when ConfigByte5817 is set.
    if (!((area.FileAreaAttr >> kFileAttrNewScan) & 1u)) return;
    if (((area.FileAreaAttr >> kFileAttrCdrom) & 1u) && !Cfg().ConfigByte5817) return;
  }
  if (!CheckFileAreaAccess(area, false, options_.GroupOnly, false, true, options_.Group) || InOutObj->Stopped())
    return;
  // Cleared for each area, so that a skip asked for in one area does not also end the next. The
  // entry loop below tests it before each record.
  SkipToNextArea = false;
  if (SearchMode()) {
    // An empty line separates this heading from the area before it. The first area needs one only
    // when the cursor is not at the left edge.
    if (!firstArea_ || InOutObj->WhereX() != 1) AddListLine({}, false);
    AddListLine({{ShortString("`A15:") + PadLeft(NumToStr(area.AreaNum.get()), 4) + "  ... `A14:", Trust::System},
                 {PadRight(area.AreaName.get(), 60), Trust::Literal}},
                false);
  }
  firstArea_ = false;

  FdbFileObj db(area.AreaNum.get(), false);
  bool listed = false;
  // An area whose catalogue cannot be opened is handled as one without entries.
  if (db.Error() == 0) {
    bool firstOfArea = true;
    const int32_t count = db.RecordCount();
    for (int32_t i = 0; i < count; ++i) {
      if (SessionEnded || SkipToNextArea || !CheckListKeys()) break;
      db.Read(i);
      if (db.Error() != 0) break;
      ShortString longName;
      db.GetLongName(longName);
      const bool comment = db.IsCommentEntry();
      // A keyword search needs the description for the match, so it is read before it. The other
      // modes read it further down, only for entries that will be drawn, which saves a read for
      // each one passed over.
      if (mode_ == kListKeywordSearch) db.ReadDescription(db.GetDescriptionOffset());
      if (matchesNothing_ ||
          !MatchListEntry(mode_, db.IndexRecord(), db.DescriptionText(), longName, options_.Quick, search_))
        continue;
      // Comment entries belong to the plain listing; a search leaves them out even when their text
      // matches.
      if (!IsListedEntry(db.GetAttributes()) || (SearchMode() && comment)) continue;
      if (mode_ != kListKeywordSearch) db.ReadDescription(db.GetDescriptionOffset());
      listed = true;
      // False means that the output was stopped, so the remaining records are not read.
      if (!ListFileEntry(db, area, longName, numbering, firstOfArea)) break;
    }
  }
  if (SearchMode() && !listed) AddListLine({}, false);
}

bool ListingRun::ListFileEntry(FdbFileObj& db, const FilesRecord& area, const ShortString& longName,
                               bool numbering, bool& firstOfArea) {
  // The heading of a search area is set apart from its first hit by two empty lines. ListArea
  // passes the same flag for each entry, so this happens once per area.
  if (SearchMode() && firstOfArea) {
    AddListLine({}, false);
    AddListLine({}, false);
  }
  firstOfArea = false;
  // A comment entry is drawn as one line of at most 250 characters, without template or number.
  if (db.IsCommentEntry()) {
    ShortString text;
    db.GetDescriptionLine(0, text);
    AddListLine({{"`A15:", Trust::System}, {ListingText(text.substr(0, kMaxCommentLength)), Trust::Literal}}, true);
    return !InOutObj->Stopped();
  }
  const FilesHdrRecord& h = db.Header();
  const bool offline = (h.FileAttributes >> kFdbAttrOffline) & 1u;
  const ShortString& tmpl = offline ? offline_ : tmpl_;
  const int column = offline ? offlineColumn_ : column_;
  // A row is used up to column 79. With the description at column 34, 45 characters are left. The
  // clamp keeps the result positive and within the one byte it is stored in.
  const uint8_t width = static_cast<uint8_t>(std::clamp(79 - column, 1, 255));

  ListTemplateEntry& e = entry_;
  e.Hdr = h;
  e.Name = longName;
  // The area record is copied only when the area changes, not for each file.
  if (e.Area.AreaNum.get() != area.AreaNum.get()) e.Area = area;
  std::vector<ListLine>& lines = lines_;
  int last = 0;
  // A value longer than its field (a long name) moves the description to
  // the right: its first line gets only what is left of the row, or starts
  // on the next row when nothing is, so no line runs past the screen's edge.
  e.FirstDescLine = kDescriptionMark;
  // The first pass draws the entry with the mark as its description, only to learn where the
  // description would start. The second pass below puts in the real text, cut to the room found.
  ExpandListTemplate(e, tmpl, true, lines, last);
  const int start = DescriptionStart(lines, last);
  // With column 34, a start at 34 leaves the full 45 characters, and one at 50 leaves 29. At 79 or
  // beyond nothing is left, and the whole description goes to the rows below. A start of 0, no
  // mark found, also gives the full width.
  const int firstWidth = start > column ? 79 - start : width;
  if (firstWidth > 0) db.GetDescriptionLine(static_cast<uint8_t>(firstWidth), e.FirstDescLine);
  else e.FirstDescLine.clear();
  ExpandListTemplate(e, tmpl, true, lines, last);

  MixedText& first = scratch_;
  first.clear();
  first.push_back({numberColor_, Trust::System});
  // Offline files are shown without a number, so they cannot be chosen from the page. The slot is
  // filled before the line is written, because the page prompt can reach this list while the
  // listing runs.
  if (numbering && !offline) {
    ListedFile& f = list_.Entries[static_cast<size_t>(number_)];
    f.Name = h.FileName.get();
    f.Area = area.AreaNum.get();
    f.Password = h.FilePassword.get();
    f.RecNo = static_cast<uint16_t>(db.RecordNumber());
    f.Attributes = h.FileAttributes;
    f.AreaAttr = area.FileAreaAttr;
    f.LongName = longName;
    MoreTagChoice = true;
    anyNumbered_ = true;
    // Two digits and a sign, "07+" for a tagged file 7 and "07 " otherwise. This must stay three
    // columns wide, like the blanks in the other branch, since DescriptionStart adds 3 for it.
    first.push_back({ZeroPadNum(number_, 2) + (IsTaggedAlready(longName, f.Area) ? "+" : " "), Trust::System});
    number_ = number_ >= kListedFilesMax ? 1 : number_ + 1;
  } else {
    first.push_back({"   ", Trust::System});
  }
  // Relies on the expansion having left at least one line, with Last as the index of the final one
  // to draw.
  AppendListLine(lines[0], first);
  AddListLine(first, true);
  for (int i = 1; i <= last && i < kMaxTemplateLines && !InOutObj->Stopped(); ++i) {
    first.clear();
    AppendListLine(lines[static_cast<size_t>(i)], first);
    AddListLine(first, true);
  }
  const ShortString toColumn = ShortString("`X") + NumToStr(column) + ":";
  // Goes on where the first GetDescriptionLine stopped, so no text is drawn twice. Each row starts
  // with a column code that puts it under the first.
  while (!db.DescriptionEnd() && !InOutObj->Stopped()) {
    ShortString line;
    db.GetDescriptionLine(width, line);
    first.clear();
    first.push_back({toColumn, Trust::System});
    first.push_back({ListingText(line), Trust::Literal});
    AddListLine(first, true);
  }
  return !InOutObj->Stopped();
}

// The end of a numbered listing: tag, view or edit until Enter.
void EndPrompt(TagHeaderList& list) {
  ListingFiles = false;
  NewLine();
  const ConfigRecord& cfg = Cfg();
  ShortString keys;
  if (LangObj) LangObj->GetKeyword(610, keys);
  // The letters come from the keyword of text 610 and count by position: the first tags, the
  // second views, the third edits. They are made upper case because the key read below is too.
  keys = UpCaseStr(keys);
  for (;;) {
    Sys(ShortString("`X1:`E:") + ColorMacros(cfg.PromptFg, cfg.PromptBg) + Prompt(610));
    const uint8_t key = UpCaseChar(InputObj->ReadKey());
    if (SessionEnded || key == 13 || key == 0) break;
    const int which = keys.Pos(key);
    if (which == 1) {
      TagListedFiles(list);
    } else if (which == 2) {
      ViewListedFile(list);
    } else if (which == 3) {
      EditTagList(true, false, false, CallerFileArea(), false);
      // The editor draws over the page, so the kept lines are written again. ViewListedFile does
      // this by itself after showing a file.
      InOutObj->RedrawLastLines();
    }
  }
  NewLine();
  NewLine();
}

}  // namespace

TagHeaderList* CurrentTagHeaderList() { return gCurrentList; }

bool IsListedEntry(uint8_t attributes) {
  if ((attributes >> kFdbAttrDeleted) & 1u) return false;
  if ((attributes >> kFdbAttrHidden) & 1u) return false;
  if (((attributes >> kFdbAttrOffline) & 1u) && !Cfg().ConfigByte2164) return false;
  return true;
}

void ClearListLines() {
  for (LastLine& l : Last50LinesRec) l = LastLine{};
  LastLinesCount = 1;
}

// NewLine empties only the kept copy. Nothing is written for it, so the cursor must already be
// where the text belongs.
void AddListText(const MixedText& text, bool newLine) {
  if (newLine) CurrentKeptLine().Clear();
  KeepPieces(text);
  InOutObj->Write(text);
}

void AddListLine(const MixedText& line, bool clearFirst) {
  if (clearFirst) CurrentKeptLine().Clear();
  KeepPieces(line);
  InOutObj->Write(line);
  InOutObj->NewLine();
  const int limit = PageLines();
  // With a 25-line screen the record grows to 25 lines. After that each new line moves the others
  // up by one, and the oldest is swapped down to the last place, where it is cleared for the next
  // text.
  if (LastLinesCount < limit) {
    ++LastLinesCount;
  } else {
    // The line that falls off keeps its room for the new last one.
    for (int i = 1; i < limit; ++i) std::swap(Last50LinesRec[i - 1], Last50LinesRec[i]);
  }
  CurrentKeptLine().Clear();
}

void ListFiles(const ShortString& options, uint8_t mode, bool interactive) {
  ShortString search;
  // Leaves before any shared state is touched, so a caller who gives no search text keeps the page
  // record as it was.
  if (!AskListSearch(mode, interactive, search)) return;
  const ListOptions o = ParseListOptions(options, mode);

  ClearListLines();
  InOutObj->SetLineCount(1);
  ListingFiles = true;
  SkipToNextArea = false;
  ShowListHeader(mode);
  ListingRun run(o, mode, search);
  gCurrentList = &run.List();
  const bool checkAbortKeys = CheckAbortKeys;
  // Restores the session flags on each way out, including the early return when the area file
  // cannot be opened. It is declared after the run and so destroyed before it, which clears
  // gCurrentList while the list still exists.
  struct CleanUp {
    bool keys;
    ~CleanUp() {
      CheckAbortKeys = keys;
      MoreTagChoice = false;
      ListingFiles = false;
      SkipToNextArea = false;
      gCurrentList = nullptr;
    }
  } cleanUp{checkAbortKeys};

  tFileObj areas;
  areas.Assign(FilesFileName);
  areas.FileMode = kModeReadDenyNone;
  if (!areas.Open(sizeof(FilesRecord))) {
    NewLine();
    Sys(ShortString("`A12:") + Prompt(240));
    InputObj->PressEnter(false, true);
    return;
  }
  // Off for the walk, where CheckListKeys reads the keys, and also during the end prompt. The
  // guard puts the old value back.
  CheckAbortKeys = false;
  run.Run(areas);
  areas.Close();

  // Without numbers there is nothing to choose, so the listing only waits for Enter. A numbered
  // listing that was stopped skips the end prompt.
  if (!run.AnyNumbered()) {
    if (!SessionEnded) InputObj->PressEnter(false, true);
  } else if (!SessionEnded && !InOutObj->Stopped()) {
    EndPrompt(run.List());
  }
  // A stop asked for during the listing must not hold back what is written next.
  InOutObj->SetStopped(false);
}

}  // namespace korvix
