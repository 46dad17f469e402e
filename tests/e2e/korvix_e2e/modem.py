"""A modem scripted on a pseudo terminal, its telephone line a TCP port: the
node opens the pty's slave as its serial line (KORVIX_COM1 names it), the
modem answers the node's commands, rings while a caller is connected to its
port and no call is up, answers ATA with the CONNECT line given, and then
passes bytes both ways until either side hangs up (the node hangs up by
closing the line).  Toward the caller it
speaks telnet as a network modem does (it will echo and suppress go-ahead,
so a telnet client sends each key at once; commands are kept off the line
to the node and a 255 is doubled on the way out)."""
import os
import pty
import select
import socket
import threading
import time
import tty

from .common import _free_port, split_telnet

__all__ = ["ScriptedModem"]


class ScriptedModem:
    def __init__(self, connect="CONNECT 115200/ARQ", replies=None, ring_every=1.0):
        self.connect = connect
        # The node's command lines and what each gets back (None: nothing).
        self.replies = {"ATZ": "OK", "ATH0": "OK"} if replies is None else dict(replies)
        self.ring_every = ring_every
        self.commands = []
        self.online = False
        self.master, slave = pty.openpty()
        tty.setraw(slave)
        self.device = os.ttyname(slave)
        # Only the node holds the line open, so its close is the hang-up.
        os.close(slave)
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.port = _free_port()
        self.listener.bind(("127.0.0.1", self.port))
        self.listener.listen(1)
        self.conn = None
        self._telnet = b""      # a telnet command from the caller not yet whole
        self._stop = threading.Event()
        self._lock = threading.Lock()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def count(self, command):
        with self._lock:
            return sum(1 for c in self.commands if c == command)

    def _to_node(self, text):
        try:
            os.write(self.master, text.encode("cp437") if isinstance(text, str) else text)
        except OSError:
            pass   # nobody holds the node's end open yet: the ring goes unheard

    def _hang_up_caller(self):
        if self.conn:
            self.conn.close()
        self.conn = None
        self.online = False

    def _run(self):
        line = b""
        next_ring = 0.0
        while not self._stop.is_set():
            fds = [self.master, self.listener] + ([self.conn] if self.conn else [])
            try:
                r, _, _ = select.select(fds, [], [], 0.05)
            except (OSError, ValueError):
                break
            if self.conn and not self.online and time.monotonic() >= next_ring:
                self._to_node("\r\nRING\r\n")
                next_ring = time.monotonic() + self.ring_every
            if self.listener in r:
                c, _ = self.listener.accept()
                if self.conn:
                    c.close()      # the line is busy
                else:
                    self.conn = c
                    self._telnet = b""
                    c.sendall(b"\xff\xfb\x01\xff\xfb\x03")   # WILL ECHO, WILL SUPPRESS-GO-AHEAD
                    next_ring = 0.0
            if self.master in r:
                try:
                    data = os.read(self.master, 4096)
                except OSError:
                    data = b""
                if not data:
                    # Nobody holds the node's end open: not yet, or the node
                    # has hung up and the call is over.
                    if self.online:
                        self._hang_up_caller()
                    time.sleep(0.02)
                    continue
                if self.online:
                    try:
                        self.conn.sendall(data.replace(b"\xff", b"\xff\xff"))
                    except OSError:
                        self._hang_up_caller()
                    continue
                for b in data:
                    if b in (13, 10):
                        cmd = line.decode("cp437", "replace").strip()
                        line = b""
                        if not cmd:
                            continue
                        with self._lock:
                            self.commands.append(cmd)
                        if cmd == "ATA" and self.conn:
                            self._to_node("\r\n%s\r\n" % self.connect)
                            self.online = True
                        elif self.replies.get(cmd) is not None:
                            self._to_node("\r\n%s\r\n" % self.replies[cmd])
                    else:
                        line += bytes([b])
            if self.conn and self.conn in r:
                try:
                    data = self.conn.recv(4096)
                except OSError:
                    data = b""
                if not data:
                    was_online = self.online
                    self._hang_up_caller()
                    if was_online:
                        self._to_node("\r\nNO CARRIER\r\n")
                    continue
                data = self._from_caller(data)
                if self.online and data:
                    self._to_node(data)

    def _from_caller(self, data):
        """The caller's bytes without telnet commands, and without the NUL
        after a CR."""
        out, self._telnet, _ = split_telnet(self._telnet + data)
        return out.replace(b"\r\0", b"\r")

    def stop(self):
        if self._stop.is_set():
            return
        self._stop.set()
        self._thread.join(5)
        self._hang_up_caller()
        try:
            os.close(self.master)
        except OSError:
            pass
        self.listener.close()
