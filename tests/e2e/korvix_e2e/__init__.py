"""Shared harness for Korvix's whole-program tests (tests/e2e/*_test.py).

Every test file in tests/e2e/ whose name ends in _test.py is run by CTest
with /usr/bin/python3 (KORVIX_BUILD and KORVIX_SOURCE in the environment);
it imports this package, which sits next to it:

    import unittest
    from korvix_e2e import E2ETestCase, main

    class WholeCallTest(E2ETestCase):
        def test_new_caller(self):
            bbs = self.make_system()                 # korvix-mksys in a temp dir
            front = bbs.telnet_front_end()           # socat on 127.0.0.1:<free port>
            caller = front.call()                    # inetutils telnet in a pty
            caller.wait_for("Please enter your full name")
            caller.type("Jane Caller\\r")
            ...
            caller.hangup()                          # the caller drops the line
            self.assertEqual(front.wait_exits(1), [0])   # exit codes of the nodes
            user = bbs.records("users")[1]           # a dict, field by field
            self.assertEqual(user["Name"], "Jane Caller")
            self.assertIn("Jane Caller on-line", bbs.log_text())

    if __name__ == "__main__":
        main()

The modules (a test imports from the package; a new helper goes into the
module of its kind, and into __all__ below when tests use it):

- common: the paths of the build and the sources (BUILD, SOURCE, KORVIX,
  MKSYS, RECDUMP), TIMEOUT, wait_until, pstr, free_port, listening and the
  /proc readings.
- layouts: the record layouts of the data files, typed in from the file
  descriptions; tests/foundation/records_test.py checks them against
  korvix-recdump.
- records: data files read back (read_records) and written (pack_record,
  write_records) field by field, name_key, the system log's LogLine.
- processes: System (a scratch system and the nodes run in it), FrontEnd
  (the socat telnet front end), one_call_listener.
- callers: Caller (telnet under a pty), RawCaller (a plain socket), Tmux
  (the sysop's terminal UI).
- monitor: MonitorClient, a remote-monitor client written from the frame
  table (the screen, cursor, status lines and beeps a node sends it).
- orphans: become_subreaper, reap_orphan and child_pids, for nodes whose
  front end died (the test process takes them in and reads their exit
  codes).
- modem: ScriptedModem, a modem on a pty whose telephone line is a TCP
  port (it rings while a caller is connected, answers ATA with a CONNECT
  line, then passes bytes both ways).
- flows: what a caller goes through on the starter system: register,
  answer_newuser, logon, welcome, mail_check, menu_screen, walk.
- peers: the servers the network clients call, each ended by its pid:
  IrcServer (ngircd, with or without a message of the day), IrcBot (a
  plain socket on it that sends lines and expects lines), TelnetHost
  (inetutils telnetd behind socat for one call, running a script),
  FtpServer (pyftpdlib serving a directory).
- hostile: flood (random bytes on a RawCaller while its output is read
  away), sanitizer_reports (sanitizer and crash lines in a FrontEnd's
  log), PathWatch (names under directories outside a system, compared
  later), count_reports (the answers a caller's screen gives to requests).
- testcase: E2ETestCase (systems, callers and tmux servers that the test's
  cleanups end) and main.
- day: a day on the BBS, `run_day(test, callers, rounds, seconds, seed)`
  and `check_day(test, day)` (imported as korvix_e2e.day; day_test.py and
  bench/bench_day.py run it).

What is here:

- `System` (make one with `E2ETestCase.make_system`): a scratch system made
  by korvix-mksys (sysop "Sysop Test", password "secret1" unless given;
  `data_files={"menus/top.mnu.txt": "item ..."}` adds to the starter
  sources for this system only).  `path()`, `env()` (the environment a
  node runs in: KORVIX, TZ=UTC, headless), `run()`/`start()` a headless
  node with given options, `user(name)` (its users.bbs record),
  `log_text()`/`log_lines()` (the system log, parsed into `LogLine`s),
  `records(kind, path=None)` (a data file read back field by field; the
  layouts are the record tests' own, tests/foundation/records_test.py, plus
  useron.bbs here), `name_key(text)` (the stored form of a password),
  `user_bytes(i)` (record i of users.bbs as stored), `write_exitinfo(**fields)`
  (an exitinfo.bbs for a node started with -R: the sysop logged on).
- `pack_record(kind, fields, base=None)` and `write_records(path, kind,
  records, append=False)`: records a test writes itself, by the field names
  read_records gives (a file area's catalogue is "fdbhdr" and "fdbidx").
- `one_call_listener(cwd, env, node_args, user=None, program=None)`: socat
  for one call, no fork (as another user with user=, for a test run as
  root; program stands in for the node); returns (proc, port).
- `FrontEnd.register_user(name, password, **register_args)`: a new caller
  registers and logs off at once.
- `FrontEnd` (`System.telnet_front_end()`): socat listening on 127.0.0.1,
  handing every connection to a new node `korvix -XT -H0 -N-1 -B65529`
  (plus extra options) with no terminal; `wrapper=("strace", ...)` runs
  every node under another program.  `call()` connects a caller,
  `raw_call()` a plain socket caller; `node_pids()`, `exits` (pid -> exit
  code; a node killed by signal n gives -n), `wait_exits(n)`.
- `Caller`: the inetutils telnet client under a pexpect pty, its output fed
  into a pyte screen of 80x25 that answers the cursor-position probe as a
  real ANSI terminal does (answer_dsr=False makes it a dumb terminal).
  `wait_for(text_or_regex)`, `wait_gone()`, `settle(seconds)`, `text()`,
  `row()`, `transcript` (every byte received), `type()`,
  `key("enter"|"bs"|"del"|"esc"|"up"...)`, `send_raw(bytes)` (typed into the
  client's terminal: the client turns CR into CR NUL, or into CR LF after
  `telnet_command("toggle crlf")`), `telnet_command()` (a command at the
  client's "telnet>" prompt, e.g. "send will naws"), `hangup()` (the caller
  drops the line), `wait_closed()` (the node closed the connection),
  `hand_terminal_to(argv, cwd)` (runs a program such as sz or rz in the
  client's terminal once it is in character mode, and waits for it);
  `telnet_args` gives the client's options ("-8" by default).
- `RawCaller`: the same screen over a plain socket, for bytes no telnet
  client sends on its own (a subnegotiation nobody asked for, a bare CR);
  `send_raw()` sends exactly the bytes given.  It answers no option.
- `Tmux` (`E2ETestCase.make_tmux(system)`): the sysop's terminal UI in tmux
  on a private server (-L): `start(argv, env, cwd)`, `capture()`,
  `send_keys()`, `type()`, `wait_for()`, `wait_gone()`, `wait_exit()` (exit
  code and the `stty -a` taken after the program ended, to check that the
  terminal was restored).
- `register(caller, name, password, ...)` (the starter system's new-user
  questions, its NEWUSER questionnaire, `answer_newuser()`, and the welcome
  screen, `welcome()`: it waits for Enter, then the personal-mail check,
  `mail_check()`: Enter at "no new mail", N at the list of mail waiting)
  and `logon(caller, name, password)` (with the welcome and the mail
  check); both leave the caller at the main menu;
  `log_off(caller)` (G at the main menu, until the node closes the line).
  `menu_screen(caller, key, shows, answer=None)`: a screen of the main
  menu, up to its press-Enter prompt (its text is returned);
  `walk(caller)`: settings, version, usage, goodbye.
- `MonitorClient` (`E2ETestCase.make_monitor(port, password)`): connects,
  waits for the greeting and gives the password; `pump()`, `rows()` (the
  screen as text), `wait_for(text)`, `wait_frame(type)`, `cursor`,
  `status` (page, line 1, line 2), `beeps`, `key(text)`, `sysop_key(letter)`,
  `page(n)`, `redraw()`.
- `ScriptedModem` (`E2ETestCase.make_modem(connect=..., replies=...)`):
  `device` (the pty the node opens as COM1: KORVIX_COM1), `port` (where a
  caller dials in), `commands` and `count(command)` (what the node sent),
  `replies` (command -> answer line, None for none).
- `System.set_record(kind, index=0, **fields)`: changes fields of one
  record of a data file (modem.ra, config.kor, ...) and keeps the rest.
- `E2ETestCase.make_window_call(system, options="")`: the sysop's window
  in tmux with one node taking one telnet call (options added to its
  command line), and the caller on it: (window, caller).
- `E2ETestCase.make_caller(port)` for a caller on any port;
  `free_port()`, `listening(port)`; `proc_cpu_seconds(pid)`,
  `proc_rss_kb(pid)` (a running node's CPU and memory).
- `split_telnet(bytes)`: telnet commands taken out of a byte stream (the
  data, the rest of a command not yet whole, the commands).
- `wait_until(pred, timeout, what)`; `TIMEOUT` (seconds, scaled by
  KORVIX_E2E_SLOW for slow machines); `pstr(text, capacity)` (a record's
  string field, for records a test writes itself).

- Message bases: `msgbase(*args, text=b"")` runs korvix-msgbase (post,
  list, dump); `jam_name_crc(bytes)` is the JAM name CRC; `ofd_lock(fd, start,
  length)` takes a lock as another node would; `MSGBASE_DRIVER` is tests/messaging/msgbase_driver (posts,
  locks, deletes as a process of its own); `E2ETestCase.make_jamnntpd(groups,
  users)` starts `JamNntpd`, the JAM peer, on 127.0.0.1 (groups: [(name,
  base path)], "!" netmail, "$" local), and its `connect()` gives an `Nntp`
  client (`cmd`, `multi`, `login`, `post`).

- starter: `walk_starter_menus(keys, password, irc=..., telnet_host=...)`
  takes every item of every starter menu from the main menu and back
  (`CallerKeys(caller)` or `WindowKeys(tmux)`), failing on a screen that
  says something failed or is not there.

Waits poll the real processes in short steps; nothing here sleeps to make
time pass inside a node.  Every process the harness starts is ended by its
own pid when the test's cleanups run.
"""
from .common import *  # noqa: F401,F403
from .common import __all__ as _common_all
from .records import *  # noqa: F401,F403
from .processes import *  # noqa: F401,F403
from .callers import *  # noqa: F401,F403
from .flows import *  # noqa: F401,F403
from .peers import *  # noqa: F401,F403
from .testcase import *  # noqa: F401,F403
from .msgbase import *  # noqa: F401,F403
from .monitor import *  # noqa: F401,F403
from .modem import *  # noqa: F401,F403
from .starter import *  # noqa: F401,F403
from .hostile import *  # noqa: F401,F403
from .orphans import *  # noqa: F401,F403
from . import common, records, processes, callers, flows, peers, testcase, msgbase, monitor, modem, orphans  # noqa: F401
from . import starter, hostile  # noqa: F401

__all__ = ["BUILD", "SOURCE", "KORVIX", "MKSYS", "RECDUMP", "TIMEOUT", "E2ETestCase", "System", "FrontEnd",
           "Caller", "RawCaller", "Tmux", "LogLine", "wait_until", "main", "read_records", "pack_record",
           "write_records", "name_key", "register", "answer_newuser", "logon", "welcome", "menu_screen", "walk", "log_off",
           "proc_cpu_seconds", "proc_rss_kb", "listening", "free_port", "pstr", "one_call_listener",
           "IrcServer", "IrcBot", "TelnetHost", "FtpServer", "MSGBASE", "MSGBASE_DRIVER", "JAMNNTPD", "msgbase", "jam_name_crc",
           "ofd_lock", "JamNntpd", "Nntp", "MonitorClient", "ScriptedModem", "split_telnet",
           "CallerKeys", "WindowKeys", "walk_starter_menus",
           "flood", "sanitizer_reports", "PathWatch", "count_reports",
           "become_subreaper", "reap_orphan", "child_pids", "CDROM_AREA"]
