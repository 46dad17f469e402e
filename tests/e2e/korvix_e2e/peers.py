"""Peers: the servers that Korvix's network clients call, each a real
program on 127.0.0.1 ended by its own pid, and a small IRC bot."""
import os
import shutil
import socket
import subprocess
import time

from .common import *  # noqa: F401,F403
from .common import _free_port, _kill

__all__ = ["IrcServer", "IrcBot", "TelnetHost", "FtpServer"]

_SBIN = ":/usr/sbin:/sbin"


def _which(name):
    return shutil.which(name, path=os.environ.get("PATH", "/usr/bin:/bin") + _SBIN)


class _Peer:
    def _spawn(self, argv, root, name, port):
        self.log = os.path.join(root, name + ".log")
        with open(self.log, "ab") as out:
            self.proc = subprocess.Popen(argv, cwd=root, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                         env=dict(os.environ, PATH=os.environ.get("PATH", "/usr/bin:/bin") + _SBIN),
                                         start_new_session=True)
        self.port = port
        wait_until(lambda: listening(port) or self.proc.poll() is not None, what=name + " to listen")
        if self.proc.poll() is not None:
            raise AssertionError(name + " ended: " + self.log_text())

    def log_text(self):
        with open(self.log, "rb") as f:
            return f.read().decode(errors="replace")

    def stop(self):
        if self.proc.poll() is None:
            _kill(self.proc.pid)
        self.proc.wait()


class IrcServer(_Peer):
    """ngircd on a free port, or the port given (PAM, ident and DNS off),
    with or without a message of the day.  available() says whether ngircd is installed."""

    @staticmethod
    def available():
        return _which("ngircd") is not None

    def __init__(self, root, motd=True, port=None):
        port = port or _free_port()
        conf = os.path.join(root, "ngircd.conf")
        with open(conf, "w") as f:
            f.write("[Global]\nName = irc.korvix.test\nInfo = Korvix test server\nListen = 127.0.0.1\n"
                    "Ports = %d\nPidFile = %s\n" % (port, os.path.join(root, "ngircd.pid")))
            f.write('MotdPhrase = "Hello from the test server"\n' if motd
                    else "MotdFile = %s\n" % os.path.join(root, "no-motd"))
            f.write("[Limits]\nMaxNickLength = 9\n[Options]\nPAM = no\nIdent = no\nDNS = no\n")
        self._spawn([_which("ngircd"), "-n", "-f", conf], root, "ngircd", port)


class FtpServer(_Peer):
    """pyftpdlib serving the directory served (anonymous, read-only) on a
    free port."""

    def __init__(self, root, served):
        port = _free_port()
        self._spawn(["/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", str(port), "-d", served],
                    root, "pyftpdlib", port)


class IrcBot:
    """A plain socket on the IRC server that registers a nick, sends lines
    and waits for the lines a test expects (answering PING)."""

    def __init__(self, port, nick):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.buf = b""
        self.seen = []
        self.send("NICK " + nick)
        self.send("USER %s h s :The Bot" % nick)
        self.expect(" 001 ")

    def send(self, line):
        self.sock.sendall(line.encode("cp437") + b"\r\n")

    def expect(self, text, timeout=None):
        """The first line from now on that holds text."""
        end = time.monotonic() + (TIMEOUT if timeout is None else timeout)
        while True:
            while b"\n" in self.buf:
                raw, self.buf = self.buf.split(b"\n", 1)
                line = raw.rstrip(b"\r").decode("cp437")
                self.seen.append(line)
                if line.startswith("PING "):
                    self.send("PONG " + line[5:])
                if text in line:
                    return line
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError("the bot saw no %r in:\n%s" % (text, "\n".join(self.seen[-30:])))
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(4096)
            except socket.timeout:
                continue
            if not data:
                raise AssertionError("the IRC server closed the bot's line")
            self.buf += data

    def close(self):
        self.sock.close()


class TelnetHost(_Peer):
    """inetutils telnetd behind socat (one call), running a shell script
    instead of a login.  available() says whether both are installed."""

    @staticmethod
    def available():
        return _which("telnetd") is not None and _which("socat") is not None

    def __init__(self, root, script_text):
        script = os.path.join(root, "telnet-host.sh")
        with open(script, "w") as f:
            f.write(script_text)
        os.chmod(script, 0o755)
        port = _free_port()
        self._spawn([_which("socat"), "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr" % port,
                     "EXEC:%s -h -E %s,nofork" % (_which("telnetd"), script)], root, "telnet-host", port)
