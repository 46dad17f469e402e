/*
 * Runs the waiting window as a modal text form. Show fills the labels, arms a one-shot timer and
 * then blocks in ShowModal until a handler calls Close. Meanwhile OnKey turns keys into the click
 * handlers, which change the session-wide switches or the stored paging setting and ask for a
 * redraw, and Lines builds the text from the current state. OnIdle watches the timer, and its tick
 * hands this form to AnswerModemLoop as the display for status and modem lines.
 */
#include "session/windows/waiting_for_caller_window.h"

#include "foundation/config.h"
#include "foundation/datafiles.h"
#include "foundation/exitinfo.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "platform/clock.h"
#include "platform/serial.h"
#include "session/paging.h"
#include "session/windows/main_window.h"

namespace korvix {

namespace {

// One instance serves every showing, and Show does not clear it, so modem lines and status text
// from an earlier wait are still there.
TWaitingForCallerForm gForm;

// The list keeps the latest lines the window has room for.
constexpr size_t kModemLinesShown = 8;
constexpr uint64_t kTimerIntervalMs = 1000;

ShortString Box(bool checked) { return checked ? "[x]" : "[ ]"; }
ShortString Radio(bool on) { return on ? "(*)" : "( )"; }

}  // namespace

TWaitingForCallerForm& WaitingForCallerForm() { return gForm; }

void TWaitingForCallerForm::Show() {
  FormShow();
  TimerEnabled = true;
  // Must be set before ShowModal, because OnIdle measures the timer's second from it.
  timerStartMs_ = GetClock().MonotonicMs();
  ShowModal();
  TimerEnabled = false;
}

void TWaitingForCallerForm::FormShow() {
  if (Exitinfo) {
    GetNextEvent(Exitinfo->NextEvent);
    ReadSysInfo(Exitinfo->SysInfo);
  }
  NodeLabel = NumToStr(NodeNumber);
  // The port is shown as the device the node opened for it.
  int com = Modem ? Modem->ComPort : 0;
  PortLabel = ShortString("COM") + NumToStr(com) + " (" + ShortString(SerialDevicePath(com)).Copy(1, 60) + ")";
  ShortString start = Exitinfo ? Exitinfo->NextEvent.StartTime.get() : ShortString();
  // A start time of 00:00 stands for no event.
  NextEventLabel = start == "00:00" ? ShortString("none") : start;
  LastCallerLabel = Exitinfo ? Exitinfo->SysInfo.LastCaller.get() : ShortString();
  TotalCallsLabel = NumToStr(Exitinfo ? Exitinfo->SysInfo.TotalCalls.get() : -1);
  // The stored setting counts from 1 and the selection from 0: a stored 2 selects index 1, while a
  // stored 0 or 4 falls outside 0..2 and leaves nothing chosen.
  PagingSelection = static_cast<int>(ReadPageStat()) - 1;
  if (PagingSelection < 0 || PagingSelection > 2) PagingSelection = -1;
}

void TWaitingForCallerForm::SetWaitStatus(const ShortString& text) {
  StatusText = text;
  Caption = ShortString("Waiting for caller [") + text + "]";
  RedrawMainWindow();
}

void TWaitingForCallerForm::AddModemLine(const ShortString& text) {
  ModemLines.push_back(text);
  while (ModemLines.size() > kModemLinesShown) ModemLines.pop_front();
  RedrawMainWindow();
}

std::vector<ShortString> TWaitingForCallerForm::Lines() {
  std::vector<ShortString> l;
  l.push_back(Caption);
  l.push_back("");
  l.push_back("Modem");
  // Pads with blank rows up to the fixed count, so the rows below keep their place while lines
  // arrive.
  for (size_t i = 0; i < kModemLinesShown; ++i)
    l.push_back(ShortString("  ") + (i < ModemLines.size() ? ModemLines[i] : ShortString()));
  l.push_back("");
  l.push_back(ShortString("Node ") + NodeLabel + "   Port " + PortLabel);
  l.push_back(ShortString("Next event ") + NextEventLabel + "   Total system calls " + TotalCallsLabel);
  l.push_back(ShortString("Lastcaller ") + LastCallerLabel);
  l.push_back("");
  l.push_back(ShortString("S ") + Box(LocalScreenOn) + " Snooping     A " + Box(AnswerCalls) + " Answer");
  l.push_back(ShortString("1 ") + Radio(PagingSelection == 0) + " Paging hours  2 " + Radio(PagingSelection == 1) +
              " Paging off  3 " + Radio(PagingSelection == 2) + " Paging on");
  l.push_back("");
  l.push_back("L  Local logon          Esc  Exit");
  l.push_back(StatusText);
  return l;
}

bool TWaitingForCallerForm::OnKey(const ConsoleKey& key) {
  if (key.kind != ConsoleKey::kChar) return true;
  switch (key.code) {
    case 'l': case 'L': Button1Click(); break;
    case 27: Button2Click(); break;
    case 's': case 'S': CheckBox1Click(!LocalScreenOn); break;
    case 'a': case 'A': CheckBox2Click(!AnswerCalls); break;
    case '1': case '2': case '3': ListBox1Click(key.code - '1'); break;
    default: break;
  }
  return true;
}

void TWaitingForCallerForm::OnIdle() {
  if (TimerEnabled && GetClock().MonotonicMs() - timerStartMs_ >= kTimerIntervalMs) WaitingForCallerTimerTimer();
}

void TWaitingForCallerForm::CheckBox1Click(bool checked) {
  LocalScreenOn = checked;
  RedrawMainWindow();
}

void TWaitingForCallerForm::CheckBox2Click(bool checked) {
  AnswerCalls = checked;
  RedrawMainWindow();
}

void TWaitingForCallerForm::ListBox1Click(int index) {
  if (index < 0 || index > 2) return;
  PagingSelection = index;
  WritePageStat(static_cast<uint8_t>(index + 1));
  RedrawMainWindow();
}

void TWaitingForCallerForm::Button1Click() {
  ChooseLocalLogon();
  Close();
}

void TWaitingForCallerForm::Button2Click() {
  // Stopped first, so that an idle pass before the window is gone cannot start the modem dialogue.
  TimerEnabled = false;
  ChooseExit();
  Close();
}

void TWaitingForCallerForm::WaitingForCallerTimerTimer() {
  // Off before the loop starts: an idle pass during the dialogue would otherwise find the second
  // elapsed and enter it again.
  TimerEnabled = false;
  // A refused tick leaves the window open with the timer off, so no further tick comes until Show
  // arms it again.
  if (!TakeWaitTimerTick()) return;
  if (!WaitEnded) AnswerModemLoop(*this);
  Close();
}

}  // namespace korvix
