/*
 * Carries out the small commands a menu item can start. BuiltinMenuCommands pairs each command's
 * type number with a handler, and a handler gives back either 0 or a key that the menu should
 * treat as the caller's choice. The handlers talk to the caller through InOutObj and InputObj and
 * change settings directly in the user record held by Exitinfo. Some also keep session-wide
 * switches such as AnsiOn, AvatarOn and MorePromptOn in step with what they did. Leaving to the
 * operating system ends by throwing ProgramHalt rather than by returning.
 */
#include "session/menu_functions.h"

#include <algorithm>

#include "comms/comobject.h"
#include "foundation/colorcodes.h"
#include "foundation/datafiles.h"
#include "foundation/dates.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "foundation/language.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "session/access.h"
#include "session/doorfiles.h"
#include "session/endcall.h"
#include "session/limits.h"
#include "terminal/config_texts.h"
#include "terminal/displayfile.h"
#include "terminal/input.h"
#include "terminal/interpreter.h"
#include "terminal/lineinput.h"
#include "terminal/output.h"
#include "terminal/statuspages.h"

namespace korvix {
namespace {

void Write(const ShortString& s, Trust trust = Trust::System) { InOutObj->Write(s, trust); }
void WriteLn(const ShortString& s, Trust trust = Trust::System) { InOutObj->WriteLn(s, trust); }
void NewLines(int n) {
  for (int i = 0; i < n; ++i) InOutObj->NewLine();
}
void WaitForEnter() { InputObj->PressEnter(false, true); }

// Points into Exitinfo itself, so a change made through it is at once a change of the session's
// record. It is null while there is no Exitinfo, which is why the callers test it before they
// prompt or write anything.
UsersRecord* User() { return Exitinfo ? &Exitinfo->UserInfo : nullptr; }

// Type 16: the caller's location.
void ChangeLocation() {
  UsersRecord* u = User();
  if (!u) return;
  NewLines(4);
  ShortString location;
  bool capitals = RaConfig && RaConfig->ConfigByte2946;
  PromptString(location, 25, Prompt(17), 1, PrintableChars(), 0, 14, false, capitals, 25);
  // An empty answer keeps the old location; the field is replaced only by text that was really
  // typed.
  if (!location.empty()) u->Location = location;
  InOutObj->NewLine();
}

// Type 18: the caller's screen length.
void ChangeScreenLength() {
  UsersRecord* u = User();
  if (!u) return;
  NewLines(2);
  int32_t lines = 24;
  PromptNumber(lines, Prompt(14), 10, 24, 66);
  u->ScreenLength = static_cast<uint16_t>(lines);
  InOutObj->NewLine();
  WriteLn(Prompt(228) + " " + NumToStr(lines));
  InOutObj->NewLine();
  WaitForEnter();
}

// Type 21: ANSI on or off, when the line is fast enough for it.
void ToggleAnsi() {
  UsersRecord* u = User();
  if (!u) return;
  uint16_t speedWord = Exitinfo->Speed;
  // A speed word of 0 skips the test. The refusal returns before the toggle, so the setting and
  // AnsiOn stay as they were.
  if (speedWord != 0 && RaConfig && FixBaudRate(speedWord) < RaConfig->MinGraphicsSpeed.get()) {
    Write("`A12:");
    NewLines(2);
    WriteLn(Prompt(142));
    WaitForEnter();
    return;
  }
  ToggleUserBit(143, 144, u->Attribute, false, kUserAttrAnsi);
  // The full-screen editor needs ANSI: it stays on only when the caller
  // says so (nothing to ask when it is off already).
  if (!ReadBit(u->Attribute, kUserAttrAnsi) && ReadBit(u->Attribute, kUserAttrFsEditor) &&
      !InputObj->AskYesNo(483))
    ClearBit(u->Attribute, kUserAttrFsEditor);
  // AnsiOn is a separate copy of the bit for the session. It is taken from the record after the
  // toggle; without this line the record and the switch would disagree for the rest of the call.
  AnsiOn = ReadBit(u->Attribute, kUserAttrAnsi);
  Write("`A7:");
  ShowStatusBar(kStatusShowCurrent);
}

// Type 61: AVATAR on or off.
void ToggleAvatar() {
  UsersRecord* u = User();
  if (!u) return;
  ToggleUserBit(133, 134, u->Attribute2, false, kUserAttr2Avatar);
  // As with ANSI, the session's switch is read back from the bit just inverted, so this must come
  // after ToggleUserBit.
  AvatarOn = ReadBit(u->Attribute2, kUserAttr2Avatar);
  ShowStatusBar(kStatusShowCurrent);
  Write("`A7:");
}

// Type 40: a display file that ends on one of the menu's hot keys, which
// is given back so that it selects an item.
uint8_t DisplayWithHotKeys(const ShortString& options) {
  // The page prompt and the stop keys are off while the file is shown, so that a key such as S can
  // select a menu item instead of stopping the display. Afterwards both are set to fixed values, S
  // and s as stop keys and the prompt on, not to whatever they held before.
  MorePromptOn = false;
  StopKeys = CharSet();
  uint8_t r = DisplayFile(options, MenuHotKeys);
  StopKeys = CharSet{'S', 's'};
  InOutObj->SetLineCount(1);
  MorePromptOn = true;
  // The two plain outcomes, shown and not found, become 0, meaning no key. Any other result is the
  // hot key pressed, and it goes back through the handler to the menu.
  return r == kDisplayShown || r == kDisplayNotFound ? 0 : r;
}

// Type 47: a line for the system log.
void WriteLogLine(const ShortString& options) {
  ShortString text = options;
  UsersRecord* u = User();
  if (u) {
    FilesRecord f;
    MessageRecord m;
    // Zeroed first, so that a lookup that fills in nothing still leaves an empty area name to
    // insert.
    ZeroRecord(f);
    ZeroRecord(m);
    int at = text.Pos('@');
    // Pos counts from 1 and gives 0 for no match. Only the first "@" is replaced: in "Area @" it
    // stands at 6, is deleted, and the file area's name is inserted at 6. The first backquote is
    // replaced by the message area's name in the same way.
    if (at > 0) {
      GetFilesRecord(f, u->FileArea, true);
      text.Delete(at, 1);
      text.Insert(f.AreaName.get(), at);
    }
    int tick = text.Pos('`');
    if (tick > 0) {
      GetMessageRecord(m, u->MsgArea, true);
      text.Delete(tick, 1);
      text.Insert(m.AreaName.get(), tick);
    }
  }
  RaCodeStr(text);
  // A value brought in by a code (a name, a location) cannot start a line of
  // its own in the log.
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] < 32) text[i] = ' ';
  WriteSysLog('>', text);
}

