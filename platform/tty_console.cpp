#include "platform/tty_console.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>
#undef lines
#undef columns

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/cp437.h"

namespace korvix {

namespace {

// ---- State the signal handlers need (async-signal-safe access only) ----

TtyConsole* gActive = nullptr;
volatile sig_atomic_t gTtyFd = -1;
volatile sig_atomic_t gRedraw = 0;
struct termios gShellModes;    // the terminal as we found it
volatile sig_atomic_t gResumed = 0;  // back from a stop: curses must take the terminal again
char gLeaveSeq[256];  // attributes off, cursor on, keypad off, main screen
size_t gLeaveLen = 0;

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
struct sigaction gOldFault[sizeof(kFaultSignals) / sizeof(int)];
struct sigaction gOldEnd[sizeof(kEndSignals) / sizeof(int)];
bool gEndInstalled[sizeof(kEndSignals) / sizeof(int)];
struct sigaction gOldTstp, gOldCont;
bool gHandlersInstalled = false;

void WriteAllRaw(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Puts the terminal into the state we found it in (async-signal-safe).
// SIGTTOU is held meanwhile: at a stop the shell may already have taken the
// terminal back, and the restore must not stop the process half-way.
void LeaveRaw() {
  int fd = gTtyFd;
  if (fd < 0) return;
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  if (gLeaveLen) WriteAllRaw(fd, gLeaveSeq, gLeaveLen);
  tcsetattr(fd, TCSADRAIN, &gShellModes);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// After a stop the main thread gives curses the terminal back (it sets its
// modes, screen, keypad and cursor again and redraws everything): signal
// handlers may not call curses.
void NoteResumed() {
  gResumed = 1;
  gRedraw = 1;
}

void CallOld(const struct sigaction& old, int sig, siginfo_t* info, void* ctx) {
  if (old.sa_flags & SA_SIGINFO) {
    if (old.sa_sigaction) old.sa_sigaction(sig, info, ctx);
  } else if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN && old.sa_handler) {
    old.sa_handler(sig);
  }
}

void OnFault(int sig, siginfo_t* info, void* ctx) {
  int saved = errno;
  LeaveRaw();
  gTtyFd = -1;
  for (size_t i = 0; i < sizeof(kFaultSignals) / sizeof(int); ++i) {
    if (kFaultSignals[i] != sig) continue;
    // Whoever handled the fault before us (the run-time error report) goes
    // on; with nobody, the default action ends the process.
    sigaction(sig, &gOldFault[i], nullptr);
    CallOld(gOldFault[i], sig, info, ctx);
    break;
  }
  errno = saved;
  // Returning re-runs the fault (or the abort) under the action now in place.
  if (sig == SIGABRT || (info && info->si_code <= 0)) raise(sig);
}

void OnEnd(int sig) {
  LeaveRaw();
  gTtyFd = -1;
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnStop(int) {
  int saved = errno;
  LeaveRaw();
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction mine;
  sigaction(SIGTSTP, &dfl, &mine);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);  // stops here until SIGCONT
  sigaction(SIGTSTP, &mine, nullptr);
  NoteResumed();
  errno = saved;
}

// Also after a SIGSTOP, which cannot be caught: whatever the shell did to
// the terminal meanwhile, the next redraw puts it right.
void OnCont(int) { NoteResumed(); }

void InstallHandlers() {
  if (gHandlersInstalled) return;
  struct sigaction sa = {};
  sigemptyset(&sa.sa_mask);
  sa.sa_sigaction = OnFault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  for (size_t i = 0; i < sizeof(kFaultSignals) / sizeof(int); ++i) sigaction(kFaultSignals[i], &sa, &gOldFault[i]);

  for (size_t i = 0; i < sizeof(kEndSignals) / sizeof(int); ++i) {
    struct sigaction cur;
    sigaction(kEndSignals[i], nullptr, &cur);
    gEndInstalled[i] = !(cur.sa_flags & SA_SIGINFO) && cur.sa_handler == SIG_DFL;
    if (!gEndInstalled[i]) continue;
    struct sigaction se = {};
    sigemptyset(&se.sa_mask);
    se.sa_handler = OnEnd;
    sigaction(kEndSignals[i], &se, &gOldEnd[i]);
  }

  struct sigaction st = {};
  sigemptyset(&st.sa_mask);
  st.sa_handler = OnStop;
  st.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &st, &gOldTstp);
  struct sigaction sc = {};
  sigemptyset(&sc.sa_mask);
  sc.sa_handler = OnCont;
  sc.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &sc, &gOldCont);
  gHandlersInstalled = true;
}

void RemoveHandlers() {
  if (!gHandlersInstalled) return;
  for (size_t i = 0; i < sizeof(kFaultSignals) / sizeof(int); ++i) sigaction(kFaultSignals[i], &gOldFault[i], nullptr);
  for (size_t i = 0; i < sizeof(kEndSignals) / sizeof(int); ++i)
    if (gEndInstalled[i]) sigaction(kEndSignals[i], &gOldEnd[i], nullptr);
  sigaction(SIGTSTP, &gOldTstp, nullptr);
  sigaction(SIGCONT, &gOldCont, nullptr);
  gHandlersInstalled = false;
}

void AtExitClose() {
  if (gActive) gActive->Close();
}

void AddCap(char* buf, size_t& len, size_t cap, const char* name) {
  char* s = tigetstr(name);
  if (!s || s == reinterpret_cast<char*>(-1)) return;
  size_t n = strlen(s);
  if (len + n >= cap) return;
  memcpy(buf + len, s, n);
  len += n;
}

bool HasCap(const char* name) {
  char* s = tigetstr(name);
  return s && s != reinterpret_cast<char*>(-1);
}

// PC colour number (blue 1, red 4) to the terminal's (red 1, blue 4).
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                  COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

uint8_t MapKeyCode(wint_t k) {
  switch (k) {
    case KEY_LEFT: return 0x4B;
    case KEY_UP: return 0x48;
    case KEY_RIGHT: return 0x4D;
    case KEY_DOWN: return 0x50;
    case KEY_HOME: return 0x47;
    case KEY_END: return 0x4F;
    case KEY_IC: return 0x52;
    case KEY_DC: return 0x53;
    case KEY_PPAGE: return 0x49;
    case KEY_NPAGE: return 0x51;
    case KEY_BTAB: return 0x0F;
    case KEY_A1: return 0x47;  // keypad home
    case KEY_C1: return 0x4F;  // keypad end
    case KEY_A3: return 0x49;
    case KEY_C3: return 0x51;
    default: break;
  }
  if (k >= static_cast<wint_t>(KEY_F(1)) && k <= static_cast<wint_t>(KEY_F(10)))
    return static_cast<uint8_t>(0x3B + (k - KEY_F(1)));
  if (k == static_cast<wint_t>(KEY_F(11))) return 0x85;
  if (k == static_cast<wint_t>(KEY_F(12))) return 0x86;
  if (k >= static_cast<wint_t>(KEY_F(13)) && k <= static_cast<wint_t>(KEY_F(22)))
    return static_cast<uint8_t>(0x54 + (k - KEY_F(13)));  // Shift-F1..F10
  return 0;
}

// PC scan codes of the letter and digit keys, for Alt combinations.
uint8_t AltScan(wint_t c) {
  static const char kRows[] = "qwertyuiop";
  static const char kRow2[] = "asdfghjkl";
  static const char kRow3[] = "zxcvbnm";
  if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
  for (int i = 0; kRows[i]; ++i)
    if (static_cast<wint_t>(kRows[i]) == c) return static_cast<uint8_t>(0x10 + i);
  for (int i = 0; kRow2[i]; ++i)
    if (static_cast<wint_t>(kRow2[i]) == c) return static_cast<uint8_t>(0x1E + i);
  for (int i = 0; kRow3[i]; ++i)
    if (static_cast<wint_t>(kRow3[i]) == c) return static_cast<uint8_t>(0x2C + i);
  if (c >= '1' && c <= '9') return static_cast<uint8_t>(0x78 + (c - '1'));
  if (c == '0') return 0x81;
  return 0;
}

bool LocaleIsUtf8() {
  const char* cs = nl_langinfo(CODESET);
  return cs && (strcmp(cs, "UTF-8") == 0 || strcmp(cs, "utf8") == 0);
}

}  // namespace

