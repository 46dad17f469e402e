#include "terminal/displayfile.h"

#include "comms/comobject.h"
#include "foundation/config.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "terminal/config_texts.h"
#include "terminal/emulator.h"
#include "terminal/input.h"
#include "terminal/interpreter.h"
#include "terminal/output.h"
#include "terminal/screen.h"
#include "terminal/statuspages.h"
#include "terminal/stdout_device.h"

namespace korvix {

namespace {

constexpr int kBlockSize = 100;  // the file goes out in blocks of this size

// Display files running inside one another (a Ctrl-K ! code in a file).
int gDisplayDepth = 0;

// The variants, in the order they are preferred.
enum Variant { kRi2, kRip, kAvt, kAns, kAsc, kBare, kVariantCount };

// Splits "name options" or "\"name with blanks\" options".
void SplitNameAndOptions(const ShortString& s, ShortString& name, ShortString& options) {
  ShortString t = TrimLeadBlanks(s);
  name.clear();
  size_t i = 0;
  if (!t.empty() && t[0] == '"') {
    for (i = 1; i < t.size() && t[i] != '"'; ++i) name.push_back(t[i]);
    if (i < t.size()) ++i;  // the closing quote
  } else {
    for (; i < t.size() && t[i] != ' ' && t[i] != '\t'; ++i) name.push_back(t[i]);
  }
  options = UpCaseStr(TrimBlanks(t.substr(i)));
}

bool InsideSequence() { return EmulatorBusy() || OutCodeState != kCodePlain; }

// Sends one block of a file.  A text file made on Linux ends its lines
// with a lone LF, which a terminal takes as "one row down" only: it goes
// out as CR LF, so each line starts at the left margin.  The CR LF of a DOS
// file stays as it is, and so does an LF that is a parameter of an ANSI or
// AVATAR sequence or part of a code.  Last is the byte before the block.
void SendFileBlock(const uint8_t* buf, size_t n, uint8_t& last, const CharSet& hotKeys) {
  auto send = [&](const uint8_t* p, size_t len) {
    InOutObj->Write(ShortString(p, len), Trust::System, CheckAbortKeys, hotKeys);
  };
  size_t from = 0;
  for (size_t i = 0; i < n && !InOutObj->Stopped(); ++i) {
    if (buf[i] != '\n' || (i > 0 ? buf[i - 1] : last) == '\r') continue;
    if (i > from) send(buf + from, i - from);
    from = i;
    if (!InsideSequence() && !InOutObj->Stopped()) send(reinterpret_cast<const uint8_t*>("\r"), 1);
  }
  if (from < n && !InOutObj->Stopped()) send(buf + from, n - from);
  if (n > 0) last = buf[n - 1];
}

const char kRipDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace

bool SearchDisplayExt(const ShortString& dir, ShortString& name, uint8_t maxLen) {
  ShortString prefix = EnsureBackslash(dir);
  bool have[kVariantCount] = {};
  ShortString found[kVariantCount];
  SearchRec sr;
  DosFindFirst(prefix + name + ".*", 0, sr);
  while (DosError == 0) {
    // The extension is the text after the entry's last dot.  Only the known
    // extensions count, whole: a longer one (".ansi") is no variant.
    ShortString entry = sr.Name;
    ShortString ext;
    int dot = 0;
    for (int i = static_cast<int>(entry.size()); i >= 1; --i)
      if (entry[static_cast<size_t>(i - 1)] == '.') {
        dot = i;
        break;
      }
    if (dot) ext = UpCaseStr(entry.Copy(dot + 1, 255));
    int v = -1;
    if (!dot || ext.empty()) v = kBare;
    else if (ext == "RI2") v = kRi2;
    else if (ext == "RIP") v = kRip;
    else if (ext == "AVT") v = kAvt;
    else if (ext == "ANS") v = kAns;
    else if (ext == "ASC") v = kAsc;
    if (v >= 0 && !have[v]) {
      have[v] = true;
      found[v] = dot ? "." + entry.Copy(dot + 1, 255) : ShortString(".");
    }
    DosFindNext(sr);
  }
  DosFindClose(sr);

  int pick = -1;
  if (RipOn && have[kRi2]) pick = kRi2;
  else if (RipOn && have[kRip]) pick = kRip;
  else if (AvatarOn && have[kAvt]) pick = kAvt;
  else if (AnsiOn && have[kAns]) pick = kAns;
  else if (have[kAsc]) pick = kAsc;
  else if (have[kBare]) pick = kBare;
  if (pick < 0) return false;
  name = prefix + name + found[pick];
  if (name.size() > maxLen) name.resize(maxLen);
  return true;
}

bool FindDisplayFile(const ShortString& nameIn, ShortString& path) {
  ShortString name = LoCaseStr(nameIn);
  for (size_t i = 0; i < name.size(); ++i)
    if (name[i] == '/') name[i] = '\\';
  path.clear();
  if (name.empty()) return false;

  if (name.Pos('\\') || name.Pos('.')) {
    ShortString dir, file, ext;
    SplitPath(name, dir, file, ext);
    ShortString n = file + ext;
    if (SearchDisplayExt(dir, n)) {
      path = n;
    } else {
      path = EnsureBackslash(dir) + file + ext;
    }
    return true;
  }

  // The language's directory, the system's, then the current one.  A text
  // path that is not set is skipped, so it never puts the current directory
  // before the system's.
  ShortString dirs[3];
  int count = 0;
  if (Language && !Language->LangTextPath.empty()) dirs[count++] = Language->LangTextPath.get();
  if (RaConfig && !RaConfig->TextPath.empty()) dirs[count++] = RaConfig->TextPath.get();
  dirs[count++] = ShortString();
  for (int i = 0; i < count; ++i) {
    ShortString n = name;
    if (SearchDisplayExt(dirs[i], n)) {
      path = n;
      return true;
    }
  }
  return false;
}

uint8_t DisplayFile(const ShortString& nameAndOptions, const CharSet& hotKeys) {
  ShortString name, options;
  SplitNameAndOptions(nameAndOptions, name, options);
  ShortString path;
  bool found = FindDisplayFile(name, path);

  // A file shown from inside another display file or a prompt (a Ctrl-K !
  // code) gives the code switch back when it ends, so a nested "/BINARY"
  // file does not leave the rest of the outer text uninterpreted.
  bool nested = gDisplayDepth > 0 || TextFileNesting > 0;
  ++gDisplayDepth;
  struct Depth {
    ~Depth() { --gDisplayDepth; }
  } depth;

  bool morePrompt = MorePromptOn, bell = BellOn, binary = BinaryDisplay, controlCodes = ControlCodesOn;
  InOutObj->SetLineCount(1);
  if (ColorCodesOn) {
    uint8_t fg = RaConfig ? RaConfig->NormalFg : 7, bg = RaConfig ? RaConfig->NormalBg : 0;
    StdOut.Write(Trust::System, ColorMacros(fg, bg).view());
  }
  if (options == "/BINARY") {
    ControlCodesOn = false;
    BellOn = false;
    BinaryDisplay = true;
  }

  // Without the local screen (-S) the sysop sees a box naming the file.
  SavedScreen saved;
  bool box = false;
  ShortString panelText;
  if (!LocalScreenOn) {
    SaveScreen(saved);
    uint8_t boxFg = RaConfig ? RaConfig->BoxFg : 7, boxBg = RaConfig ? RaConfig->BoxBg : 0;
    uint8_t stFg = RaConfig ? RaConfig->StatusFg : 7, stBg = RaConfig ? RaConfig->StatusBg : 0;
    DrawBox(23, 10, 57, 14, boxFg, boxBg, ShortString());
    LocalWriteAt(24, 12, static_cast<uint8_t>((stBg << 4) | (stFg & 0x0F)),
                 CenterJustify("Displaying " + UpCaseStr(name), 30, false));
    panelText = InfoPanelText();
    SetInfoPanelText("Currently showing (AVT/ANS/ASC): " + name);
    box = true;
  }

  uint8_t result = kDisplayNotFound;
  tFileObj f;
  if (found) {
    f.Assign(path);
    f.FileMode = kModeReadDenyNone;
  }
  if (found && f.Open(1)) {
    StdOut.WriteLn();
    bool colorCodes = ColorCodesOn;
    ColorCodesOn = false;
    uint8_t buf[kBlockSize];
    uint8_t last = '\n';
    while (!SessionEnded && !InOutObj->Stopped()) {
      int32_t n = f.BlkRead(buf, kBlockSize);
      if (n <= 0) break;
      SendFileBlock(buf, static_cast<size_t>(n), last, hotKeys);
    }
    ColorCodesOn = colorCodes;
    f.Close();
    bool stopped = InOutObj->Stopped();
    if (stopped && ComPortObj) {
      // What the caller has not yet received of the file is dropped.
      ComPortObj->PurgeOutput();
      FlushOutBlock();
      ClearOutBlock();
    }
    result = stopped ? LastAbortKey : kDisplayShown;
    // A file that ends (or was stopped) inside a sequence would swallow
    // what comes next: the open code is dropped and a line end closes the
    // terminal sequence for the caller and the local screen.
    if (InsideSequence()) {
      if (OutCodeState != kCodePlain) ResetOutputParser();
      InOutObj->SetStopped(false);
      StdOut.WriteLn();
    }
  }

  if (box) {
    SetInfoPanelText(panelText);
    RestoreScreen(saved);
  }

  InOutObj->SetStopped(false);
  MorePromptOn = morePrompt;
  BellOn = bell;
  BinaryDisplay = binary;
  if (nested) ControlCodesOn = controlCodes;
  return result;
}

void DisplayFileAndWait(const ShortString& name) {
  InOutObj->SetLineCount(1);
  DisplayFile(name, CharSet());
  InputObj->PressEnter(true, true);
}

void InstallDisplayFileHook() {
  Hooks.DisplayFile = [](const ShortString& nameAndOptions, const CharSet& hotKeys) {
    return DisplayFile(nameAndOptions, hotKeys);
  };
}

bool IsSafeDisplayNamePart(const ShortString& part) {
  for (size_t i = 0; i < part.size(); ++i) {
    uint8_t c = part[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

void RipMegaNum4(int32_t n, ShortString& s) {
  uint32_t v = n < 0 ? 0 : static_cast<uint32_t>(n);
  ShortString digits;
  do {
    digits.Insert(ShortString(1, static_cast<uint8_t>(kRipDigits[v % 36])), 1);
    v /= 36;
  } while (v);
  while (digits.size() < 4) digits.Insert("0", 1);
  s = digits.substr(0, 4);
}

void RipMegaNum2(int32_t n, ShortString& s) {
  if (n < 0 || n >= 36 * 36) {
    s = "  ";
    return;
  }
  s.clear();
  s.push_back(static_cast<uint8_t>(kRipDigits[n / 36]));
  s.push_back(static_cast<uint8_t>(kRipDigits[n % 36]));
}

}  // namespace korvix
