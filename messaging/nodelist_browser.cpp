/*
 * Lets the caller look up zones, nets and net entries by typing short queries. BrowseNodelist
 * turns each line into a kind, a zone and a net; BrowseNodeIndex finds the matching index record
 * and passes it to one of two listings. ListNodeIndex walks the index and fetches one nodelist
 * line for each record it shows, while ListNetNodes reads straight on from the net's own line.
 * Nothing is cached: index and nodelist files are opened anew for each lookup. Both listings end
 * early when the caller stops the output or the session ends.
 */
#include "messaging/nodelist_browser.h"

#include <algorithm>
#include <vector>

#include "foundation/colorcodes.h"
#include "foundation/dosfile.h"
#include "foundation/fileobj.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "session/caller_output.h"
#include "terminal/config_texts.h"
#include "terminal/input.h"
#include "terminal/lineinput.h"

namespace korvix {

namespace {

ShortString NodelistDir() { return EnsureBackslash(Cfg().NodelistPath.get()); }

bool OpenInNodelistDir(tFileObj& f, const ShortString& name, int32_t recSize) {
  f.Assign(NodelistDir() + name);
  f.FileMode = kModeReadDenyNone;
  return f.Open(recSize);
}

bool ReadIndex(std::vector<NodeIdxRecord>& recs) {
  recs.clear();
  tFileObj f;
  if (!OpenInNodelistDir(f, kNodeIdxFile, sizeof(NodeIdxRecord))) return false;
  const int32_t n = f.FileSize();
  recs.resize(static_cast<size_t>(n > 0 ? n : 0));
  // Shrinks the list to the records really read; the max keeps a negative count from becoming a
  // huge size. An empty index still returns true.
  if (n > 0) recs.resize(static_cast<size_t>(std::max(0, f.BlkRead(recs.data(), n))));
  f.Close();
  return true;
}

// Opens the nodelist file of FileNo: a name of NODEINC.RA is a name from
// someone else's file and must stay inside the nodelist directory.
bool OpenNodelistFile(tFileObj& f, uint8_t fileNo) {
  ShortString path;
  if (!JoinOutsideName(NodelistDir(), TrimBlanks(GetNodelistFileName(fileNo)), path)) return false;
  f.Assign(path);
  f.FileMode = kModeReadDenyNone;
  return f.Open(1);
}

// Any failure gives an empty entry, which ShowNodeLine passes over because it has no name, so one
// bad record does not end a listing.
NodelistEntry ReadNodelistEntry(int32_t lineOffset, uint8_t fileNo) {
  tFileObj f;
  if (!OpenNodelistFile(f, fileNo)) return {};
  f.Seek(lineOffset);
  ShortString line;
  f.ReadLn(line, 255);
  const bool ok = f.IOResult() == 0;
  f.Close();
  return ok ? ParseNodelistLine(line) : NodelistEntry{};
}

void ShowNodeLine(const NodelistEntry& e, uint16_t cost) {
  if (e.Name.empty()) return;
  auto column = [](const char* macros, const ShortString& value, int width) {
    Sys(macros);
    // Values go out through Lit and not Sys, so that a code inside a nodelist field is shown and
    // not acted on.
    Lit(FitToWidth(value, width, true, 0, false));
  };
  column("`X01:`A10:", e.Keyword, 6);
  column("`X11:`A15:", e.Number, 8);
  column("`X19:`A02:", e.Name, 34);
  column("`X54:`A02:", e.Location, 15);
  column("`X73:`A14:", NumToStr(cost), 4);
  NewLine();
}

void ListHeader() {
  InOutObj->SetLineCount(1);
  const ShortString title = Prompt(88);
  SysLn("`A10:" + title);
  // The rule is as long as the title looks on screen, without the colour codes in it.
  SysLn("`A02:" + InOutObj->RepeatPatternCode(ShortString(1, 196), VisibleLength(title)));
}

void ListEnd() {
  NewLine();
  NewLine();
  // Clears the caller's stop; otherwise the next listing would see it and end at once.
  InOutObj->SetStopped(false);
}

void ListNodeIndex(int mode, int32_t startRec) {
  std::vector<NodeIdxRecord> recs;
  if (!ReadIndex(recs)) {
    SysLn("`A12:" + Prompt(93));
    InputObj->PressEnter(false, true);
    return;
  }
  // Record numbers count from 1, the vector from 0. For a zone at record 1 and the next zone at
  // record 4, mode 1 shows records 2 and 3.
  size_t i = static_cast<size_t>(startRec > 0 ? startRec - 1 : 0);
  if (mode == 1) ++i;  // past the zone's own record
  ListHeader();
  for (; i < recs.size() && !InOutObj->Stopped() && !SessionEnded; ++i) {
    const NodeIdxRecord& r = recs[i];
    const bool zone = r.NodeType == kNodeTypeZone;
    if (mode == 1 && zone) break;
    if (mode == 0 && !zone) continue;
    ShowNodeLine(ReadNodelistEntry(r.LineOffset.get(), r.FileNo), r.Cost.get());
  }
  ListEnd();
}

void ListNetNodes(const NodeIdxRecord& rec) {
  tFileObj f;
  if (!OpenNodelistFile(f, rec.FileNo)) return;
  ListHeader();
  f.Seek(rec.LineOffset.get());
  while (!f.Eof() && f.IOResult() == 0 && !InOutObj->Stopped() && !SessionEnded) {
    ShortString line;
    f.ReadLn(line, 255);
    const NodelistEntry e = ParseNodelistLine(line);
    const bool head = e.Keyword == "NET" || e.Keyword == "REGION" || e.Keyword == "ZONE";
    // The first line read is the net's own heading, which has the same number and so does not end
    // the list; the next heading with another number does. HOST lines are caught as well, because
    // the parser renames them to NET.
    if (head && StrToNum(e.Number) != rec.Number.get()) break;
    // The index holds a cost for the net only, so every entry shows that one.
    ShowNodeLine(e, rec.Cost.get());
  }
  ListEnd();
  f.Close();
}

ShortString Centred(uint16_t promptNr, const ShortString& rest) {
  return "`A15:" + CenterByColumnCode(Prompt(promptNr) + rest, 80);
}

}  // namespace

// "Host,100,North_Net,Some_Town" gives NET, 100, "North Net" and "Some Town"; later fields are not
// used.
NodelistEntry ParseNodelistLine(const ShortString& line) {
  ShortString s = line;
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
  NodelistEntry e;
  e.Keyword = UpCaseStr(UnderscoresToBlanks(GetCommaField(s, 1)));
  if (e.Keyword == "HOST") e.Keyword = "NET";
  e.Number = UnderscoresToBlanks(GetCommaField(s, 2));
  e.Name = UnderscoresToBlanks(GetCommaField(s, 3));
  e.Location = UnderscoresToBlanks(GetCommaField(s, 4));
  return e;
}

ShortString GetNodelistFileName(uint8_t fileNo) {
  tFileObj f;
  if (!OpenInNodelistDir(f, kNodeIncFile, sizeof(NodeIncRecord))) return "<>";
  NodeIncRecord rec{};
  ShortString name;
  // Number 0, or one past the last record, leaves the name empty, which differs from the "<>" of a
  // file that does not open.
  if (fileNo >= 1) {
    f.Seek(fileNo - 1);
    if (f.BlkRead(&rec, 1) == 1) name = rec.FileName.get();
  }
  f.Close();
  return name;
}

int32_t FindNodeIndexRecord(uint16_t zone, uint16_t net) {
  std::vector<NodeIdxRecord> recs;
  if (!ReadIndex(recs)) return -1;
  // -1 matches no zone or net, as those are 16-bit unsigned. With records zone 1, net 10, zone 2,
  // net 10, a search for net 10 of zone 2 passes record 2 and returns 4.
  int32_t curZone = -1, curNet = -1;
  for (size_t i = 0; i < recs.size(); ++i) {
    const NodeIdxRecord& r = recs[i];
    if (r.NodeType == kNodeTypeZone) {
      curZone = r.Number.get();
      // A net of the zone before is no net of this one.
      curNet = -1;
    } else if ((r.NodeType == kNodeTypeRegion || r.NodeType == kNodeTypeNet) && curZone == zone) {
      curNet = r.Number.get();
    }
    if (curZone == zone && (net == 0 || curNet == net)) return static_cast<int32_t>(i + 1);
  }
  NewLine();
  SysLn("`A11:" + Prompt(91) + " " + Prompt(96) + " " + NumToStr(net) + " " + Prompt(92) + " " + Prompt(94) + " " +
        "in " + NumToStr(zone));
  return -1;
}

void BrowseNodeIndex(int kind, uint16_t zone, uint16_t net) {
  if (kind == 0) {
    ListNodeIndex(0, 1);
    return;
  }
  const int32_t rec = FindNodeIndexRecord(zone, kind == 1 ? 0 : net);
  if (rec < 0) return;
  if (kind == 1) {
    ListNodeIndex(1, rec);
    return;
  }
  std::vector<NodeIdxRecord> recs;
  // The index is read a second time here and may have become shorter since the search, hence the
  // check of rec.
  if (ReadIndex(recs) && rec <= static_cast<int32_t>(recs.size())) ListNetNodes(recs[static_cast<size_t>(rec - 1)]);
}

void BrowseNodelist() {
  InOutObj->ClrScr();
  Sys("`A3:");
  for (uint16_t nr = 220; nr <= 223; ++nr) SysLn(Prompt(nr));
  NewLine();
  for (;;) {
    if (SessionEnded) return;
    Sys("`A14:: ");
    ShortString answer;
    InputString(answer, 15, 15, false, false, false, false, PrintableChars());
    answer = UpCaseStr(TrimBlanks(answer));
    NewLine();
    NewLine();
    NewLine();
    // The session may have ended while the input was waiting, so it is tested again before the
    // answer is used.
    if (answer.empty() || SessionEnded) return;
    const int colon = answer.Pos(':');
    const int slash = answer.Pos('/');
    if (answer.front() == '?') {
      SysLn(Centred(87, ""));
      NewLine();
      BrowseNodeIndex(0, 0, 0);
    }
    // Requiring no slash keeps "2:?" apart from the net query below.
    if (colon > 0 && answer.Pos('?') > 0 && slash == 0) {
      const uint16_t zone = static_cast<uint16_t>(StrToNum(answer.Copy(1, colon - 1)));
      SysLn(Centred(89, " " + NumToStr(zone)));
      BrowseNodeIndex(1, zone, 0);
    }
    if (slash > 0) {
      const uint16_t zone = colon > 0 && colon < slash ? static_cast<uint16_t>(StrToNum(answer.Copy(1, colon - 1))) : 0;
      // In "2:280/" the colon is at 2 and the slash at 6, so three characters from 3 give net 280.
      // Text after the slash is not read: "2:280/15" lists the whole net.
      const int from = colon > 0 && colon < slash ? colon + 1 : 1;
      const uint16_t net = static_cast<uint16_t>(StrToNum(answer.Copy(from, slash - from)));
      SysLn(Centred(90, " " + Prompt(96) + " " + NumToStr(net)));
      BrowseNodeIndex(2, zone, net);
    }
  }
}

}  // namespace korvix
