/*
 * Talks to the modem by sending strings through ComPortObj and reading short answer lines back.
 * SendModemString discards pending input before it writes, so that WaitModemString, reading
 * through ReadModemResponse, does not take an older line for the answer. InitModem is built from
 * that pair, and ConnectIsErrorFree uses the waiting half. MatchConnectTable tries a line against
 * the fields of the Modem record and leaves the speed found in Exitinfo.
 */
#include "comms/modem.h"

#include <algorithm>

#include "comms/comobject.h"
#include "foundation/config.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "platform/clock.h"

namespace korvix {

ModemHookTable ModemHooks;

namespace {

constexpr uint16_t kConnectOtherSpeed = 65535;
constexpr int kWaitPasses = 60;
// Counted in PollStep units: with a CharDelay of 0 the step is 10 ms, so a line counts as finished
// after 500 ms of silence.
constexpr int kCharPolls = 50;

uint32_t CharDelay() { return Modem ? Modem->CharDelay.get() : 0; }
// The waits between polls never spin: a delay of 0 still waits 10 ms.
uint32_t PollStep() { return std::max<uint32_t>(CharDelay(), 10); }

bool Terminating() { return ModemHooks.ApplicationTerminating && ModemHooks.ApplicationTerminating(); }

// Waits up to ms for the line to bring something.
void WaitForLine(uint32_t ms) {
  Clock& clock = GetClock();
  const uint64_t end = clock.MonotonicMs() + ms;
  while (ComPortObj && !ComPortObj->CharAvailable()) {
    uint64_t now = clock.MonotonicMs();
    if (now >= end) break;
    ComPortObj->WaitForActivity(static_cast<int>(end - now));
  }
}

// Keeps the sysop's window alive for ms.
void PumpFor(uint32_t ms) {
  Clock& clock = GetClock();
  const uint64_t start = clock.MonotonicMs();
  while (clock.MonotonicMs() - start < ms) {
    uint64_t left = ms - (clock.MonotonicMs() - start);
    Hooks.PumpEvents(static_cast<uint32_t>(std::min<uint64_t>(left, 10)));
  }
}

}  // namespace

void SendModemString(const ShortString& s) {
  if (!ComPortObj) return;
  ComPortObj->PurgeInput();
  Clock& clock = GetClock();
  for (size_t i = 0; i < s.size() && ComPortObj; ++i) {
    uint8_t c = s[i];
    // As an example, "v~~^ATZ|" drops DTR, waits 500 ms, raises DTR, then sends ATZ, CR and LF.
    // Only the small "v" is a code, so "ATV1" goes out unchanged.
    switch (c) {
      case '^': ComPortObj->SetDtr(true); break;
      case 'v': ComPortObj->SetDtr(false); break;
      case '~': clock.SleepMs(250); break;
      case '|':
        ComPortObj->SendChar(13);
        ComPortObj->SendChar(10);
        clock.SleepMs(CharDelay());
        break;
      default:
        ComPortObj->SendChar(c);
        clock.SleepMs(CharDelay());
        break;
    }
  }
}

void ReadModemResponse(ShortString& line) {
  line.clear();
  uint8_t last = 0;
  // An answer framed as CR LF OK CR LF takes several calls: the first ends at the leading CR with
  // an empty line, the second skips the LF and gives "OK".
  while (ComPortObj && ComPortObj->CharAvailable() && last != 13 && line.size() < kModemLineMax) {
    last = ComPortObj->GetChar();
    if (last == 13) break;  // the line is whole; nothing more is waited for
    if (last != 10) line.push_back(last);
    WaitForLine(kCharPolls * PollStep());
  }
  line = TrimBlanks(line);
}

bool MatchConnect(const ShortString& field, uint16_t speed, const ShortString& response) {
  ShortString f = field;
  ReplaceFirst("|", "\r", f);
  if (f.empty() || UpCaseStr(response).Pos(UpCaseStr(f)) == 0) return false;
  // The speed is stored before the halt, so the halt routine already finds 65535 there. When the
  // hook is unset or returns, the match still counts as true.
  if (Exitinfo) Exitinfo->Speed = speed;
  if (speed == kConnectOtherSpeed) {
    defExitCode = RaConfig ? RaConfig->ConnectOtherExitLevel : 0;
    if (ModemHooks.HaltWithErrorLevel) ModemHooks.HaltWithErrorLevel();
  }
  return true;
}

bool MatchConnectTable(const ShortString& response) {
  if (!Modem) return false;
  const ModemRecord& m = *Modem;
  struct Entry {
    const PStr<40>* Field;
    uint16_t Speed;
  };
  // The order matters because a field matches anywhere in the line: with the fields "CONNECT
  // 12000" and "CONNECT 1200", the line "CONNECT 12000" contains both, and the faster entry must
  // be tried first.
  const Entry table[] = {
      {&m.ConnectOther, kConnectOtherSpeed}, {&m.Connect115200, 11520}, {&m.Connect64000, 64000},
      {&m.Connect57600, 57600},              {&m.Connect38400, 38400},  {&m.Connect33600, 33600},
      {&m.Connect31200, 31200},              {&m.Connect28800, 28800},  {&m.Connect26400, 26400},
      {&m.Connect24400, 24400},              {&m.Connect21600, 21600},  {&m.Connect19200, 19200},
      {&m.Connect16800, 16800},              {&m.Connect14400, 14400},  {&m.Connect12000, 12000},
      {&m.Connect9600, 9600},                {&m.Connect7200, 7200},    {&m.Connect4800, 4800},
      {&m.Connect2400, 2400},                {&m.Connect1200, 1200},    {&m.Connect300, 300},
  };
  for (const Entry& e : table)
    if (MatchConnect(e.Field->get(), e.Speed, response)) return true;
  return false;
}

void SendOffHook() {
  if (Modem && Modem->OffHookOnExit) SendModemString(Modem->OffHookString.get());
}

bool WaitModemString(const ShortString& expected) {
  // A silent line costs one PollStep per pass, so with a CharDelay of 0 the wait gives up after
  // about 600 ms. Blank lines use up passes too.
  for (int pass = 0; pass < kWaitPasses; ++pass) {
    ShortString line;
    ReadModemResponse(line);
    if (Terminating()) return false;
    if (line == expected) return true;
    WaitForLine(PollStep());
  }
  return false;
}

bool InitModem() {
  if (!Modem) return false;
  const ModemRecord& m = *Modem;
  if (!m.InitString1.empty()) {
    SendModemString(m.InitString1.get());
    // Without the first OkResponse the second string is not sent.
    if (!WaitModemString(m.OkResponse.get())) return false;
  }
  if (m.InitString2.empty()) return true;
  PumpFor(100);
  SendModemString(m.InitString2.get());
  return WaitModemString(m.OkResponse.get());
}

bool ConnectIsErrorFree(const ShortString& connectLine) {
  if (!Modem || Modem->ErrorFreeTag.empty()) return false;
  const ShortString tag = Modem->ErrorFreeTag.get();
  if (UpCaseStr(connectLine).Pos(UpCaseStr(tag)) > 0) return true;
  // The fallback compares whole lines with regard to case, unlike the search above it.
  return WaitModemString(tag);
}

}  // namespace korvix
