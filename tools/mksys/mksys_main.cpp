// korvix-mksys: writes a complete starter system into a new directory.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "foundation/strings.h"
#include "platform/fs.h"
#include "tools/mksys/starter_system.h"

#ifndef KORVIX_DATA_DIR
// Used when --data is not given; the plain default is relative to the current directory. It has to
// be a string literal, because it is joined into the help text.
#define KORVIX_DATA_DIR "data"
#endif

namespace korvix::mksys {
namespace {

const char kHelp[] =
    "usage: korvix-mksys DIR --sysop-name NAME [--sysop-password PW] [--data DATADIR]\n"
    "       korvix-mksys DIR --update [--data DATADIR]\n"
    "\n"
    "Writes a complete starter system into DIR (created when missing; a DIR\n"
    "that already holds config.ra is left alone): config.ra, config.kor,\n"
    "modem.ra (no com port: local and telnet calls), telnet.kor, limits.ra,\n"
    "language.ra with English and english.ral, events.ra, sysinfo.bbs,\n"
    "timelog.bbs, empty area and group lists, and the user file with the sysop\n"
    "as user 0 (security 255).  The settings come from DATADIR/system/*.txt\n"
    "and the prompts from DATADIR/lang/ (default DATADIR: " KORVIX_DATA_DIR ").\n"
    "\n"
    "Without --sysop-password a password is made up and printed once; it is\n"
    "stored only as its check value.  A password has 4 to 15 characters.\n"
    "\n"
    "Every path of the system is stored on drive C:, which stands for DIR, so\n"
    "the directory can be moved or copied as a whole.  Run the node with\n"
    "KORVIX=DIR (the system directory, where config.ra is found) or with\n"
    "KORVIX_DRIVE_C=DIR; the node maps C:\\MSGBASE\\ to DIR/msgbase/ and so on.\n"
    "Node directories (-N-1) are made below DIR/nodes/.\n"
    "\n"
    "With --update DIR holds a system already: its language files, display\n"
    "texts, menus and questionnaires are made again from DATADIR (lang/,\n"
    "text/, menus/, qa/) into the paths its own config.ra and language.ra\n"
    "name, replacing the files of the same names (a node never sees one half\n"
    "written).  Users, logs, message and file bases, the settings and every\n"
    "file without a source in DATADIR (a menu of the sysop's own) stay as\n"
    "they are; so does the .ral of a language with no source in DATADIR/lang/.\n";

// Reading the bytes as unsigned makes those from 128 up fail the upper bound and not turn
// negative. An empty string passes, so callers check the length themselves.
bool IsPrintableAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c < 32 || c > 126) return false;
  return true;
}

std::string MakePassword() {
  // No letters that read alike (I/1, O/0); passwords compare upper-cased.
  static const char kChars[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::random_device rd;
  // Both bounds are included. The 24 letters and 8 digits plus the closing zero make sizeof 33, so
  // the last index is 31 and the zero is never picked.
  std::uniform_int_distribution<size_t> pick(0, sizeof(kChars) - 2);
  std::string pw;
  // Twelve characters lie within the 4 to 15 that main demands of a given password.
  for (int i = 0; i < 12; ++i) pw += kChars[pick(rd)];
  return pw;
}

// --update: the data sources of the system in Dir made again from DataDir,
// and what was written (or kept) listed for the sysop.
int UpdateSystem(const std::string& dir, const std::string& dataDir) {
  FsFileInfo info;
  // The presence of config.ra is what makes a directory a system, here and when main builds a new
  // one.
  if (FsStat(dir + "/config.ra", info) != 0) {
    std::fprintf(stderr,
                 "korvix-mksys: %s holds no system (no config.ra); make one with korvix-mksys %s --sysop-name NAME\n",
                 dir.c_str(), dir.c_str());
    return 1;
  }
  StarterSystem sys;
  sys.dir = dir;
  sys.dataDir = dataDir;
  // The result is kept and not acted on at once, so the files replaced before a failure are still
  // listed ahead of the error.
  bool ok = UpdateStarterSystem(sys);
  std::vector<std::string> names;
  // Cuts the system directory off for display: with dir "/srv/bbs", "/srv/bbs/menus/top.mnu"
  // becomes "menus/top.mnu". The slash is part of the comparison, so "/srv/bbs2/x" does not match.
  // A path configured elsewhere is shown in full.
  for (const std::string& host : sys.written)
    names.push_back(host.compare(0, dir.size() + 1, dir + "/") == 0 ? host.substr(dir.size() + 1) : host);
  std::sort(names.begin(), names.end());
  if (!names.empty()) {
    std::printf("Rewritten from %s:\n", dataDir.c_str());
    for (const std::string& n : names) std::printf("  %s\n", n.c_str());
  }
  for (const std::string& note : sys.notes) std::printf("  %s\n", note.c_str());
  if (!ok) {
    std::fprintf(stderr, "korvix-mksys: %s\n", sys.error.c_str());
    return 1;
  }
  std::printf("System %s is up to date; users, logs and bases are as they were.\n", dir.c_str());
  return 0;
}

// A null reason means that help was asked for: it goes to standard output with exit code 0. With a
// reason, both texts go to standard error and the code is 2.
int Usage(const char* why) {
  if (why) std::fprintf(stderr, "korvix-mksys: %s\n\n", why);
  std::fputs(kHelp, why ? stderr : stdout);
  return why ? 2 : 0;
}

}  // namespace
}  // namespace korvix::mksys

