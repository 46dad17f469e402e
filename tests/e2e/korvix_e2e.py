"""Shared harness for Korvix's whole-program tests (tests/e2e/*_test.py).

Every test file in tests/e2e/ whose name ends in _test.py is run by CTest
with /usr/bin/python3 (KORVIX_BUILD and KORVIX_SOURCE in the environment);
it imports this module, which sits next to it:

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
  useron.bbs here), `name_key(text)` (the stored form of a password).
- `one_call_listener(cwd, env, node_args)`: socat for one call, no fork;
  returns (proc, port).
- `FrontEnd.register_user(name, password, **register_args)`: a new caller
  registers and logs off at once.
- `FrontEnd` (`System.telnet_front_end()`): socat listening on 127.0.0.1,
  handing every connection to a new node `korvix -XT -H0 -N-1 -B65529`
  (plus extra options) with no terminal.  `call()` connects a caller,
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
  drops the line), `wait_closed()` (the node closed the connection).
- `RawCaller`: the same screen over a plain socket, for bytes no telnet
  client sends on its own (a subnegotiation nobody asked for, a bare CR);
  `send_raw()` sends exactly the bytes given.  It answers no option.
- `Tmux` (`E2ETestCase.make_tmux(system)`): the sysop's terminal UI in tmux
  on a private server (-L): `start(argv, env, cwd)`, `capture()`,
  `send_keys()`, `type()`, `wait_for()`, `wait_gone()`, `wait_exit()` (exit
  code and the `stty -a` taken after the program ended, to check that the
  terminal was restored).
- `register(caller, name, password, ...)` (the starter system's new-user
  questions and its NEWUSER questionnaire, `answer_newuser()`) and
  `logon(caller, name, password)`.
- `E2ETestCase.make_caller(port)` for a caller on any port;
  `free_port()`, `listening(port)`; `proc_cpu_seconds(pid)`,
  `proc_rss_kb(pid)` (a running node's CPU and memory).
- `wait_until(pred, timeout, what)`; `TIMEOUT` (seconds, scaled by
  KORVIX_E2E_SLOW for slow machines); `pstr(text, capacity)` (a record's
  string field, for records a test writes itself).

Waits poll the real processes in short steps; nothing here sleeps to make
time pass inside a node.  Every process the harness starts is ended by its
own pid when the test's cleanups run.
"""
import collections
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

import pexpect
import pyte

__all__ = ["BUILD", "SOURCE", "KORVIX", "MKSYS", "RECDUMP", "TIMEOUT", "E2ETestCase", "System", "FrontEnd",
           "Caller", "RawCaller", "Tmux", "LogLine", "wait_until", "main", "read_records", "name_key", "register",
           "answer_newuser", "logon", "proc_cpu_seconds", "proc_rss_kb", "listening", "free_port", "pstr",
           "one_call_listener"]

