/*
 * Describes the current call in text files for outside programs. WriteDorinfo and WriteDoorSys
 * gather their lines through DoorFile in a TextBlock in memory and write it in one go at the end.
 * CreateTemplateFile works differently: it copies a template line by line straight to the output,
 * expanding codes on the way. The values of the fixed files come from the shared Exitinfo and
 * RaConfig records and the session flags, so these must be current before the call; if either
 * record is missing, neither fixed file is written.
 */
#include "session/doorfiles.h"

#include <algorithm>

#include "foundation/config.h"
#include "foundation/dates.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/memblock.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/userfile.h"
#include "terminal/interpreter.h"
#include "terminal/statuspages.h"

namespace korvix {

// From Init to Done, bytes_ ends in one NUL and its size counts that terminator; an empty bytes_
// marks a block that takes no text.
void TextBlock::Init(size_t capacity) {
  capacity_ = capacity;
  bytes_.assign(1, '\0');
}

void TextBlock::Done() {
  capacity_ = 0;
  bytes_.clear();
}

bool TextBlock::Append(const ShortString& s) {
  if (bytes_.empty() || bytes_.size() + s.size() > capacity_) return false;
  bytes_.pop_back();
  bytes_.append(s.view());
  bytes_.push_back('\0');
  return true;
}

bool TextBlock::AppendLine(const ShortString& s) {
  // The old terminator is already in the size and gets replaced, so only the value and CR LF add
  // to it: with capacity 10, a fresh block takes seven characters (1 + 7 + 2) but not eight.
  if (bytes_.empty() || bytes_.size() + s.size() + 2 > capacity_) return false;
  bytes_.pop_back();
  bytes_.append(s.view());
  bytes_.append("\r\n");
  bytes_.push_back('\0');
  return true;
}

ShortString YesNoLetter(bool flag) { return flag ? "Y" : "N"; }

ShortString FirstNameWord(const ShortString& s) { return FirstWord(TrimBlanks(s)); }
// The outer trim removes the gap between the words: "one   two three" leaves "two three".
ShortString RestAfterFirstWord(const ShortString& s) { return TrimBlanks(AfterFirstWord(TrimBlanks(s))); }

ShortString DoorFileValue(const ShortString& s) {
  ShortString r = s;
  for (size_t i = 0; i < r.size(); ++i)
    if (r[i] < 32) r[i] = ' ';
  return r;
}

namespace {

// The lines of one door file.
class DoorFile {
 public:
  DoorFile() { block_.Init(kDoorFileBlockSize); }
  void Line(const ShortString& value) { block_.AppendLine(DoorFileValue(value)); }
  void Line(int64_t n) { Line(NumToStr(n)); }
  // Creates or replaces Name in the current directory with the text and its
  // terminator.
  bool Write(const char* name) {
    tFileObj f;
    f.FileMode = kModeReadWriteDenyNone | fmOwnerOnly;
    f.Assign(name);
    if (!f.Create(1)) return false;
    const std::string& bytes = block_.Bytes();
    int32_t put = f.BlkWrite(bytes.data(), static_cast<int32_t>(bytes.size()));
    bool closed = f.Close();
    // A short write and a failed close both count as failure. The size includes the NUL, so the
    // terminator is written too.
    return put == static_cast<int32_t>(bytes.size()) && closed;
  }

