// The chat request window: it rings on the sysop's screen while a caller
// pages, until the sysop answers Chat (C) or Abort (A, Esc) or the ring time
// runs out.  The sound file plays through aplay when it is installed, else
// the terminal's bell rings.  A caller who drops the line ends the ringing.
#pragma once

#include <cstdint>
#include <sys/types.h>

#include "session/windows/modal_form.h"

namespace korvix {

class TMusicForm final : public ModalForm {
 public:
  ~TMusicForm() override;
  // 'C' chat, 'A' abort, 0 no answer.
  uint8_t Answer = 0;
  ShortString Caption = "MusicForm";
  uint32_t TimerIntervalMs = 0;
  bool TimerEnabled = false;

  std::vector<ShortString> Lines() override;
  bool OnKey(const ConsoleKey& key) override;
  void OnIdle() override;

  // The ring time counts from now.
  void StartTimer();
  void Timer1Timer();
  void Button1Click();  // "Chat"
  void Button2Click();  // "Abort"
  // Opens and plays the sound (a host path); the bell when it cannot play.
  void Play(const std::string& hostPath);

 private:
  void Finish(uint8_t answer);
  uint64_t timerStartMs_ = 0;
  pid_t player_ = -1;
};

// Shows the window with the caption, ringing at most Ms with the sound file
// (a DOS path).  The answer ('C', 'A' or 0); 0 at once when there is no
// window to show it in (headless).
uint8_t RingChatRequest(const ShortString& caption, uint32_t ms, const ShortString& soundFile);

}  // namespace korvix