// The pointer to member picks which attribute byte of the user record is changed, so one function
// serves the plain on/off commands. It does nothing without a user record, and it gives back 0
// because a toggle never selects a menu item.
uint8_t Toggle(uint16_t on, uint16_t off, uint8_t UsersRecord::*field, bool withState, int bit) {
  if (UsersRecord* u = User()) ToggleUserBit(on, off, u->*field, withState, bit);
  return 0;
}

// The search runs on an upper-cased copy, so options may be typed in either case but Key must be
// given in capitals. The fallback applies only when the key is absent; "/X=0" yields 0, not the
// fallback.
int OptionNumber(ShortString& options, const char* key, int fallback) {
  if (UpCaseStr(options).Pos(key) == 0) return fallback;
  return StrToNum(GetOptionValue(key, options, true));
}

// Puts a backslash before the characters that have a meaning of their own in RIPscrip, so that
// "A|B" is sent as "A\|B" and the bar does not begin a new command.
ShortString RipEscaped(const ShortString& s) {
  ShortString r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '!' || s[i] == '\\' || s[i] == '|') r.push_back('\\');
    r.push_back(s[i]);
  }
  return r;
}

// RIPscrip numbers are written in base 36 with a fixed count of digits: 120 is 3 * 36 + 12 and
// gives "3C", 15 gives "0F".
ShortString Mega2(int n) {
  ShortString s;
  RipMegaNum2(n, s);
  return s;
}

}  // namespace

