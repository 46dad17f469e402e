// A scripted screen on the sysop's terminal, for the tests that run it under
// tmux: shows the ANSI/AVATAR bytes of a file through the emulator with two
// panel rows below, writes the cells it means to show, and logs every key
// it reads.
//
//   tty_demo --script FILE --log FILE --expect FILE [--clip FILE]
//            [--glyphs ROW] [--caller-tty]
//
// --glyphs puts the 256 characters straight into the virtual screen from
// row ROW on (four rows of 64), so the control range shows as glyphs.
// --caller-tty opens /dev/tty as if it were the caller's line, which must
// keep the program off it.
// The log gets "ready PID" once the screen is up, then one line per key:
// "char N", "ext N" (scan code) or "resize".  Keys that act: q ends the
// program normally, c copies the screen to the clipboard ("copied"), b
// beeps ("beeped"), u writes more text and shows it ("updated").
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
  int glyphRow = 0;
  bool callerTty = false;
  for (int i = 1; i < argc; ++i) {
    std::string opt = argv[i];
    if (opt == "--caller-tty") {
      callerTty = true;
      continue;
    }
    if (i + 1 >= argc) break;
    std::string val = argv[++i];
    if (opt == "--script") script = val;
    else if (opt == "--log") gLog = val;
    else if (opt == "--expect") gExpect = val;
    else if (opt == "--clip") clip = val;
    else if (opt == "--glyphs") glyphRow = std::atoi(val.c_str());
  }
  if (script.empty() || gLog.empty() || gExpect.empty()) {
    std::fprintf(stderr, "usage: tty_demo --script FILE --log FILE --expect FILE [--clip FILE]\n");
    return 2;
  }
  std::ifstream in(script, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  std::string why;
  int callerFd = callerTty ? open("/dev/tty", O_RDWR | O_CLOEXEC) : -1;
  auto backend = CreateConsoleBackend(ConsoleMode::kTerminal, callerFd, &why);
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
  if (glyphRow > 0)
    for (int c = 0; c < 256; ++c) {
      PutScreenChar(1 + c % 64, glyphRow + c / 64, static_cast<uint8_t>(c));
      PutScreenAttr(1 + c % 64, glyphRow + c / 64, 0x07);
    }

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