void RestoreTtyFromSignal() {
  LeaveRaw();
  gTtyFd = -1;
}

std::string Base64Encode(std::string_view bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                 static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i + 1 == bytes.size()) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::unique_ptr<TtyConsole> TtyConsole::Open(int callerFd, std::string* why) {
  if (gActive) {
    if (why) *why = "the sysop's terminal is already open";
    return nullptr;
  }
  std::unique_ptr<TtyConsole> tty(new TtyConsole());
  if (!tty->Start(callerFd, why)) return nullptr;
  return tty;
}

bool TtyConsole::Start(int callerFd, std::string* why) {
  auto fail = [&](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(std::string("no terminal (/dev/tty: ") + strerror(errno) + ")");
  struct stat mine, theirs;
  if (callerFd >= 0 && isatty(callerFd) && fstat(fd, &mine) == 0 && fstat(callerFd, &theirs) == 0 &&
      mine.st_rdev == theirs.st_rdev) {
    close(fd);
    return fail("the terminal is the caller's line");
  }
  const char* term = getenv("TERM");
  if (!term || !*term || strcmp(term, "dumb") == 0) {
    close(fd);
    return fail("TERM names no full-screen terminal");
  }
  if (tcgetattr(fd, &gShellModes) != 0) {
    close(fd);
    return fail(std::string("the terminal's modes cannot be read: ") + strerror(errno));
  }

  // The sysop's terminal always gets UTF-8, whatever the node's locale.
  if (!LocaleIsUtf8()) {
    if (!setlocale(LC_CTYPE, "") || !LocaleIsUtf8()) setlocale(LC_CTYPE, "C.UTF-8");
  }
  if (!LocaleIsUtf8()) {
    close(fd);
    return fail("no UTF-8 locale for the terminal");
  }

  int in = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int out = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  FILE* fin = in >= 0 ? fdopen(in, "r") : nullptr;
  FILE* fout = out >= 0 ? fdopen(out, "w") : nullptr;
  if (!fin || !fout) {
    if (fin) fclose(fin); else if (in >= 0) close(in);
    if (fout) fclose(fout); else if (out >= 0) close(out);
    close(fd);
    return fail("the terminal cannot be opened for curses");
  }

  fd_ = fd;
  gTtyFd = fd;
  gLeaveLen = 0;
  gResumed = 0;
  // Our handlers first, so curses leaves stop and end signals to us.
  InstallHandlers();

  // Undoes the above when curses cannot take the terminal.
  auto giveUp = [&](const std::string& text) {
    gTtyFd = -1;
    RemoveHandlers();
    fclose(fin);
    fclose(fout);
    close(fd);
    fd_ = -1;
    return fail(text);
  };
  SCREEN* scr = newterm(term, fout, fin);
  if (!scr) return giveUp(std::string("curses does not know the terminal \"") + term + "\"");
  set_term(scr);
  if (!HasCap("cup")) {
    endwin();
    delscreen(scr);
    return giveUp(std::string("the terminal \"") + term + "\" cannot place the cursor");
  }
  screen_ = scr;
  in_ = fin;
  out_ = fout;

  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  meta(stdscr, TRUE);
  set_escdelay(25);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  curs_set(0);
  cursorShown_ = 0;

  if (has_colors() && start_color() == OK) {
    if (COLORS >= 16 && COLOR_PAIRS >= 257) {
      colors16_ = true;
      for (int bg = 0; bg < 16; ++bg)
        for (int fg = 0; fg < 16; ++fg)
          init_pair(static_cast<short>(1 + fg + bg * 16), static_cast<short>(kPcToCurses[fg & 7] + (fg & 8)),
                    static_cast<short>(kPcToCurses[bg & 7] + (bg & 8)));
    } else if (COLORS >= 8 && COLOR_PAIRS >= 65) {
      colors8_ = true;
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 8; ++fg)
          init_pair(static_cast<short>(1 + fg + bg * 8), kPcToCurses[fg], kPcToCurses[bg]);
    }
  }

  // What the handlers send: out of the full-screen mode, and back in.
  AddCap(gLeaveSeq, gLeaveLen, sizeof gLeaveSeq, "sgr0");
  AddCap(gLeaveSeq, gLeaveLen, sizeof gLeaveSeq, "cnorm");
  AddCap(gLeaveSeq, gLeaveLen, sizeof gLeaveSeq, "rmkx");
  AddCap(gLeaveSeq, gLeaveLen, sizeof gLeaveSeq, "rmcup");
  erase();
  wnoutrefresh(stdscr);
  doupdate();

  static bool atexitDone = false;
  if (!atexitDone) {
    atexit(AtExitClose);
    atexitDone = true;
  }
  open_ = true;
  gActive = this;
  Invalidate();
  return true;
}