void DisplayFileSeries(const ShortString& name) {
  // A DOS file name has at most 8 characters before its extension, so the answer may only fill
  // what the name leaves free: BULLET leaves 2. With no room left nothing is read, the part stays
  // empty, and the series ends after one showing.
  int room = 8 - static_cast<int>(GetNamePart(name).size());
  while (!SessionEnded) {
    // The first file is shown again on each round, so the caller returns to it after every further
    // file. If it is missing, the series ends with a message.
    if (DisplayFile(name) == kDisplayNotFound) {
      InOutObj->NewLine();
      WriteLn("`A12:" + Prompt(125));
      InOutObj->NewLine();
      return;
    }
    Write(Prompt(126));
    ShortString part;
    if (room > 0)
      InputString(part, static_cast<uint8_t>(room), static_cast<uint8_t>(room), false, room == 1, false, false,
                  PrintableChars());
    InOutObj->NewLine();
    part = TrimBlanks(part);
    if (part.empty() || SessionEnded) return;
    // What the caller types becomes part of a file name: nothing that could
    // name another directory or another kind of file.
    if (IsSafeDisplayNamePart(part)) DisplayFile(name + part);
    WaitForEnter();
  }
}

void ShowVersion() {
  InOutObj->ClrScr();
  NewLines(2);
  WriteLn(ShortString("`A15:") + ProductName + " version v" + VersionNumber);
  NewLines(2);
  WaitForEnter();
}

void LogOff(bool askIfTagged) {
  MorePromptOn = false;
  InOutObj->SetLineCount(1);
  NewLines(3);
  // The question is asked only if all the conditions before it hold; answering no returns to the
  // menu with the call still running.
  if (askIfTagged && RaConfig && RaConfig->AskTaggedAtLogoff && Hooks.TaggedCount() > 0 &&
      !InputObj->AskYesNo(668))
    return;
  SessionState.OnlineMessagesOn = false;
  WriteSysLog('!', "User requested to terminate call");
  DisplayFile("GOODBYE");
  // The goodbye screen must be pushed out of the buffers before TerminateCall, or its end could be
  // lost with the connection. The port is flushed only when the speed is not 0.
  InputObj->UpdateScreen();
  FlushOutBlock();
  if (ComPortObj && Exitinfo && Exitinfo->Speed != 0) ComPortObj->FlushOutput(nullptr);
  Hooks.TerminateCall();
}

void ShowUsageGraph() {
  if (!Exitinfo) return;
  const TimeLogRecord& log = Exitinfo->TimeLog;
  InOutObj->ClrScr();
  InOutObj->NewLine();
  ShortString start, today, todayStored;
  FormatUserDate(log.StartDate.get(), 0, 1, start);
  GetDateStr(todayStored);
  FormatUserDate(todayStored, 0, 1, today);
  // The start date comes from timelog.bbs: it is shown, never interpreted.
  const ShortString before = Prompt(161) + " ";
  const ShortString after = ShortString(" - ") + today + " (" + Prompt(160) + " " + NumToStr(NodeNumber) + ")";
  // Colour codes take no room on the screen, so the two texts around the date are measured by
  // their visible length. The date is written literally, so its plain size counts. Half the width
  // is taken from column 40: a width of 50 gives 15 blanks, and a line too wide gets none.
  const int width = VisibleLength(before) + static_cast<int>(start.size()) + VisibleLength(after);
  Write("`F14:`B1:" + DupChar(' ', std::max(0, 40 - width / 2)) + before);
  Write(start, Trust::Literal);
  WriteLn(after);
  uint8_t normalFg = RaConfig ? RaConfig->NormalFg : 7, normalBg = RaConfig ? RaConfig->NormalBg : 0;
  Write("`A" + NumToStr(MakeAttr(normalFg, normalBg)) + ":");

  // Shares rounded half up, in whole numbers (no floating point, and so no
  // maths library for the node to load).
  int64_t sum = 0;
  for (const LE16& m : log.BusyPerHour) sum += m.get();
  int percent[24];
  // Starts at 1, so the scale still has a top figure above 0 when the log is empty.
  int max = 1;
  for (int h = 0; h < 24; ++h) {
    int64_t minutes = log.BusyPerHour[h].get();
    // Adding half the divisor rounds the share: 30 minutes of 80 give (6000 + 80) / 160 = 38 for
    // 37.5 percent. The test for minutes also avoids dividing by a sum of 0 when no hour has any.
    percent[h] = minutes > 0 ? static_cast<int>((200 * minutes + sum) / (2 * sum)) : 0;
    max = std::max(max, percent[h]);
  }
  int scale[16];
  scale[1] = 0;
  scale[15] = max;
  // Row k stands for max * k / 15, rounded half up; with max 20, row 8 is (320 + 15) / 30 = 11.
  // Row 1 is fixed at 0, so an hour of at least 1 percent shows a block. Element 0 is not used.
  for (int k = 2; k <= 14; ++k) scale[k] = (2 * max * k + 15) / 30;

  for (int k = 15; k >= 1; --k) {
    ShortString line = "`A10:" + ZeroPadNum(scale[k], 2) + "  `A2:" + ShortString(1, 179) + "`A12:";
    // A block needs a share above the row's figure, not equal to it: with max 20, an hour of 12
    // percent fills rows 1 to 8, as row 9 stands for 12. Each hour takes three columns, which the
    // 72 line characters of the axis (24 * 3) and the hour labels below rely on.
    for (int h = 0; h < 24; ++h) line += percent[h] > scale[k] ? ShortString(" \xDB\xDB") : ShortString("   ");
    WriteLn(line);
  }
  WriteLn("`A10:    `A2:" + ShortString(1, 192) + ShortString(72, 196));
  WriteLn("`A10:      12 01 02 03 04 05 06 07 08 09 10 11 12 01 02 03 04 05 06 07 08 09 10 11");
  WriteLn("`A11:      " + Prompt(158) + "`X43:" + Prompt(159));
  InputObj->PressEnter(true, false);
}

