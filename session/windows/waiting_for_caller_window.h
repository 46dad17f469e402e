// The "Waiting for caller" window: the modem's lines, the node, its port,
// the next event, the last caller and the system's call count, the
// "Snooping" and "Answer" boxes, the paging choice, and the buttons "Local
// logon" (L) and "Exit" (Esc).  Its timer's first tick, a second after the
// window first shows, runs the modem dialogue inside the window
// (session/wait_for_caller.h), so the boxes and buttons act while it waits.
#pragma once

#include <cstdint>
#include <deque>

#include "session/wait_for_caller.h"
#include "session/windows/modal_form.h"

namespace korvix {

class TWaitingForCallerForm final : public ModalForm, public WaitDisplay {
 public:
  // The labels filled (FormShow), then the window runs until closed.
  void Show();
  void FormShow();

  void SetWaitStatus(const ShortString& text) override;
  void AddModemLine(const ShortString& text) override;

  std::vector<ShortString> Lines() override;
  bool OnKey(const ConsoleKey& key) override;
  void OnIdle() override;

  void CheckBox1Click(bool checked);  // "Snooping"
  void CheckBox2Click(bool checked);  // "Answer"
  void ListBox1Click(int index);      // the paging choice, 0..2
  void Button1Click();                // "Local logon"
  void Button2Click();                // "Exit"
  void WaitingForCallerTimerTimer();

  // What the window shows.
  ShortString Caption = "Waiting for caller";
  ShortString StatusText;
  std::deque<ShortString> ModemLines;
  ShortString NodeLabel, PortLabel, NextEventLabel, LastCallerLabel, TotalCallsLabel;
  int PagingSelection = -1;  // -1: none chosen
  bool TimerEnabled = false;

 private:
  uint64_t timerStartMs_ = 0;
};

TWaitingForCallerForm& WaitingForCallerForm();

}  // namespace korvix