TtyConsole::~TtyConsole() { Close(); }

void TtyConsole::Close() {
  if (!open_) return;
  open_ = false;
  set_term(static_cast<SCREEN*>(screen_));
  endwin();
  delscreen(static_cast<SCREEN*>(screen_));
  screen_ = nullptr;
  // endwin puts back the modes curses saved; ours are the ones found at
  // the start, whatever happened in between.
  tcsetattr(fd_, TCSADRAIN, &gShellModes);
  gTtyFd = -1;
  RemoveHandlers();
  fclose(static_cast<FILE*>(in_));
  fclose(static_cast<FILE*>(out_));
  in_ = out_ = nullptr;
  close(fd_);
  fd_ = -1;
  if (gActive == this) gActive = nullptr;
}

int TtyConsole::Cols() const { return open_ ? COLS : 0; }
int TtyConsole::Rows() const { return open_ ? LINES : 0; }

void TtyConsole::Invalidate() {
  if (open_) erase();
  shadowCols_ = open_ ? COLS : 0;
  shadowRows_ = open_ ? LINES : 0;
  shadow_.assign(static_cast<size_t>(shadowCols_) * shadowRows_, 0);
  cursorShown_ = -1;
}

bool TtyConsole::TakeRedrawRequest() {
  if (!open_ || !gRedraw) return false;
  gRedraw = 0;
  if (gResumed) {
    // curses still thinks it owns the terminal: let it leave and come back
    // the ordinary way (the next update sets the program's modes, the
    // full screen, the keypad and the cursor again).
    gResumed = 0;
    endwin();
  }
  clearok(curscr, TRUE);
  Invalidate();
  return true;
}

