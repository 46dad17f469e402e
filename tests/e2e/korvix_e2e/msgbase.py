"""The message bases from outside: korvix-msgbase and the test driver
(tests/messaging/msgbase_driver.cpp) as processes, and jamnntpd, the JAM
peer, with a small NNTP client to talk to it."""
import fcntl
import os
import shutil
import socket
import struct
import subprocess
import tempfile

from .common import BUILD, TIMEOUT, _free_port, _kill, listening, wait_until

__all__ = ["MSGBASE", "MSGBASE_DRIVER", "JAMNNTPD", "msgbase", "jam_name_crc", "ofd_lock", "JamNntpd", "Nntp"]

MSGBASE = os.path.join(BUILD, "tools", "msgbase", "korvix-msgbase")
MSGBASE_DRIVER = os.path.join(BUILD, "tests", "messaging", "msgbase_driver")
JAMNNTPD = shutil.which("jamnntpd", path=os.environ.get("PATH", "") + ":/usr/sbin") or "/usr/sbin/jamnntpd"


def msgbase(*args, text=b"", env=None, check=True):
    """Runs korvix-msgbase; returns its standard output (bytes)."""
    r = subprocess.run([MSGBASE, *args], input=text, capture_output=True, env=env, timeout=TIMEOUT)
    if check and r.returncode != 0:
        raise AssertionError("korvix-msgbase %s: %d %s" % (" ".join(args), r.returncode, r.stderr.decode()))
    return r.stdout


def jam_name_crc(name):
    """The CRC of a name in JAM's index and last-read files: CRC-32 of the
    bytes with A to Z lower-cased, started at FFFFFFFF, not inverted."""
    crc = 0xFFFFFFFF
    for b in name:
        b = b + 32 if 65 <= b <= 90 else b
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xEDB88320 if crc & 1 else crc >> 1
    return crc


def ofd_lock(fd, start, length, wait=False):
    """A write lock on length bytes at start of an open file, of the kind the
    bases take: an open-file-description lock (F_OFD_SETLK 37, F_OFD_SETLKW
    38), held until the descriptor closes."""
    fcntl.fcntl(fd, 38 if wait else 37, struct.pack("hh4xqqi4x", fcntl.F_WRLCK, 0, start, length, 0))


class JamNntpd:
    """jamnntpd on 127.0.0.1 and a free port, serving the given groups:
    [(name, jam base path)], a name starting with "!" a netmail area and "$"
    a local one.  users: [(login, password, realname)].  It creates no base;
    stop() ends it by its pid."""

    def __init__(self, groups, users=(), aka="2:999/1", extra=()):
        self.dir = tempfile.mkdtemp(prefix="korvix-jamnntpd-")
        with open(os.path.join(self.dir, "groups"), "w") as f:
            for name, base in groups:
                f.write("%s A %s %s\n" % (name, aka, base))
        with open(os.path.join(self.dir, "allow"), "w") as f:
            f.write("127.0.0.1 * *\n")
        with open(os.path.join(self.dir, "users"), "w") as f:
            for login, password, realname in users:
                f.write('%s %s * * "%s"\n' % (login, password, realname))
        self.port = _free_port()
        d = self.dir
        self.proc = subprocess.Popen(
            [JAMNNTPD, "-p", str(self.port), "-g", d + "/groups", "-a", d + "/allow", "-u", d + "/users",
             "-x", "/etc/jamnntpd.xlat", "-l", d + "/log", "-noecholog", *extra],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # It listens on every address (callers must use 127.0.0.1 only).
        wait_until(lambda: listening(self.port, "0.0.0.0") or listening(self.port) or self.proc.poll() is not None,
                   what="jamnntpd listening")
        if self.proc.poll() is not None:
            raise AssertionError("jamnntpd ended at once (%d)" % self.proc.returncode)

    def connect(self):
        return Nntp(self.port)

    def stop(self):
        if self.proc.poll() is None:
            _kill(self.proc.pid)
            self.proc.wait()
        shutil.rmtree(self.dir, True)


class Nntp:
    """A line-at-a-time NNTP client (bytes in, bytes out)."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.f = self.sock.makefile("rwb")
        self.greeting = self.f.readline()

    def cmd(self, line):
        """Sends a command; returns the status line (bytes, without CR LF)."""
        self.f.write(line.encode() + b"\r\n")
        self.f.flush()
        return self.f.readline().rstrip(b"\r\n")

    def multi(self, line):
        """A command with a multi-line answer: (status line, [lines])."""
        status = self.cmd(line)
        lines = []
        if status[:1] == b"2":
            while True:
                l = self.f.readline()
                if l in (b".\r\n", b""):
                    break
                l = l.rstrip(b"\r\n")
                lines.append(l[1:] if l.startswith(b"..") else l)
        return status, lines

    def login(self, user, password):
        self.cmd("AUTHINFO USER " + user)
        return self.cmd("AUTHINFO PASS " + password)

    def post(self, headers, body):
        """POST an article: headers a list of "Name: value" texts, body bytes
        with LF or CR LF line ends.  Returns the final status line."""
        status = self.cmd("POST")
        if not status.startswith(b"340"):
            return status
        lines = body.replace(b"\r\n", b"\n").split(b"\n")
        if lines and lines[-1] == b"":
            lines.pop()
        out = b"".join(h.encode("latin-1") + b"\r\n" for h in headers) + b"\r\n"
        out += b"".join((b"." + l if l.startswith(b".") else l) + b"\r\n" for l in lines) + b".\r\n"
        self.f.write(out)
        self.f.flush()
        return self.f.readline().rstrip(b"\r\n")

    def close(self):
        try:
            self.cmd("QUIT")
        except OSError:
            pass
        self.sock.close()