void ShowTimeStats() {
  if (!Exitinfo) return;
  ShortString now, today;
  GetTimeStr(false, false, now);
  GetDateStr(today);
  InOutObj->NewLine();
  WriteLn("`A14:" + Prompt(150) + "`A11:" + now);
  WriteLn("`A14:" + Prompt(151) + "`A11:" + today);
  InOutObj->NewLine();
  auto figure = [](uint16_t prompt, int64_t value) {
    WriteLn("`A14:" + Prompt(prompt) + "`A11:" + NumToStr(value) + " " + Prompt(40));
  };
  figure(152, SessionMinutes);
  figure(153, Exitinfo->UserInfo.Elapsed.get());
  figure(154, Exitinfo->MinutesLeft.get());
  figure(155, LimitsInfo ? LimitsInfo->DailyMinutes.get() : 0);
  InOutObj->NewLine();
  WaitForEnter();
}

void ExitToSystem(const ShortString& options) {
  ShortString rest = options;
  ShortString upper = UpCaseStr(rest);
  bool useHandle = upper.Pos("*A") > 0;
  bool plainBaud = upper.Pos("*D") > 0;
  // The positions are looked up afresh for each deletion, because removing "*A" shifts what
  // follows. "*A5*D" becomes "5*D" and then "5", leaving only the errorlevel for StrToNum.
  int at = UpCaseStr(rest).Pos("*A");
  if (at > 0) rest.Delete(at, 2);
  int d = UpCaseStr(rest).Pos("*D");
  if (d > 0) rest.Delete(d, 2);
  uint32_t speed = Exitinfo ? FixBaudRate(Exitinfo->Speed) : 0;
  // The files for the next program are written before the halt, since nothing after the throw
  // runs.
  WriteDorinfo(plainBaud, useHandle, speed);
  WriteDoorSys(speed);
  WriteExitinfo();
  int32_t level = StrToNum(TrimBlanks(rest));
  WriteSysLog('>', "Exit to OS at errorlevel " + NumToStr(level));
  RecordsSettled = true;
  // The exit code is held to one byte, while the log line above shows the number as given: 300 is
  // logged as 300 and leaves as 255.
  uint8_t code = static_cast<uint8_t>(std::clamp<int32_t>(level, 0, 255));
  defExitCode = code;
  throw ProgramHalt{code};
}