bool TtyConsole::RedrawPending() const { return open_ && gRedraw; }

void TtyConsole::PutCell(int row, int col, uint8_t ch, uint8_t attr) {
  if (!open_ || row < 0 || col < 0 || row >= shadowRows_ || col >= shadowCols_) return;
  uint16_t key = static_cast<uint16_t>((ch << 8 | attr) + 1);
  uint16_t& seen = shadow_[static_cast<size_t>(row) * shadowCols_ + col];
  if (seen == key) return;
  seen = key;
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x0F;  // a set blink bit shows as a bright background
  attr_t a = A_NORMAL;
  short pair = 0;
  if (colors16_) {
    pair = static_cast<short>(1 + fg + bg * 16);
  } else if (colors8_) {
    pair = static_cast<short>(1 + (fg & 7) + (bg & 7) * 8);
    if (fg & 8) a |= A_BOLD;
  } else {
    if (fg & 8) a |= A_BOLD;
    if (bg && !fg) a |= A_REVERSE;
  }
  wchar_t wc[2] = {static_cast<wchar_t>(Cp437ToUnicode(ch)), 0};
  cchar_t cc;
  setcchar(&cc, wc, a, pair, nullptr);
  mvadd_wch(row, col, &cc);
}

void TtyConsole::SetCursor(int row, int col, bool visible) {
  wantCursor_ = visible;
  wantRow_ = row;
  wantCol_ = col;
}

void TtyConsole::Update() {
  if (!open_) return;
  bool show = wantCursor_ && wantRow_ >= 0 && wantCol_ >= 0 && wantRow_ < LINES && wantCol_ < COLS;
  if (show) move(wantRow_, wantCol_);
  if (cursorShown_ != (show ? 1 : 0)) {
    curs_set(show ? 1 : 0);
    cursorShown_ = show ? 1 : 0;
  }
  wnoutrefresh(stdscr);
  doupdate();
}

bool TtyConsole::ReadKey(TtyKey& key) {
  if (!open_) return false;
  for (;;) {
    wint_t wc = 0;
    int r = wget_wch(stdscr, &wc);
    if (r == ERR) return false;
    if (r == KEY_CODE_YES) {
      if (wc == KEY_RESIZE) {
        gRedraw = 1;
        key = {TtyKey::kResize, 0};
        return true;
      }
      if (wc == KEY_BACKSPACE) {
        key = {TtyKey::kChar, 8};
        return true;
      }
      if (wc == KEY_ENTER) {
        key = {TtyKey::kChar, 13};
        return true;
      }
      uint8_t code = MapKeyCode(wc);
      if (!code) continue;  // a key the node has no use for
      key = {TtyKey::kExtended, code};
      return true;
    }
    if (wc == 27) {
      // Escape and a letter or digit at once: the terminal's form of Alt.
      wint_t next = 0;
      int r2 = wget_wch(stdscr, &next);
      if (r2 == OK) {
        uint8_t alt = AltScan(next);
        if (alt) {
          key = {TtyKey::kExtended, alt};
          return true;
        }
        unget_wch(static_cast<wchar_t>(next));
      } else if (r2 == KEY_CODE_YES) {
        ungetch(static_cast<int>(next));
      }
      key = {TtyKey::kChar, 27};
      return true;
    }
    if (wc == 127) {  // the backspace key of most terminals
      key = {TtyKey::kChar, 8};
      return true;
    }
    uint8_t ch;
    if (!UnicodeToCp437(static_cast<char32_t>(wc), ch)) continue;
    key = {TtyKey::kChar, ch};
    return true;
  }
}

void TtyConsole::WaitForInput(int ms) {
  if (!open_) return;
  struct pollfd p = {fd_, POLLIN, 0};
  poll(&p, 1, ms);
}

void TtyConsole::Beep() {
  if (open_) beep();
}

void TtyConsole::SendClipboard(std::string_view utf8) {
  if (!open_) return;
  fflush(static_cast<FILE*>(out_));
  std::string seq = "\033]52;c;" + Base64Encode(utf8) + "\033\\";
  WriteAllRaw(fd_, seq.data(), seq.size());
}

}  // namespace korvix
