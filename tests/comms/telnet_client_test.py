"""The node's telnet channel with the real inetutils telnet client.

A front end hands the accepted socket to a stand-in node (comms_echo_node,
which opens the channel through OpenComPort and echoes each byte it gets as
"[<decimal>]"): socat on fd 0 (as inetd does), and a listener that passes it
as fd 3 (as systemd does).  The client runs under a pty through pexpect.
"""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

import pexpect

BUILD = os.environ.get("KORVIX_BUILD", "")
NODE = os.path.join(BUILD, "tests", "comms", "comms_echo_node")
TIMEOUT = 10


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def drain(stream, sink):
    for line in iter(stream.readline, b""):
        sink.append(line)


def spawn_client(port):
    # -8: an 8-bit data path, so a typed 255 goes out as data.
    return pexpect.spawn("telnet", ["-8", "127.0.0.1", str(port)], timeout=TIMEOUT,
                         env={"TERM": "vt100", "PATH": os.environ.get("PATH", "/usr/bin:/bin")})


class TelnetSession:
    """Checks on a connected client that the node has greeted."""

    def __init__(self, test, child):
        self.test = test
        self.child = child

    def key(self, data, expected):
        self.child.send(data)
        self.child.expect_exact(expected)
        return self.child.before

    def run_checks(self):
        t = self.test
        c = self.child
        c.expect_exact(b"READY")
        # Character mode: each key arrives on its own, before any Enter.
        for ch in b"abc":
            t.assertNotIn(b"[", self.key(bytes([ch]), b"[%d]" % ch))
        # Enter arrives as one CR: no NUL, no LF behind it.
        self.key(b"\r", b"[13]")
        t.assertEqual(self.key(b"z", b"[122]").strip(b"\r\n"), b"")
        # A typed 255 arrives once.
        self.key(b"\xff", b"[255]")
        t.assertEqual(self.key(b"y", b"[121]"), b"")
        # A 255 the node sends shows once.
        self.key(b"!", b"<")
        c.expect_exact(b">")
        t.assertEqual(c.before, b"\xff")


@unittest.skipUnless(os.path.exists(NODE), "echo node not built")
class InetdStyleHandover(unittest.TestCase):
    """socat accepts and execs the node with the socket on fds 0 and 1."""

    def start(self, log):
        for _ in range(20):
            port = free_port()
            env = dict(os.environ, KORVIX_ECHO_LOG=log)
            proc = subprocess.Popen(
                ["socat", "-d", "-d", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr" % port,
                 "EXEC:'%s -XT -H0',nofork" % NODE],
                stderr=subprocess.PIPE, env=env)
            self.addCleanup(proc.stderr.close)
            lines = []
            while True:
                line = proc.stderr.readline()
                if not line:
                    break
                lines.append(line)
                if b"listening on" in line:
                    threading.Thread(target=drain, args=(proc.stderr, lines), daemon=True).start()
                    return proc, port, lines
            proc.wait()  # the port was taken after all: try another
        self.fail("socat would not listen")

    def test_character_mode_keys_enter_and_255(self):
        with tempfile.TemporaryDirectory() as tmp:
            log = os.path.join(tmp, "fds")
            proc, port, lines = self.start(log)
            child = spawn_client(port)
            try:
                TelnetSession(self, child).run_checks()
                with open(log) as f:
                    fds = dict(l.strip().split("=", 1) for l in f if "=" in l)
                # The socket left fds 0 and 1; they now point at /dev/null.
                self.assertEqual(fds["fd0"], "/dev/null")
                self.assertEqual(fds["fd1"], "/dev/null")
                self.assertGreater(int(fds["handle"]), 2)
            finally:
                child.close(force=True)
            # The caller hung up: the node sees the carrier go and ends cleanly.
            self.assertEqual(proc.wait(timeout=TIMEOUT), 0, b"".join(lines).decode(errors="replace"))


@unittest.skipUnless(os.path.exists(NODE), "echo node not built")
class SystemdStyleHandover(unittest.TestCase):
    """The accepted socket is passed as fd 3."""

    def test_character_mode_keys_enter_and_255(self):
        ls = socket.socket()
        ls.bind(("127.0.0.1", 0))
        ls.listen(1)
        port = ls.getsockname()[1]
        child = spawn_client(port)
        conn, _ = ls.accept()
        ls.close()
        env = dict(os.environ, LISTEN_FDS="1")
        pid = os.posix_spawn(NODE, [NODE, "-XT", "-H3"], env,
                             file_actions=[(os.POSIX_SPAWN_DUP2, conn.fileno(), 3)])
        conn.close()
        try:
            TelnetSession(self, child).run_checks()
        finally:
            child.close(force=True)
        _, status = os.waitpid(pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)


@unittest.skipUnless(os.path.exists(NODE), "echo node not built")
class OpenFailures(unittest.TestCase):
    """-XT without a usable socket is an open failure with exit code 1."""

    def run_node(self, args, stdin=None):
        return subprocess.run([NODE] + args, stdin=stdin, capture_output=True, timeout=TIMEOUT)

    def test_no_handle(self):
        r = self.run_node(["-XT"], stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"Unable to open communications port, aborting!", r.stderr)

    def test_handle_that_is_no_socket(self):
        r = self.run_node(["-XT", "-H0"], stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 1)

    def test_handle_text_that_is_no_number_is_not_fd_0(self):
        # fd 0 is a connected socket here; "-Habc" must still mean no handle.
        a, b = socket.socketpair()
        try:
            r = self.run_node(["-XT", "-Habc"], stdin=a)
            self.assertEqual(r.returncode, 1)
            self.assertIn(b"Unable to open communications port, aborting!", r.stderr)
        finally:
            a.close()
            b.close()


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() and result.testsRun > 0 else 1)
