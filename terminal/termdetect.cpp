#include "terminal/termdetect.h"

#include "comms/comobject.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/session_state.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/screen.h"
#include "platform/clock.h"

namespace korvix {

const char* const kTermProbes[4] = {"\f", "\x1b[!", "\x1b[6n", "\f"};

namespace {

constexpr uint64_t kQuietMs = 10000;
constexpr uint64_t kProbeMs = 5000;
constexpr uint64_t kAnswerMs = 6000;
constexpr int kWaitSteps = 20;
constexpr uint32_t kStepMs = 50;
// A drain reads what keeps coming in for at most this long, so a line that
// never stops sending cannot hold the logon.
constexpr uint64_t kDrainMs = 1000;

// A deadline on the monotonic clock of the clock seam.
class Deadline {
 public:
  explicit Deadline(uint64_t ms) : end_(GetClock().MonotonicMs() + ms) {}
  bool Passed() const { return GetClock().MonotonicMs() >= end_; }

 private:
  uint64_t end_;
};

// Reads away the keys that are waiting (the rest of an answer).
void DrainKeys() {
  Deadline t(kDrainMs);
  while (!SessionEnded && !t.Passed() && InputObj->KeyPressed()) InputObj->ReadKey();
}

void DrainAfterAnswer(bool ansiOnly) {
  if (ansiOnly) Delay(150);
  DrainKeys();
  Delay(50);
  DrainKeys();
}

}  // namespace

void SendProbe(const ShortString& s) {
  if (!ComPortObj) return;
  int32_t written = 0;
  ComPortObj->SendBlockWait(s.data(), static_cast<int32_t>(s.size()), written, ReleaseTimeSlice);
}

void DetectTerminal() {
  ComObject* com = ComPortObj;
  if (!com || LocalLogon || !Exitinfo || Exitinfo->Speed.get() == 0) return;

  LocalWrite(ShortString(1, 254) + " Testing remote capabilities");

  // A quiet line first: what the caller's side sent before is dropped.  The
  // monotonic clock, not the seconds of the day, bounds it, so midnight
  // cannot stretch it.
  com->PurgeInput();
  Deadline quiet(kQuietMs);
  while (com->CharAvailable() && !quiet.Passed()) com->GetChar();

  Deadline rounds(kProbeMs);
  bool recognised = false;
  while (!recognised && !SessionEnded && com->Carrier() && !rounds.Passed()) {
    // The probes of a round go out together, in one piece.
    ShortString probes;
    for (const char* probe : kTermProbes) probes.append(probe);
    SendProbe(probes);

    for (int step = 0; step < kWaitSteps && !com->CharAvailable() && com->Carrier(); ++step) Delay(kStepMs);

    // The answer: a RIPscrip terminal answers the query with a text that
    // begins with "RIP", an ANSI terminal the position request with
    // ESC [ row ; col R.  On a slow line an answer trickles in, so after a
    // byte one more step is waited for the next.
    ShortString answer;
    Deadline reading(kAnswerMs);
    while (!recognised && com->Carrier() && !reading.Passed()) {
      if (!com->CharAvailable()) {
        if (answer.empty()) break;
        Delay(kStepMs);
        if (!com->CharAvailable()) break;
      }
      answer.push_back(com->GetChar());
      if (answer.size() >= 3 && answer[0] == 'R' && answer[1] == 'I' && answer[2] == 'P') {
        RipOn = true;
        AnsiOn = true;
        LocalWriteLn(" (RIP)");
        recognised = true;
        DrainAfterAnswer(false);
      } else if (answer.Pos("\x1b[")) {
        AnsiOn = true;
        LocalWriteLn(" (ANSI)");
        recognised = true;
        DrainAfterAnswer(true);
      }
    }
  }

  DrainKeys();
  Delay(50);
  DrainKeys();
}

}  // namespace korvix