void DisplayAreaPathFile(const ShortString& options) {
  ShortString name = options;
  if (UpCaseStr(name).Pos("/A=") > 0) {
    int area = StrToNum(GetOptionValue("/A=", name, true));
    FilesRecord f;
    ZeroRecord(f);
    // Clamped before the cast, since a 16-bit cast alone would turn area 70000 into 4464.
    GetFilesRecord(f, static_cast<uint16_t>(std::clamp(area, 0, 65535)), true);
    // GetOptionValue gets the name by reference, and what is left in it is used as the file name.
    // Nothing is put between path and name, so the area's path has to end with its own separator.
    name = f.FilePath.get() + TrimBlanks(name);
  }
  DisplayFile(name);
  NewLines(2);
  // Clears the stopped state, so that a stop made during the file does not carry over to the Enter
  // prompt.
  InOutObj->SetStopped(false);
  WaitForEnter();
}

void ToggleUserBit(uint16_t promptOn, uint16_t promptOff, uint8_t& byte, bool withState, int bit) {
  NewLines(2);
  // The exclusive or inverts this one bit and leaves the others: bit 3 turns 0x09 into 0x01. Bit
  // must be 0 to 7, as the result is cut back to a byte. The byte is the caller's own field, so
  // the new state holds before the message is shown.
  byte = static_cast<uint8_t>(byte ^ (1u << bit));
  bool on = ReadBit(byte, bit);
  if (withState) {
    if (on) WriteLn("`A10:" + Prompt(promptOn) + " " + Prompt(117));
    else WriteLn("`A7:" + Prompt(promptOff) + " " + Prompt(118));
  } else {
    WriteLn(on ? "`A10:" + Prompt(promptOn) : "`A7:" + Prompt(promptOff));
  }
  WaitForEnter();
}

ShortString RipButtonStyleCommand(int labelColour) {
  // The fields have fixed widths and no separators, so their order and digit counts must stay
  // exact: three numbers of two digits, one of four, nine of two, then six zeros. Only the second
  // of the nine, the label colour, varies.
  ShortString style = "!|1B" + Mega2(120) + Mega2(15) + Mega2(2);
  ShortString flags;
  RipMegaNum4(1, flags);
  style += flags;
  for (int v : {496, labelColour, 0, 0, 7, 8, 15, 0, 0}) style += Mega2(v);
  style += "000000";
  style += '\r';
  return style;
}

ShortString RipButtonCommand(int x, int y, const ShortString& iconFile, const ShortString& label, uint8_t hostKey) {
  ShortString button = "!|1U" + Mega2(x) + Mega2(y) + Mega2(0) + Mega2(0) + Mega2(0) + "0" + "0";
  // Icon file, label and host key are separated by "<>", and each is escaped on its own so that
  // the separators stay untouched. A host key of 0 leaves the last field empty.
  button += RipEscaped(iconFile) + "<>" + RipEscaped(label) + "<>";
  button += RipEscaped(hostKey ? ShortString(1, hostKey) : ShortString());
  button += '\r';
  return button;
}

void SendRipButton(const ShortString& options) {
  ShortString o = options;
  int x = OptionNumber(o, "/X=", 0);
  int y = OptionNumber(o, "/Y=", 0);
  ShortString hotKey = UpCaseStr(o).Pos("/HOTKEY=") > 0 ? GetOptionValue("/HOTKEY=", o, true) : ShortString();
  ShortString file = UpCaseStr(o).Pos("/FILE=") > 0 ? GetOptionValue("/FILE=", o, true) : ShortString();
  int labelColour = OptionNumber(o, "/LABELCOL=", 4);
  // An explicit "/LABELCOL=0", or a value that reads as 0, is treated like a missing option and
  // gives colour 4.
  if (labelColour == 0) labelColour = 4;
  ShortString label = UpCaseStr(o).Pos("LABEL=") > 0 ? GetOptionValue("LABEL=", o, true) : ShortString();
  // Lets a label in the options carry blanks: "Read_Mail" is shown as "Read Mail".
  label = UnderscoresToBlanks(label);
  // The button's texts are sent as they stand: RIPscrip reads them, not the
  // output interpreter.
  Write(RipButtonStyleCommand(labelColour), Trust::Literal);
  // The style has to go out first, because it governs the buttons defined after it. Of a longer
  // hot key text only the last character is sent.
  Write(RipButtonCommand(x, y, file, label, hotKey.back()), Trust::Literal);
}