BUILD = os.environ.get("KORVIX_BUILD", "")
SOURCE = os.environ.get("KORVIX_SOURCE", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
KORVIX = os.path.join(BUILD, "app", "korvix")
MKSYS = os.path.join(BUILD, "tools", "mksys", "korvix-mksys")
RECDUMP = os.path.join(BUILD, "tools", "mksys", "korvix-recdump")
TIMEOUT = 20 * float(os.environ.get("KORVIX_E2E_SLOW", "1"))
SYSOP_NAME = "Sysop Test"
SYSOP_PASSWORD = "secret1"

sys.path.insert(0, os.path.join(SOURCE, "tests", "foundation"))
import records_test as _layouts  # noqa: E402  (the one definition of the record layouts)


def wait_until(pred, timeout=None, what="condition", interval=0.02):
    """Polls pred() until it returns a true value, which is returned."""
    end = time.monotonic() + (TIMEOUT if timeout is None else timeout)
    while True:
        v = pred()
        if v:
            return v
        if time.monotonic() >= end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(interval)


def pstr(text, capacity):
    """A string field as the records store it: a length byte, the CP437
    text cut to capacity, zeros up to capacity."""
    raw = text.encode("cp437")[:capacity]
    return bytes([len(raw)]) + raw + b"\0" * (capacity - len(raw))


def _free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def listening(port, host="127.0.0.1"):
    """Whether something listens on host:port (from /proc/net/tcp)."""
    want = "%s:%04X" % ("".join("%02X" % int(b) for b in reversed(host.split("."))), port)
    with open("/proc/net/tcp") as f:
        return any(cols[1] == want and cols[3] == "0A" for cols in (line.split() for line in f.readlines()[1:]))


def free_port():
    return _free_port()


def _kill(pid, sig=signal.SIGKILL):
    try:
        os.kill(pid, sig)
    except ProcessLookupError:
        pass


def proc_cpu_seconds(pid):
    """User plus system CPU time of a running process, from /proc/<pid>/stat."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def proc_rss_kb(pid):
    """Resident set of a running process in KB, from /proc/<pid>/status."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


# ---- records ----

# useron.bbs: one 214-byte record per line (not in the record tool's types).
USERON = [
    (0, "Name", "s35"), (36, "Handle", "s35"), (72, "Line", "u8"), (73, "Baud", "u16"),
    (75, "City", "s25"), (101, "Status", "u8"), (102, "Attribute", "u8"), (103, "StatusText", "s10"),
    (204, "NoCalls", "u16"), (206, "NodeNumber", "s32"), (210, "LastUpdate", "u32"),
]
_TYPES = {name: (size, layout) for name, size, layout in _layouts.TYPES}
_TYPES["useron"] = (214, USERON)

# Where the starter system keeps each file (paths relative to the system).
RECORD_FILES = {
    "users": "msgbase/users.bbs", "usersidx": "msgbase/usersidx.bbs", "lastread": "msgbase/lastread.bbs",
    "sysinfo": "sysinfo.bbs", "timelog": "timelog.bbs", "lastcall": "lastcall.bbs", "useron": "useron.bbs",
    "config": "config.ra", "koconfig": "config.kor", "modem": "modem.ra", "telnet": "telnet.kor",
    "limits": "limits.ra", "language": "language.ra", "events": "events.ra", "messages": "messages.ra",
    "files": "files.ra", "protocol": "protocol.ra", "exitinfo": "exitinfo.bbs",
}


def _decode(kind, raw, off):
    import struct
    if kind in ("u8", "bool"):
        return raw[off]
    if kind == "u16":
        return struct.unpack_from("<H", raw, off)[0]
    if kind == "s16":
        return struct.unpack_from("<h", raw, off)[0]
    if kind == "s32":
        return struct.unpack_from("<i", raw, off)[0]
    if kind == "u32":
        return struct.unpack_from("<I", raw, off)[0]
    if kind == "pw":
        return raw[off + 1:off + 1 + raw[off]].decode("cp437")
    if kind[0] == "s":
        n = min(raw[off], int(kind[1:]))
        return raw[off + 1:off + 1 + n].decode("cp437")
    return bytes(raw[off:off + int(kind[1:])])


def read_records(path, kind):
    """The records of a data file as dicts of field name -> value: numbers as
    ints, strings as str (CP437), byte runs as bytes.  Arrays and nested
    records are named as the record tool lists them ("Address[0].Zone").
    A file that ends inside a record raises AssertionError (a torn record)."""
    size, layout = _TYPES[kind]
    with open(path, "rb") as f:
        data = f.read()
    if len(data) % size:
        raise AssertionError("%s: %d bytes after the last whole %s record" % (path, len(data) % size, kind))
    fields = list(_layouts.flatten(layout))
    out = []
    for i in range(len(data) // size):
        raw = data[i * size:(i + 1) * size]
        out.append({name: _decode(k, raw, off) for off, name, k in fields})
    return out


_CP437_UPPER = {0x81: 0x9A, 0x82: 0x90, 0x84: 0x8E, 0x86: 0x8F, 0x87: 0x80, 0x91: 0x92, 0x94: 0x99, 0xA4: 0xA5}


def name_key(text):
    """The stored check value of a name or password: CRC-32 without the
    final complement of the text upper-cased by the CP437 pairs, as the
    signed 32-bit number the records hold."""
    up = bytes(b - 32 if 0x61 <= b <= 0x7A else _CP437_UPPER.get(b, b) for b in text.encode("cp437"))
    v = (~zlib.crc32(up)) & 0xFFFFFFFF
    return v - (1 << 32) if v >= 1 << 31 else v


# ---- the system log ----

LogLine = collections.namedtuple("LogLine", "kind day month time node text")
_LOG_RE = re.compile(r"^(.) (\d\d)-(\w{3}) (\d\d:\d\d:\d\d) KO(\d+) (.*)$")


# ---- a scratch system ----

class System:
    """A starter system made by korvix-mksys in root/bbs."""

    def __init__(self, root, sysop_name=SYSOP_NAME, sysop_password=SYSOP_PASSWORD, extra_env=None, data_files=None):
        """data_files: {path below data/: text to append} changes the
        starter system's sources for this system only, e.g.
        {"menus/top.mnu.txt": "item W\n  type 52\n  text \"W  Who\"\n"}."""
        self.root = root
        self.dir = os.path.join(root, "bbs")
        self.sysop_name = sysop_name
        self.sysop_password = sysop_password
        self.extra_env = dict(extra_env or {})
        data = os.path.join(SOURCE, "data")
        if data_files:
            data = os.path.join(root, "data")
            shutil.copytree(os.path.join(SOURCE, "data"), data)
            for rel, text in data_files.items():
                with open(os.path.join(data, rel), "a") as f:
                    f.write("\n" + text)
        subprocess.run([MKSYS, self.dir, "--sysop-name", sysop_name, "--sysop-password", sysop_password,
                        "--data", data], check=True, stdout=subprocess.DEVNULL)
        self._cleanups = []

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def env(self, **extra):
        """The environment of a node: the system directory, UTC, headless.
        ASAN_OPTIONS and UBSAN_OPTIONS of the test run pass through."""
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "KORVIX": self.dir, "TZ": "UTC",
               "LANG": "C.UTF-8", "KORVIX_HEADLESS": "1"}
        for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if k in os.environ:
                env[k] = os.environ[k]
        env.update(self.extra_env)
        env.update(extra)
        return env

    # -- nodes started directly --

    def start(self, *args, stderr=subprocess.PIPE, **env):
        """A headless node in a session of its own (no controlling terminal)."""
        p = subprocess.Popen([KORVIX] + list(args), cwd=self.dir, env=self.env(**env), stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=stderr, start_new_session=True)
        self._cleanups.append(lambda: (p.poll() is None and _kill(p.pid), p.wait(),
                                       p.stderr and p.stderr.close()))
        return p

    def run(self, *args, timeout=None, **env):
        """Runs a headless node to its end: (exit code, stderr text)."""
        p = self.start(*args, **env)
        _, err = p.communicate(timeout=TIMEOUT if timeout is None else timeout)
        return p.returncode, err.decode(errors="replace")

    def telnet_front_end(self, *node_args, **env):
        fe = FrontEnd(self, node_args, env)
        self._cleanups.append(fe.stop)
        return fe

    # -- what the nodes leave behind --

    def log_text(self):
        p = self.path("korvix.log")
        if not os.path.exists(p):
            return ""
        with open(p, "rb") as f:
            return f.read().decode("cp437")

    def log_lines(self):
        """Entries of the system log as LogLines; a line that is neither an
        entry nor empty raises AssertionError (a torn or mixed line)."""
        out = []
        for line in self.log_text().split("\r\n"):
            if not line:
                continue
            m = _LOG_RE.match(line)
            if not m:
                raise AssertionError("log line not whole: %r" % line)
            out.append(LogLine(m.group(1), int(m.group(2)), m.group(3), m.group(4), int(m.group(5)),
                               m.group(6)))
        return out

    def records(self, kind, path=None):
        """The records of one of the system's data files (see RECORD_FILES),
        or of the file at path (relative to the system)."""
        return read_records(self.path(path or RECORD_FILES[kind]), kind)

    def user(self, name):
        """The users.bbs record of name (case-blind) with its record number."""
        for i, u in enumerate(self.records("users")):
            if u["Name"].upper() == name.upper():
                return i, u
        raise AssertionError("no user %r in users.bbs" % name)

    def cleanup(self):
        while self._cleanups:
            try:
                self._cleanups.pop()()
            except Exception:  # a cleanup must not hide the test's own failure
                pass


# ---- the telnet front end ----

def one_call_listener(cwd, env, node_args):
    """socat listening on 127.0.0.1 for a single call, handing its socket to
    a node run with node_args (no fork: socat ends with the node and its wait
    gives the node's exit code).  Returns (proc, port); socat's log is read
    away in the background so it never blocks."""
    for a in [KORVIX] + list(node_args):
        if re.search(r"[\s'\",:!\\]", a):
            raise ValueError("socat's EXEC cannot carry %r" % a)
    for _ in range(20):
        port = _free_port()
        proc = subprocess.Popen(
            ["socat", "-d", "-d", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr" % port,
             "EXEC:'%s',nofork" % " ".join([KORVIX] + list(node_args))],
            cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE, start_new_session=True)
        for line in proc.stderr:
            if b"listening on" in line:
                threading.Thread(target=lambda p=proc: (p.stderr.read(), p.stderr.close()), daemon=True).start()
                return proc, port
        proc.wait()
        proc.stderr.close()
    raise AssertionError("socat would not listen")


class FrontEnd:
    """socat listening on 127.0.0.1, one node per connection, handed the
    accepted socket on fd 0 with -XT -H0 -N-1 -B65529 and no terminal."""

    NODE_ARGS = ("-XT", "-H0", "-N-1", "-B65529")
    _FORKED = re.compile(rb"forked off child process (\d+)")
    _EXITED = re.compile(rb"waitpid\(\): child (\d+) exited with status (\d+)")
    _SIGNALLED = re.compile(rb"waitpid\(\): child (\d+) exited on signal (\d+)")

    def __init__(self, system, node_args=(), env=None):
        self.system = system
        self.args = list(self.NODE_ARGS) + list(node_args)
        for a in [KORVIX] + self.args:
            if re.search(r"[\s'\",:!\\]", a):
                raise ValueError("socat's EXEC cannot carry %r" % a)
        self.env = env or {}
        self.lock = threading.Condition()
        self.pids = []       # node pids in the order of the calls
        self.exits = {}      # pid -> exit code (-signal when killed)
        self.socat_log = []
        self.callers = []
        self._start()

    def _start(self):
        for _ in range(20):
            self.port = _free_port()
            self.proc = subprocess.Popen(
                ["socat", "-d", "-d", "-d", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,fork,backlog=128" % self.port,
                 "EXEC:'%s',nofork" % " ".join([KORVIX] + self.args)],
                cwd=self.system.dir, env=self.system.env(**self.env), stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
            listening = False
            for line in self.proc.stderr:
                self.socat_log.append(line)
                if b"listening on" in line:
                    listening = True
                    break
            if listening:
                self._reader = threading.Thread(target=self._read_log, daemon=True)
                self._reader.start()
                return
            self.proc.wait()
            self.proc.stderr.close()
        raise AssertionError("socat would not listen: " + b"".join(self.socat_log[-5:]).decode(errors="replace"))

    def _read_log(self):
        for line in self.proc.stderr:
            with self.lock:
                if len(self.socat_log) < 20000:
                    self.socat_log.append(line)
                m = self._FORKED.search(line)
                if m:
                    self.pids.append(int(m.group(1)))
                m = self._EXITED.search(line) or self._SIGNALLED.search(line)
                if m:
                    code = int(m.group(2))
                    self.exits[int(m.group(1))] = code if b"status" in line else -code
                self.lock.notify_all()

    def call(self, **kw):
        c = Caller(self.port, **kw)
        self.callers.append(c)
        return c

    def raw_call(self, **kw):
        c = RawCaller(self.port, **kw)
        self.callers.append(c)
        return c

    def node_pids(self):
        with self.lock:
            return list(self.pids)

    def wait_node(self, index=-1, timeout=None):
        """The pid of the node of call number index (from 0) once forked."""
        def have():
            with self.lock:
                n = len(self.pids)
                return self.pids[index] if (index < 0 and n) or (0 <= index < n) else None
        return wait_until(have, timeout, "socat to fork a node")

    def register_user(self, name, password, **kw):
        """A new caller registers (see `register`) and logs off at once with
        the top menu's G, so that later calls find the user; waits for the
        node to end and gives the exit codes of every call so far."""
        caller = self.call()
        register(caller, name, password, **kw)
        caller.wait_for("press a key")
        caller.type("G")
        caller.wait_closed()
        return self.wait_exits(len(self.pids))

    def wait_exits(self, count, timeout=None):
        """Waits until count nodes have ended; their exit codes in call order."""
        end = time.monotonic() + (TIMEOUT if timeout is None else timeout)
        with self.lock:
            while len(self.exits) < count:
                left = end - time.monotonic()
                if left <= 0:
                    raise AssertionError("%d of %d nodes ended: %r" % (len(self.exits), count, self.exits))
                self.lock.wait(min(left, 0.5))
            return [self.exits[p] for p in self.pids if p in self.exits]

    def stop(self):
        for c in self.callers:
            c.close()
        if self.proc.poll() is None:
            _kill(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                _kill(self.proc.pid)
                self.proc.wait()
        # Nodes still running belong to this test: end them by pid.
        with self.lock:
            running = [p for p in self.pids if p not in self.exits]
        for pid in running:
            _kill(pid)
        # Each node holds the log's pipe until it ends.
        self._reader.join(5)
        if not self._reader.is_alive():
            self.proc.stderr.close()


# ---- callers ----

KEYS = {"enter": "\r", "bs": "\b", "del": "\x7f", "esc": "\x1b", "tab": "\t", "up": "\x1b[A", "down": "\x1b[B",
        "right": "\x1b[C", "left": "\x1b[D", "home": "\x1b[H", "end": "\x1b[K", "ctrl-c": "\x03"}


class _Screen(pyte.Screen):
    def __init__(self, owner, cols, rows):
        super().__init__(cols, rows)
        self.owner = owner

    def write_process_input(self, data):
        # The terminal's answer to a status or cursor-position request.
        if self.owner.answer_dsr:
            self.owner._send(data.encode("cp437"))


class _ScreenCaller:
    """What both kinds of caller share: a pyte screen fed with CP437."""

    def _init_screen(self, cols, rows, answer_dsr, timeout):
        self.answer_dsr = answer_dsr
        self.timeout = TIMEOUT if timeout is None else timeout
        self.screen = _Screen(self, cols, rows)
        self.stream = pyte.Stream(self.screen)
        self.transcript = bytearray()   # every byte the caller's terminal got
        self.closed = False

    def _feed(self, data):
        self.transcript += data
        self.stream.feed(data.decode("cp437"))

    def text(self):
        """The screen as text, one line per row, trailing blanks removed."""
        self.pump(0)
        return "\n".join(line.rstrip() for line in self.screen.display)

    def row(self, n):
        return self.screen.display[n].rstrip()

    def settle(self, seconds):
        """Keeps the screen fed for the whole time given (to see that
        nothing more comes, or to let a node run on)."""
        end = time.monotonic() + seconds
        while not self.closed and time.monotonic() < end:
            self.pump(min(0.05, max(0, end - time.monotonic())))

    def cursor(self):
        return self.screen.cursor.y, self.screen.cursor.x

    def _match(self, what):
        t = "\n".join(line.rstrip() for line in self.screen.display)
        if isinstance(what, re.Pattern):
            return what.search(t)
        return what in t

    def wait_for(self, what, timeout=None):
        """Waits until what (a text or a compiled regex) is on the screen;
        returns the match.  Fails with the screen shown."""
        end = time.monotonic() + (self.timeout if timeout is None else timeout)
        while True:
            m = self._match(what)
            if m:
                return m
            if self.closed or time.monotonic() >= end:
                raise AssertionError("%s %r not on the screen:\n%s" % (
                    "line closed," if self.closed else "timed out:", what, self.dump()))
            self.pump(0.05)

    def wait_gone(self, what, timeout=None):
        end = time.monotonic() + (self.timeout if timeout is None else timeout)
        while self._match(what):
            if time.monotonic() >= end:
                raise AssertionError("%r still on the screen:\n%s" % (what, self.dump()))
            self.pump(0.05)

    def wait_closed(self, timeout=None):
        """Waits until the node has closed the connection."""
        end = time.monotonic() + (self.timeout if timeout is None else timeout)
        while not self.closed:
            if time.monotonic() >= end:
                raise AssertionError("the node kept the line:\n" + self.dump())
            self.pump(0.05)

    def dump(self):
        return "\n".join("|" + line.rstrip() for line in self.screen.display)

    def type(self, text):
        """Keys as the caller types them (CP437)."""
        self._send(text.encode("cp437"))

    def key(self, *names):
        for n in names:
            self._send(KEYS[n].encode())

    def enter(self):
        self.key("enter")


class Caller(_ScreenCaller):
    """The inetutils telnet client in a pty, its terminal a pyte screen."""

    def __init__(self, port, cols=80, rows=25, term="ansi", answer_dsr=True, timeout=None, host="127.0.0.1"):
        self._init_screen(cols, rows, answer_dsr, timeout)
        self.child = pexpect.spawn("telnet", ["-8", host, str(port)], dimensions=(rows, cols),
                                   env={"TERM": term, "PATH": os.environ.get("PATH", "/usr/bin:/bin")})

    def pump(self, timeout=0.05):
        """Feeds what the client has written into the screen; True when any."""
        got = False
        while not self.closed:
            try:
                data = self.child.read_nonblocking(65536, timeout)
            except pexpect.TIMEOUT:
                break
            except pexpect.EOF:
                self.closed = True
                break
            self._feed(data)
            got, timeout = True, 0
        return got

    def _send(self, data):
        if not self.closed:
            self.child.send(data)

    def send_raw(self, data):
        """Bytes typed into the client's terminal as they are."""
        self._send(bytes(data))

    def telnet_command(self, command):
        """Runs a command at the client's own prompt (Ctrl-] escapes to it)
        and goes back to the call."""
        self._send(b"\x1d")
        end = time.monotonic() + self.timeout
        while b"telnet> " not in self.transcript[-200:]:
            if self.closed or time.monotonic() >= end:
                raise AssertionError("no telnet> prompt:\n" + self.dump())
            self.pump(0.05)
        self._send(command.encode() + b"\r")

    def hangup(self):
        """The caller drops the line: the client is killed, its socket closes."""
        if self.child.isalive():
            self.child.kill(signal.SIGKILL)
        self.close()

    def close(self):
        # The pty is closed even when the client has already ended (EOF seen
        # by pump): else every finished call keeps a descriptor open.
        self.closed = True
        if not self.child.closed:
            try:
                self.child.close(force=True)
            except Exception:
                pass


class RawCaller(_ScreenCaller):
    """A caller on a plain socket: sends exactly the bytes given and answers
    no telnet option; commands from the node are kept out of the screen."""

    def __init__(self, port, cols=80, rows=25, answer_dsr=True, timeout=None, host="127.0.0.1"):
        self._init_screen(cols, rows, answer_dsr, timeout)
        self.sock = socket.create_connection((host, port), timeout=self.timeout)
        self.sock.setblocking(False)
        self._iac = bytearray()        # a command split across reads
        self.commands = []             # telnet commands the node sent, as bytes

    def pump(self, timeout=0.05):
        import select
        got = False
        while not self.closed:
            r, _, _ = select.select([self.sock], [], [], timeout)
            if not r:
                break
            try:
                data = self.sock.recv(65536)
            except (ConnectionResetError, BlockingIOError):
                data = b""
            if not data:
                self.closed = True
                break
            self._feed(self._strip(data))
            got, timeout = True, 0
        return got

    def _strip(self, data):
        out = bytearray()
        buf = self._iac + data
        self._iac = bytearray()
        i = 0
        while i < len(buf):
            b = buf[i]
            if b != 255:
                out.append(b)
                i += 1
                continue
            if i + 1 >= len(buf):
                self._iac = buf[i:]
                break
            c = buf[i + 1]
            if c == 255:
                out.append(255)
                i += 2
            elif c in (251, 252, 253, 254):
                if i + 2 >= len(buf):
                    self._iac = buf[i:]
                    break
                self.commands.append(bytes(buf[i:i + 3]))
                i += 3
            elif c == 250:
                end = buf.find(b"\xff\xf0", i)
                if end < 0:
                    self._iac = buf[i:]
                    break
                self.commands.append(bytes(buf[i:end + 2]))
                i = end + 2
            else:
                self.commands.append(bytes(buf[i:i + 2]))
                i += 2
        return bytes(out)

    def _send(self, data):
        if self.closed:
            return
        self.sock.setblocking(True)
        try:
            self.sock.sendall(data)
        except OSError:
            self.closed = True
        finally:
            self.sock.setblocking(False)

    def send_raw(self, data):
        """Exactly these bytes on the line (no 255 doubling)."""
        self._send(bytes(data))

    def hangup(self, reset=False):
        """Drops the line; with reset, abortively (the node gets a RST)."""
        if reset:
            import struct
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.close()

    def close(self):
        if not self.closed:
            self.closed = True
        try:
            self.sock.close()
        except OSError:
            pass


# ---- the starter system's logon, as a caller goes through it ----

def _send_keys(caller, *parts):
    # Texts are CP437; bytes go as they are (telnet commands in a field).
    caller.send_raw(b"".join(p if isinstance(p, bytes) else p.encode("cp437") for p in parts))


def register(caller, name, password, city="Springfield", handle="", enter="\r", language="1", newuser=("", "", "")):
    """Answers the starter system's new-user questions (English prompts):
    ANSI yes, 24 lines, then its NEWUSER questionnaire with newuser =
    (how the caller heard of the system, interests, the name of the
    caller's own system or "" for none); newuser=None leaves the
    questionnaire to the test.  enter is what the caller's Enter key sends
    (the telnet client turns "\\r" into CR NUL or CR LF itself).  Every
    answer may be a text or bytes (sent as they are)."""
    steps = [("full name:", (name, enter)), ("Language:", (language, enter)), ("spelled correctly", ("Y",)),
             ("ANSI colour", ("Y",)), ("Lines on your screen", (enter,)), ("city and country", (city, enter)),
             ("Choose a handle", (handle, enter)), ("New password", (password, enter)),
             ("password once more", (password, enter)), ("everything correct", ("Y",))]
    for prompt, keys in steps:
        caller.wait_for(prompt)
        _send_keys(caller, *keys)
    if newuser is not None:
        answer_newuser(caller, *newuser, enter=enter)


def answer_newuser(caller, heard, interests, own_system, enter="\r"):
    """Answers the starter system's NEWUSER questionnaire."""
    caller.wait_for("How did you hear")
    _send_keys(caller, heard, enter)
    caller.wait_for("What interests you")
    _send_keys(caller, interests, enter)
    caller.wait_for("system of your own")
    _send_keys(caller, "Y" if own_system else "N")
    if own_system:
        caller.wait_for("What is it called")
        _send_keys(caller, own_system, enter)


def logon(caller, name, password, enter="\r"):
    """Logs an existing user on at the starter system's name prompt."""
    caller.wait_for("full name:")
    _send_keys(caller, name, enter)
    caller.wait_for("Password:")
    _send_keys(caller, password, enter)


# ---- the sysop's terminal under tmux ----

class Tmux:
    """A program in a tmux window on a server of its own (tmux -L)."""

    def __init__(self, workdir, cols=100, rows=35):
        self.sock = "korvix-e2e-%d-%d" % (os.getpid(), id(self) % 100000)
        self.cols, self.rows = cols, rows
        self.done = os.path.join(workdir, "tmux-done-%s" % self.sock)

    def start(self, argv, env, cwd):
        """Runs argv in the window; when it ends, its exit code and `stty -a`
        are written down and the window stays until the test ends."""
        q = lambda s: "'" + s.replace("'", "'\\''") + "'"
        cmd = "cd %s && env -i %s %s; echo EXIT=$? > %s.tmp; stty -a >> %s.tmp; mv %s.tmp %s; exec sleep 600" % (
            q(cwd), " ".join(q("%s=%s" % kv) for kv in env.items()), " ".join(q(a) for a in argv),
            q(self.done), q(self.done), q(self.done), q(self.done))
        subprocess.run(["tmux", "-L", self.sock, "-f", "/dev/null", "new-session", "-d", "-x", str(self.cols),
                        "-y", str(self.rows), "sh", "-c", cmd], check=True)

    def capture(self):
        return subprocess.run(["tmux", "-L", self.sock, "capture-pane", "-p"], capture_output=True,
                              text=True).stdout

    def send_keys(self, *keys):
        """tmux key names: "M-h", "Enter", "F1", "C-c", or plain text."""
        subprocess.run(["tmux", "-L", self.sock, "send-keys"] + list(keys), check=True)

    def type(self, text):
        subprocess.run(["tmux", "-L", self.sock, "send-keys", "-l", text], check=True)

    def wait_for(self, what, timeout=None):
        seen = []

        def on_screen():
            seen[:] = [self.capture()]
            return what.search(seen[0]) if isinstance(what, re.Pattern) else what in seen[0]
        try:
            return wait_until(on_screen, timeout, repr(what))
        except AssertionError:
            raise AssertionError("%r not in the window:\n%s" % (what, seen[0] if seen else ""))

    def wait_gone(self, text, timeout=None):
        seen = []

        def gone():
            seen[:] = [self.capture()]
            return text not in seen[0]
        try:
            wait_until(gone, timeout, repr(text) + " to go")
        except AssertionError:
            raise AssertionError("%r still in the window:\n%s" % (text, seen[0] if seen else ""))

    def wait_exit(self, timeout=None):
        """(exit code, stty -a text) once the program has ended."""
        wait_until(lambda: os.path.exists(self.done), timeout, "the program in tmux to end")
        with open(self.done) as f:
            text = f.read()
        m = re.search(r"EXIT=(\d+)", text)
        return int(m.group(1)), text

    def ended(self):
        return os.path.exists(self.done)

    def kill(self):
        subprocess.run(["tmux", "-L", self.sock, "kill-server"], stderr=subprocess.DEVNULL)


# ---- the test case ----

@unittest.skipUnless(os.path.exists(KORVIX) and os.path.exists(MKSYS), "korvix or korvix-mksys not built")
class E2ETestCase(unittest.TestCase):
    """unittest.TestCase with scratch systems and tmux windows that are
    cleaned up after the test (processes ended by pid, temp dirs removed)."""

    def make_system(self, **kw):
        tmp = tempfile.mkdtemp(prefix="korvix-e2e-")
        self.addCleanup(shutil.rmtree, tmp, True)
        system = System(tmp, **kw)
        self.addCleanup(system.cleanup)
        return system

    def make_caller(self, port, raw=False, **kw):
        """A caller on any listening port (closed when the test ends)."""
        c = RawCaller(port, **kw) if raw else Caller(port, **kw)
        self.addCleanup(c.close)
        return c

    def make_tmux(self, system, **kw):
        if not shutil.which("tmux"):
            self.skipTest("tmux missing")
        t = Tmux(system.root, **kw)
        self.addCleanup(t.kill)
        return t


def main():
    unittest.main(verbosity=2)