int main(int argc, char** argv) {
  using namespace korvix;
  using namespace korvix::mksys;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string dir, name, password, dataDir = KORVIX_DATA_DIR;
  bool havePassword = false, haveName = false, update = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the option's value and moves i past it, so the loop does not see
    // it again. It is taken whatever it looks like: after "--data", even "--update" is a value.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    if (a == "-h" || a == "--help" || a == "-?") return Usage(nullptr);
    if (a == "--sysop-name") {
      if (!value(name)) return Usage("--sysop-name needs a value");
      // Kept apart from the name itself, so that --update can refuse the option even when its
      // value is empty.
      haveName = true;
    } else if (a == "--update") {
      update = true;
    } else if (a == "--sysop-password") {
      if (!value(password)) return Usage("--sysop-password needs a value");
      havePassword = true;
    } else if (a == "--data") {
      if (!value(dataDir)) return Usage("--data needs a value");
    } else if (!a.empty() && a[0] == '-') {
      // The joined string is a temporary that lives until Usage has returned, so the pointer stays
      // valid.
      return Usage(("unknown option " + a).c_str());
    } else if (dir.empty()) {
      dir = a;
    } else {
      return Usage("only one system directory");
    }
  }
  if (dir.empty()) return Usage("no system directory given");
  // The directory is made absolute and then loses its closing slashes, since later paths are
  // formed as dir + "/" + name and UpdateSystem compares against that prefix. A lone "/" stays.
  if (dir[0] != '/') dir = FsCurrentDir() + "/" + dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Branches off before the name check, because an update takes no sysop name.
  if (update) {
    if (haveName || havePassword) return Usage("--update keeps the system's sysop: no --sysop-name or --sysop-password");
    return UpdateSystem(dir, dataDir);
  }
  // Trimmed before it is measured, so blanks around the name do not count and a name of blanks
  // alone is refused as missing.
  name = TrimBlanks(name).str();
  if (name.empty()) return Usage("--sysop-name is required");
  if (name.size() > 35 || !IsPrintableAscii(name)) return Usage("the sysop name must be 1 to 35 ASCII characters");
  // Blanks at the ends are refused here and not cut off as with the name, so the sysop is never
  // left with a password other than the one typed.
  if (havePassword && (password.size() < 4 || password.size() > 15 || !IsPrintableAscii(password) ||
                       TrimBlanks(password).str() != password))
    return Usage("the password must be 4 to 15 ASCII characters without blanks at either end");
  if (!havePassword) password = MakePassword();

  FsFileInfo info;
  // Checked before anything is created, so running the command twice cannot overwrite a system.
  if (FsStat(dir + "/config.ra", info) == 0) {
    std::fprintf(stderr,
                 "korvix-mksys: %s already holds a system (config.ra); nothing written (--update makes its menus,\n"
                 "display texts, language files and questionnaires again from the sources)\n",
                 dir.c_str());
    return 1;
  }
  // An existing directory without config.ra is used as it is.
  if (FsStat(dir, info) != 0 && FsMkdir(dir) != 0) {
    std::fprintf(stderr, "korvix-mksys: cannot create %s\n", dir.c_str());
    return 1;
  }

  StarterSystem sys;
  sys.dir = dir;
  sys.dataDir = dataDir;
  sys.sysopName = name;
  sys.sysopPassword = password;
  if (!BuildStarterSystem(sys)) {
    std::fprintf(stderr, "korvix-mksys: %s\n", sys.error.c_str());
    return 1;
  }
  std::printf("Starter system written to %s; run the node with KORVIX=%s\n", dir.c_str(), dir.c_str());
  // Printed only after the build has succeeded, and only when made up here; a password given on
  // the command line is not repeated.
  if (!havePassword) std::printf("Sysop password (shown only now): %s\n", password.c_str());
  return 0;
}