// Builds the list in three parts: the menu changes, the commands added here, and those of the
// session's other features. Of the handlers added here only type 40 can give back a key; the
// others return 0.
std::vector<BuiltinMenuCommand> BuiltinMenuCommands() {
  using UR = UsersRecord;
  std::vector<BuiltinMenuCommand> list = MenuChangeCommands();
  auto add = [&](uint8_t type, MenuCommandHandler h) { list.push_back({type, std::move(h)}); };
  add(5, [](MenuCommandCall& c) { DisplayFile(c.Options); return uint8_t{0}; });
  add(6, [](MenuCommandCall& c) { DisplayFileSeries(c.Options); return uint8_t{0}; });
  add(8, [](MenuCommandCall&) { ShowVersion(); return uint8_t{0}; });
  add(9, [](MenuCommandCall&) { LogOff(true); return uint8_t{0}; });
  add(10, [](MenuCommandCall&) { ShowUsageGraph(); return uint8_t{0}; });
  add(14, [](MenuCommandCall&) { ShowTimeStats(); return uint8_t{0}; });
  add(15, [](MenuCommandCall& c) { ExitToSystem(c.Options); return uint8_t{0}; });
  add(16, [](MenuCommandCall&) { ChangeLocation(); return uint8_t{0}; });
  add(18, [](MenuCommandCall&) { ChangeScreenLength(); return uint8_t{0}; });
  add(19, [](MenuCommandCall&) { return Toggle(156, 157, &UR::Attribute, false, kUserAttrClearScreen); });
  // One prompt number serves both states, because with WithState set the words for on or off are
  // added after it.
  add(20, [](MenuCommandCall&) { return Toggle(147, 147, &UR::Attribute, true, kUserAttrPagePause); });
  add(21, [](MenuCommandCall&) { ToggleAnsi(); return uint8_t{0}; });
  add(40, [](MenuCommandCall& c) { return DisplayWithHotKeys(c.Options); });
  add(41, [](MenuCommandCall&) { return Toggle(140, 141, &UR::Attribute, false, kUserAttrFsEditor); });
  add(42, [](MenuCommandCall&) { return Toggle(145, 146, &UR::Attribute2, false, kUserAttr2Hotkeys); });
  add(45, [](MenuCommandCall& c) { DisplayFileAndWait(c.Options); return uint8_t{0}; });
  add(46, [](MenuCommandCall& c) { DisplayAreaPathFile(c.Options); return uint8_t{0}; });
  add(47, [](MenuCommandCall& c) { WriteLogLine(c.Options); return uint8_t{0}; });
  add(53, [](MenuCommandCall&) { return Toggle(137, 137, &UR::Attribute, true, kUserAttrQuiet); });
  add(61, [](MenuCommandCall&) { ToggleAvatar(); return uint8_t{0}; });
  add(62, [](MenuCommandCall&) { return Toggle(148, 149, &UR::Attribute2, false, kUserAttr2FsViewer); });
  add(65, [](MenuCommandCall& c) {
    if (Exitinfo) {
      ApplyFlagCommands(c.Options, Exitinfo->UserInfo.Flags);
      // Saved at once, so that exitinfo.bbs holds the new flags without waiting for a later write.
      WriteExitinfo();
    }
    return uint8_t{0};
  });
  add(66, [](MenuCommandCall& c) {
    // Any option text without "ON" in it, an empty one included, turns the codes off.
    CtrlXCodesOn = UpCaseStr(c.Options).Pos("ON") > 0;
    return uint8_t{0};
  });
  add(73, [](MenuCommandCall&) { return Toggle(632, 633, &UR::Attribute2, false, kUserAttr2NoEchoScan); });
  add(75, [](MenuCommandCall&) { return Toggle(666, 665, &UR::Attribute3, false, kUserAttr3SelectedMail); });
  add(76, [](MenuCommandCall& c) { SendRipButton(c.Options); return uint8_t{0}; });
  for (BuiltinMenuCommand& b : SessionFeatureMenuCommands()) list.push_back(std::move(b));
  return list;
}

}  // namespace korvix
