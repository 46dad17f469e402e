// A scripted screen on the sysop's terminal, for the tests that run it under
// tmux: shows the ANSI/AVATAR bytes of a file through the emulator with two
// panel rows below, writes the cells it means to show, and logs every key
// it reads.
//
//   tty_demo --script FILE --log FILE --expect FILE --clip FILE
//
// The log gets "ready PID" once the screen is up, then one line per key:
// "char N", "ext N" (scan code) or "resize".  Keys that act: q ends the
// program normally, c copies the screen to the clipboard ("copied"), b
// beeps ("beeped"), u writes more text and shows it ("updated").
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/session_state.h"
#include "terminal/console.h"
#include "terminal/emulator.h"
#include "terminal/screen.h"

using namespace korvix;

namespace {

std::string gLog, gExpect;

void Log(const std::string& line) {
  if (FILE* f = std::fopen(gLog.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

void WriteExpected() {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 25 * 80 * 2; ++i) {
    out += kDigits[ScreenBuffer[i] >> 4];
    out += kDigits[ScreenBuffer[i] & 15];
  }
  out += '\n';
  TColorConsole& con = LocalConsole();
  for (int y = 1; y <= con.PanelRows(); ++y)
    for (int x = 1; x <= con.PanelCols(); ++x) {
      ConsoleCell c = con.PanelCell(x, y);
      out += kDigits[c.Ch >> 4];
      out += kDigits[c.Ch & 15];
      out += kDigits[c.Attr >> 4];
      out += kDigits[c.Attr & 15];
    }
  out += '\n';
  std::string tmp = gExpect + ".tmp";
  if (FILE* f = std::fopen(tmp.c_str(), "w")) {
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
    std::rename(tmp.c_str(), gExpect.c_str());
  }
}

void Show() {
  RefreshScreen(true);
  LocalConsole().MoveCursorTo(EmuCursorX(), EmuCursorY());
  LocalConsole().Present();
}

}  // namespace

int main(int argc, char** argv) {
  std::string script, clip;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    if (opt == "--script") script = argv[i + 1];
    else if (opt == "--log") gLog = argv[i + 1];
    else if (opt == "--expect") gExpect = argv[i + 1];
    else if (opt == "--clip") clip = argv[i + 1];
  }
  if (script.empty() || gLog.empty() || gExpect.empty()) {
    std::fprintf(stderr, "usage: tty_demo --script FILE --log FILE --expect FILE [--clip FILE]\n");
    return 2;
  }
  std::ifstream in(script, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  std::string why;
  auto backend = CreateConsoleBackend(ConsoleMode::kTerminal, -1, &why);
  if (!backend) {
    Log("no-terminal " + why);
    return 3;
  }
  TColorConsole& con = LocalConsole();
  con.SetBackend(std::move(backend));
  if (!clip.empty()) con.ClipboardFile = clip;

  ResetSessionGlobals();
  AnsiOn = true;
  AvatarOn = true;
  InitScreen();
  ResetEmulator();
  EmulateString(bytes);

  con.SetPanelSize(80, 2);
  con.PanelWrite(1, 1, 0x1F, " Status: node 1 \xB3 caller test \xB3 \x01 \x02 \x0D \xDB\xB2\xB1\xB0 ");
  con.PanelWrite(1, 2, 0x70, " Alt-C Chat  Alt-H Hangup  F1 Help \x18\x19\x1A\x1B ");
  con.KeyFilter = [](const ConsoleKey& k) {
    if (k.kind == ConsoleKey::kChar) Log("char " + std::to_string(k.code));
    else if (k.kind == ConsoleKey::kExtended) Log("ext " + std::to_string(k.code));
    else Log("resize");
    return false;
  };
  Show();
  WriteExpected();
  Log("ready " + std::to_string(getpid()));

  for (;;) {
    uint8_t k = con.ReadKey();
    if (k == 0) {
      con.ReadKey();
      continue;
    }
    if (k == 'q') break;
    if (k == 'c') {
      con.CopyToClipboard();
      Log("copied");
    } else if (k == 'b') {
      con.MessageBeep();
      Log("beeped");
    } else if (k == 'u') {
      EmulateString("\x1b[25;1H\x1b[1;33;44mUpdated \xB2\xB2 line\x1b[0m");
      Show();
      WriteExpected();
      Log("updated");
    }
  }
  Log("bye");
  return 0;
}