 private:
  TextBlock block_;
};


// The port written in the door files: a local session names port 0 (the
// modem record itself stays as it is).
int ComPortForDoor() {
  // A missing modem record also gives 0, and the door files then read COM0.
  if (!Exitinfo || Exitinfo->Speed == 0 || !Modem) return 0;
  return Modem->ComPort;
}

int32_t MinutesLeftForDoor() { return Exitinfo ? std::min<int32_t>(Exitinfo->MinutesLeft, 32767) : 0; }

bool SysopAvailableNow() { return StatusBarHooks.SysopAvailable ? StatusBarHooks.SysopAvailable() : true; }

}  // namespace

bool WriteDorinfo(bool plainBaud, bool useHandle, uint32_t doorSpeed) {
  if (!Exitinfo || !RaConfig) return false;
  const UsersRecord& u = Exitinfo->UserInfo;
  DoorFile d;
  ShortString sysop = RaConfig->SysopName.get();
  d.Line(UpCaseStr(RaConfig->SystemName.get()));
  d.Line(UpCaseStr(FirstNameWord(sysop)));
  d.Line(UpCaseStr(RestAfterFirstWord(sysop)));
  d.Line("COM" + NumToStr(ComPortForDoor()));
  // At 2400 on an error-correcting line the result is "2400 BAUD-R,N,8,1", or "2400 BAUD,N,8,1"
  // with plainBaud.
  bool errorFree = Exitinfo->ErrorFree && !plainBaud;
  d.Line(NumToStr(doorSpeed) + (errorFree ? " BAUD-R" : " BAUD") + ",N,8,1");
  d.Line("0");
  ShortString name = useHandle ? u.Handle.get() : u.Name.get();
  d.Line(UpCaseStr(FirstNameWord(name)));
  d.Line(UpCaseStr(RestAfterFirstWord(name)));
  d.Line(UpCaseStr(u.Location.get()));
  // The highest mode wins: a caller with both RIP and ANSI on gets 3.
  d.Line(RipOn ? 3 : AvatarOn ? 2 : AnsiOn ? 1 : 0);
  d.Line(u.Security.get());
  d.Line(MinutesLeftForDoor());
  d.Line("");
  return d.Write("dorinfo1.def");
}

bool WriteDoorSys(uint32_t doorSpeed) {
  if (!Exitinfo || !RaConfig) return false;
  const UsersRecord& u = Exitinfo->UserInfo;
  DoorFile d;
  int32_t minutes = MinutesLeftForDoor();
  // Asked once, so that the two lines reporting it cannot disagree.
  bool available = SysopAvailableNow();
  ShortString subDate = u.SubDate.get();
  if (subDate.empty()) subDate = "31-12" + ZeroPadNum(GetYear() % 100, 2);

  // A value is known by its line number alone, so the fixed and empty entries hold places:
  // removing or adding one would shift all that follow.
  d.Line("COM" + NumToStr(ComPortForDoor()) + ":");  // 1
  d.Line(doorSpeed);
  d.Line("8");
  d.Line(NodeNumber);
  d.Line(doorSpeed);  // 5
  d.Line(YesNoLetter(LocalScreenOn));
  d.Line("N");
  d.Line(YesNoLetter(available));
  d.Line(YesNoLetter(available));
  d.Line(u.Name.get());  // 10
  d.Line(u.Location.get());
  d.Line(u.HomePhone.get());
  d.Line(u.DataPhone.get());
  d.Line("");
  d.Line(u.Security.get());  // 15
  d.Line(u.NoCalls.get());
  d.Line(u.LastDate.get());
  // Minutes are capped at 32767, so this can reach 1966020; the product is formed in 64 bits.
  d.Line(int64_t{minutes} * 60);
  d.Line(minutes);
  d.Line(AnsiOn ? "GR" : "NG");  // 20
  d.Line(u.ScreenLength.get());
  d.Line("N");
  d.Line("");
  d.Line("");
  d.Line(subDate);  // 25
  d.Line(SearchUser(u.Name.get()));
  // A protocol byte below 32, such as 0, comes out as a blank through DoorFileValue.
  d.Line(ShortString(1, u.DefaultProtocol));
  d.Line(u.Uploads.get());
  d.Line(u.Downloads.get());
  d.Line(u.TodayK.get());  // 30
  d.Line(std::min<int32_t>(UserKbLimit, 65534));
  d.Line(u.BirthDate.get());
  d.Line(RaConfig->MsgBasePath.get());
  d.Line(RaConfig->MsgBasePath.get());
  d.Line(RaConfig->SysopName.get());  // 35
  d.Line(u.Handle.get());
  d.Line(Exitinfo->NextEvent.StartTime.get());
  d.Line(YesNoLetter(Exitinfo->ErrorFree));
  d.Line("N");
  d.Line("Y");  // 40
  d.Line(RaConfig->NormalFg);
  d.Line("0");
  d.Line(u.LastDate.get());
  d.Line(Exitinfo->LogonTime.get());
  d.Line(u.LastTime.get());  // 45
  d.Line("32768");
  d.Line("0");
  d.Line(u.UploadsK.get());
  d.Line(u.DownloadsK.get());
  d.Line(u.Comment.get());  // 50
  d.Line("0");
  d.Line(u.MsgsPosted.get());
  d.Line("");
  return d.Write("door.sys");
}

void CreateTemplateFile(const ShortString& name) {
  if (name.empty()) return;
  void* work = nullptr;
  if (!AllocateMem(work, 2048, "MacroArray", "CreateTemplateFile")) return;
  tFileObj in;
  in.FileMode = kModeReadDenyNone;
  in.Assign(name + ".RAT");
  if (in.Open(1)) {
    tFileObj out;
    out.FileMode = kModeReadWriteDenyNone | fmOwnerOnly;
    out.Assign(name);
    // Reached only once the template is open, so a missing template leaves an earlier output file
    // in place.
    out.Erase();
    if (out.Create(1)) {
      while (!in.Eof() && in.Error == 0) {
        ShortString line;
        in.ReadLn(line);
        // Only CR and LF are blanked after the expansion; other control bytes stay in the line,
        // unlike in the two fixed files.
        RaCodeStr(line);
        // The template's own line holds no line end; one that a value
        // brought in would split the line.
        for (size_t i = 0; i < line.size(); ++i)
          if (line[i] == '\r' || line[i] == '\n') line[i] = ' ';
        out.WriteLn(line);
      }
      out.Close();
    }
    in.Close();
  }
  ReleaseMem(work, 2048);
}

}  // namespace korvix
