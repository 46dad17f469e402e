/*
 * Runs one outgoing telnet session for the caller. RunTelnetClient finds the host and port,
 * connects, and then loops: keys to the host, host text to the caller, a check of connection and
 * call, and a short wait. The client lives in one static object, so FreeTelnetClient can release
 * it from ClientExitHook as well as from the normal returns.
 */
#include "session/telnet_client_command.h"

#include <memory>
#include <string>

#include "comms/telnet_client.h"
#include "foundation/colorcodes.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "platform/clock.h"
#include "platform/poll.h"
#include "session/caller_output.h"
#include "session/sessioncheck.h"
#include "terminal/config_texts.h"
#include "terminal/input.h"
#include "terminal/lineinput.h"
#include "terminal/output.h"

namespace korvix {

ShortString TelnetHost = "127.0.0.1";
uint16_t TelnetPort = 23;

namespace {

struct TelnetSession {
  std::unique_ptr<tTelnetclient> client;
  void (*previousHook)() = nullptr;
};

TelnetSession& Session() {
  static TelnetSession s;
  return s;
}

// Writes what the host sent, as it stands, in pieces a short string holds.
void ShowHostText(const std::string& s) {
  // A short string holds 255 characters, so 600 bytes go out as 255, 255 and 90.
  for (size_t i = 0; i < s.size(); i += 255)
    InOutObj->Write(ShortString(std::string_view(s).substr(i, 255)), Trust::Literal, false, CharSet());
}

// Waits up to ms for a key of the caller; true when one came.
bool KeyWithin(uint32_t ms) {
  const uint64_t end = GetClock().MonotonicMs() + ms;
  for (;;) {
    if (InputObj->KeyPressed()) return true;
    uint64_t now = GetClock().MonotonicMs();
    if (now >= end) return false;
    // Sleeps at most 10 ms at a time and never past the end: with 4 ms left it waits 4.
    WaitForInput(static_cast<uint32_t>(end - now < 10 ? end - now : 10));
  }
}

}  // namespace

// Each return of RunTelnetClient after the hook is set passes through here, so the saved hook is
// put back on failure too.
void FreeTelnetClient() {
  TelnetSession& s = Session();
  if (s.client) s.client->Disconnect();
  s.client.reset();
  ClientExitHook = s.previousHook;
  s.previousHook = nullptr;
}

void RunTelnetClient(const ShortString& options) {
  TelnetSession& s = Session();
  // Only one earlier hook can be kept, so a session must not be started inside another: the second
  // save would overwrite it.
  s.previousHook = ClientExitHook;
  ClientExitHook = FreeTelnetClient;
  ShortString opts = options;
  TelnetHost = GetOptionValue("/SERVER=", opts, true);
  NewLine();
  NewLine();
  s.client = std::make_unique<tTelnetclient>();
  if (TelnetHost.empty()) {
    ShortString prompt = Prompt(676);
    Sys(ShortString("`A3:") + prompt);
    // The input field gets what the prompt leaves of 78 columns, but at least 10: a prompt of 20
    // visible characters leaves 58, one of 70 gives 10.
    int width = 78 - static_cast<int>(VisibleLength(prompt));
    InputString(TelnetHost, 255, static_cast<uint8_t>(width < 10 ? 10 : width), false, false, false, false,
                PrintableChars());
    NewLine();
    TelnetHost = TrimBlanks(TelnetHost);
  }
  // "host:2323" has its colon at 5, so the port is read from position 6 and the first 4 characters
  // stay as the host. With ":23" the host becomes empty and the test below ends the session.
  if (int colon = TelnetHost.Pos(':'); colon > 0) {
    TelnetPort = static_cast<uint16_t>(StrToNum(TelnetHost.Copy(colon + 1, 255)));
    TelnetHost = TelnetHost.Copy(1, colon - 1);
  }
  if (TelnetHost.empty()) {
    FreeTelnetClient();
    return;
  }
  SysFill(Prompt(674), {TelnetHost});
  NewLine();
  FlushOutBlock();
  WriteSysLog('>', "Telnet to " + TelnetHost + ", port " + NumToStr(TelnetPort));
  ShortString error;
  if (!s.client->ConnectToServer(TelnetHost, TelnetPort, error)) {
    WriteSysLog('!', "TELNET-CLIENT: " + error);
    Sys("`A12:");
    SysFill(Prompt(673), {TelnetHost});
    InputObj->PressEnter(false, true);
    FreeTelnetClient();
    return;
  }
  FlushOutBlock();
  tTelnetclient& c = *s.client;
  c.SendDo(telnet::kEcho);  // the host echoes what the caller types
  bool escaped = false;
  std::string text;
  for (;;) {
    uint8_t key = 0;
    while (InputObj->TryReadKey(key)) {
      std::string out(1, static_cast<char>(key));
      if (key == 27) {
        // An Esc alone ends the session; one that starts a sequence (a
        // cursor key) goes to the host with what follows.
        FlushOutBlock();
        if (!KeyWithin(kTelnetEscAloneMs)) {
          // The host receives the lone Esc as well, before the session closes.
          c.SendText(out);
          escaped = true;
          break;
        }
      }
      c.SendText(out);
    }
    if (escaped) break;
    if (c.ReceiveText(text, false)) {
      InOutObj->SetLineCount(1);  // no page pause inside the host's screens
      ShowHostText(text);
    }
    FlushOutBlock();
    if (!c.ConnectionAlive() || !CheckSession()) break;
    PollItem item{c.Socket, kPollIn, 0};
    // Waits up to 10 ms for the host; if nothing came, the caller's side is looked at without a
    // further wait.
    if (PollFdsTimed(&item, 1, 10) == 0) WaitForInput(0);
  }
  // Shown only when the connection was lost, not after Esc or the end of the call.
  if (!escaped && !SessionEnded && !c.ConnectionAlive()) {
    Sys("`A12:`X1:`E:");
    SysFill(Prompt(681), {TelnetHost});
    InputObj->PressEnter(false, true);
  }
  FreeTelnetClient();
}

}  // namespace korvix
