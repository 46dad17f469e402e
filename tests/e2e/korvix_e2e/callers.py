"""Callers: the inetutils telnet client under a pty, a raw socket caller,
both feeding a pyte screen, and the sysop's terminal under tmux."""
import collections
import errno
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest
import zlib

import pexpect
import pyte

from .common import *  # noqa: F401,F403
from .common import _kill

__all__ = ["Caller", "RawCaller", "Tmux"]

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


def relay_terminal(term, ours, early, stop_r, hung_up=lambda: False, done_r=None, theirs=None, unread=None):
    """Carries bytes between a client's terminal (the pty's fd) and a program
    it was handed to (a socket, non-blocking), early bytes first, until the
    program has closed its end and all it wrote is on the terminal, or stop_r
    becomes readable.  When the client ends (the node hung up after its last
    bytes), hung_up() is asked whether that ends the program too; if not,
    what the client showed before is still the program's: a sender's last
    acknowledgement comes with the client's "Connection closed" and the end
    of its tty.
    With done_r, theirs and unread: the caller keeps the program's end of the
    socket (theirs) open and makes done_r readable once the program has
    ended; what the program left unread there (the node's next prompt, sent
    the moment the transfer ended) is added to the list unread, for the
    screen, as a terminal program shows what follows a transfer."""
    import select
    to_prog, to_term = bytearray(early), bytearray()
    ended = client_gone = False
    while not (ended and (client_gone or not to_term)):
        want_r = [stop_r] + ([] if ended else [ours]) + ([] if ended or client_gone else [term])
        if done_r is not None and not ended:
            want_r.append(done_r)
        want_w = ([ours] if to_prog and not ended else []) + ([term] if to_term and not client_gone else [])
        r, w, _ = select.select(want_r, want_w, [])
        if stop_r in r:
            return
        if done_r is not None and done_r in r and not ended:
            # The program has ended: all it wrote is in the socket, and what
            # it did not read is still at its end.
            ended = True
            to_term += _drain(ours) if not client_gone else b""
            unread.append(_drain(theirs) + bytes(to_prog))
            continue
        try:
            if term in r:
                data = os.read(term, 65536)
                if not data:
                    raise OSError(errno.EIO, "the terminal closed")
                to_prog += data
            if ours in r:
                data = ours.recv(65536)
                ended = not data
                if not client_gone:
                    to_term += data
            if ours in w and to_prog:
                del to_prog[:ours.send(to_prog)]
            if term in w and to_term:
                del to_term[:os.write(term, to_term)]
        except (BlockingIOError, InterruptedError):
            pass
        except OSError as e:
            # EIO: the client's terminal is gone (a hang-up may end the
            # program with it).
            if hung_up() or e.errno != errno.EIO or client_gone:
                return
            client_gone = True
            to_term.clear()


def _drain(sock):
    """Everything readable on a socket now, without waiting."""
    got = bytearray()
    while True:
        try:
            data = sock.recv(65536, socket.MSG_DONTWAIT)
        except (BlockingIOError, InterruptedError):
            break
        if not data:
            break
        got += data
    return bytes(got)


class Caller(_ScreenCaller):
    """The inetutils telnet client in a pty, its terminal a pyte screen."""

    def __init__(self, port, cols=80, rows=25, term="ansi", answer_dsr=True, timeout=None, host="127.0.0.1",
                 telnet_args=("-8",)):
        self._init_screen(cols, rows, answer_dsr, timeout)
        self.child = pexpect.spawn("telnet", list(telnet_args) + [host, str(port)], dimensions=(rows, cols),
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

    def hand_terminal_to(self, argv, cwd=None, timeout=None, stderr=None, after=None, end_with_call=False):
        """Runs argv on the client's terminal, as a caller runs sz or rz in
        the terminal program, and waits for it: its standard input is what
        the client shows, its output is typed into the client.  It talks to
        the terminal through a socket pair, so a program that flushes its
        tty as it ends (lrzsz does) cannot throw away its last bytes.  The
        screen is not fed meanwhile.  The program first gets what the node
        sent since the client went to character mode, or, with after (bytes
        the node sent last, such as the end of its start prompt), only what
        followed them.  With end_with_call, the program is ended (SIGKILL)
        when the call drops under it, as a hang-up ends what runs on a
        terminal; else it goes on until its own time-outs.  Returns the exit
        code."""
        term = self.child.child_fd
        # Once the client has connected and put its terminal in character
        # mode; what the node sent meanwhile goes to the program first.
        banner = b"Escape character is 'off'.\r\n"
        end = time.monotonic() + self.timeout
        while True:
            at = self.transcript.find(banner)
            lflag = termios.tcgetattr(term)[3]
            if at >= 0 and not lflag & (termios.ECHO | termios.ICANON):
                break
            if self.closed or time.monotonic() >= end:
                raise AssertionError("the client did not go to character mode:\n" + self.dump())
            self.pump(0.02)
        early = bytes(self.transcript[at + len(banner):])
        if after is not None and after in early:
            early = early[early.rindex(after) + len(after):]
        os.set_blocking(term, False)
        ours, theirs = socket.socketpair()
        proc = subprocess.Popen(argv, stdin=theirs, stdout=theirs, stderr=stderr or subprocess.DEVNULL, cwd=cwd,
                                start_new_session=True)
        # The program's end stays open here (blocking: the program shares
        # it), so that what the node sent after the program's last read can
        # be taken back for the screen.
        ours.setblocking(False)
        stop_r, stop_w = os.pipe()
        done_r, done_w = os.pipe()
        unread = []
        def hung_up():
            if end_with_call:
                _kill(proc.pid)
                return True
            return False

        t = threading.Thread(target=relay_terminal,
                             args=(term, ours, early, stop_r, hung_up, done_r, theirs, unread), daemon=True)
        t.start()
        try:
            code = proc.wait(timeout=self.timeout * 6 if timeout is None else timeout)
            os.write(done_w, b"x")
            t.join(self.timeout)
        except subprocess.TimeoutExpired:
            _kill(proc.pid)
            proc.wait()
            raise AssertionError("%s did not end" % argv[0])
        finally:
            os.write(stop_w, b"x")
            t.join()
            for fd in (stop_r, stop_w, done_r, done_w):
                os.close(fd)
            ours.close()
            theirs.close()
        if unread and unread[0]:
            self._feed(unread[0])
        return code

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
        out, self._iac, commands = split_telnet(self._iac + data)
        self.commands += commands
        return out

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
