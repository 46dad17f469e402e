"""Processes and front ends: a scratch system made by korvix-mksys, nodes
run in it, and the telnet front ends that hand callers to nodes."""
import collections
import copy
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

from .common import *  # noqa: F401,F403
from .common import _free_port, _kill
from .callers import Caller, RawCaller
from .flows import register
from .records import RECORD_FILES, _LOG_RE, LogLine, _TYPES, read_records, pack_record, write_records, name_key  # noqa: F401

__all__ = ["System", "FrontEnd", "one_call_listener", "CDROM_AREA"]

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

    def seen_from(self, directory):
        """This system through another path to its directory (another mount
        of it): nodes and front ends started from what this gives use that
        path.  Cleaned up with the system."""
        view = copy.copy(self)
        view.dir = directory
        return view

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

    def telnet_front_end(self, *node_args, wrapper=(), **env):
        fe = FrontEnd(self, node_args, env, wrapper)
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

    # -- records a test puts in place --

    def user_bytes(self, index=0):
        """Record index of users.bbs as the bytes the file holds."""
        size = _TYPES["users"][0]
        with open(self.path(RECORD_FILES["users"]), "rb") as f:
            f.seek(index * size)
            return f.read(size)

    def set_record(self, kind, index=0, **fields):
        """Sets fields of record index of one of the system's data files
        (see RECORD_FILES); the rest of the record stays as it was."""
        path = self.path(RECORD_FILES[kind])
        size = _TYPES[kind][0]
        with open(path, "r+b") as f:
            f.seek(index * size)
            base = f.read(size)
            f.seek(index * size)
            f.write(pack_record(kind, fields, base=base))

    def write_exitinfo(self, **fields):
        """exitinfo.bbs for a node started with -R: the sysop's account (user
        0, its record as users.bbs holds it) logged on at 11:30 on 12-21-26
        with 30 minutes left, then the fields given (e.g. Speed=65529)."""
        values = {"UserInfo": self.user_bytes(0), "LogonTime": "11:30", "LogonDate": "12-21-26",
                  "MinutesLeft": 30, "UserRecNo": 0}
        values.update(fields)
        write_records(self.path(RECORD_FILES["exitinfo"]), "exitinfo", [values])

    def cleanup(self):
        while self._cleanups:
            try:
                self._cleanups.pop()()
            except Exception:  # a cleanup must not hide the test's own failure
                pass


# ---- the telnet front end ----

def one_call_listener(cwd, env, node_args, user=None, program=None):
    """socat listening on 127.0.0.1 for a single call, handing its socket to
    a node run with node_args (no fork: socat ends with the node and its wait
    gives the node's exit code).  Returns (proc, port); socat's log is read
    away in the background so it never blocks.  user (a uid, for a test run
    as root) runs socat and the node as that user; program stands in for the
    node program when given."""
    program = program or KORVIX
    for a in [program] + list(node_args):
        if re.search(r"[\s'\",:!\\]", a):
            raise ValueError("socat's EXEC cannot carry %r" % a)
    for _ in range(20):
        port = _free_port()
        proc = subprocess.Popen(
            ["socat", "-d", "-d", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr" % port,
             "EXEC:'%s',nofork" % " ".join([program] + list(node_args))],
            cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE, start_new_session=True,
            **({} if user is None else {"user": user, "group": user, "extra_groups": []}))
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

    def __init__(self, system, node_args=(), env=None, wrapper=()):
        self.system = system
        self.args = list(self.NODE_ARGS) + list(node_args)
        # A program the node runs under (strace ...), the node's path last.
        self.command = list(wrapper) + [KORVIX]
        for a in self.command + self.args:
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
                 "EXEC:'%s',nofork" % " ".join(self.command + self.args)],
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
                self._note_unreaped()
                if len(self.exits) >= count:
                    break
                left = end - time.monotonic()
                if left <= 0:
                    codes = collections.Counter(self.exits.values())
                    raise AssertionError("%d of %d nodes ended (exit codes %r): %s" % (
                        len(self.exits), count, dict(codes), "; ".join(self._unended())))
                self.lock.wait(min(left, 0.5))
            return [self.exits[p] for p in self.pids if p in self.exits]

    def _unended(self):
        """What became of each node whose end socat did not log: still
        running (with where it waits, and its threads' stacks when gdb is
        there), or gone unlogged."""
        out = []
        for pid in self.pids:
            if pid in self.exits:
                continue
            try:
                with open("/proc/%d/stat" % pid) as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
                with open("/proc/%d/wchan" % pid) as f:
                    wchan = f.read()
            except OSError:
                out.append("node %d is gone and socat logged no end" % pid)
                continue
            stacks = ""
            if shutil.which("gdb"):
                stacks = subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx", "-ex", "thread apply all bt"],
                                        stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                        timeout=120).stdout
            out.append("node %d still runs (state %s, waiting in %s)\n%s" % (pid, state, wchan, stacks))
        return out

    def _note_unreaped(self):
        """Under load socat can miss a child's end (two ends, one signal):
        the node then stays a zombie that socat never logs.  Its exit status
        is still in /proc/<pid>/stat (the last field, as waitpid gives it)."""
        for pid in self.pids:
            if pid in self.exits:
                continue
            try:
                with open("/proc/%d/stat" % pid) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if fields[0] == "Z" and len(fields) >= 50:
                status = int(fields[-1])
                self.exits[pid] = (status >> 8) & 0xFF if status & 0x7F == 0 else -(status & 0x7F)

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


# ---- sources a test adds to the starter system ----

# A CD-ROM file area, number 3, on bbs/cdrom: the third record of files.ra,
# for System(data_files={"system/files.ra.txt": CDROM_AREA}).
CDROM_AREA = """[2]
AreaNum=3
AreaName="CD-ROM"
FileAreaAttr=8
FilePath="C:\\x5ccdrom\\x5c"
ListSecurity=10
DownloadSecurity=10
"""
