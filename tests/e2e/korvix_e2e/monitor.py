"""A remote-monitor client written from the frame table (it shares nothing
with the node): it connects to a node's monitor port, gives the password,
and keeps the screen, cursor, status lines and beeps the node's frames
describe.  Keys, sysop keys, status pages and a redraw go the other way."""
import select
import socket
import time

from .common import TIMEOUT, wait_until

__all__ = ["MonitorClient"]

_ROW = 160


class MonitorClient:
    def __init__(self, port, password, host="127.0.0.1", timeout=None):
        self.timeout = TIMEOUT if timeout is None else timeout
        self.sock = wait_until(lambda: self._connect(host, port), self.timeout, "the monitor port to listen")
        self.sock.setblocking(False)
        self.cells = bytearray(b" \x07" * (25 * 80))
        self.cursor = (1, 1)
        self.status = (0, "", "")
        self.beeps = 0
        self.frames = []          # (type, b1, b2, b3) of every frame received
        self.closed = False
        self._buf = bytearray()
        self.wait_frame(10)       # the greeting comes as soon as the node takes the call
        self.send(bytes([11, len(password), 0, 0]) + password.encode("cp437"))

    @staticmethod
    def _connect(host, port):
        try:
            return socket.create_connection((host, port), timeout=1)
        except OSError:
            return None

    def send(self, data):
        self.sock.setblocking(True)
        try:
            self.sock.sendall(data)
        finally:
            self.sock.setblocking(False)

    def key(self, text):
        for ch in text.encode("cp437"):
            self.send(bytes([2, ch, 0, 0]))

    def sysop_key(self, letter):
        self.send(bytes([7, ord(letter), 0, 0]))

    def page(self, n):
        self.send(bytes([5, n, 0, 0]))

    def redraw(self):
        self.send(bytes([12, 0, 0, 0]))

    def pump(self, timeout=0.05):
        while not self.closed:
            r, _, _ = select.select([self.sock], [], [], timeout)
            if not r:
                break
            try:
                data = self.sock.recv(65536)
            except BlockingIOError:
                break
            if not data:
                self.closed = True
                break
            self._buf += data
            timeout = 0
        self._parse()

    def _parse(self):
        b = self._buf
        while len(b) >= 4:
            t, b1, b2, b3 = b[0], b[1], b[2], b[3]
            size = (b1 << 8 | b2) if t in (1, 8) else (b2 + b3) if t == 6 else 0
            if len(b) < 4 + size:
                break
            payload = bytes(b[4:4 + size])
            del b[:4 + size]
            self.frames.append((t, b1, b2, b3))
            if t == 1:
                self.cells[:len(payload)] = payload[:len(self.cells)]
            elif t == 8 and 1 <= b3 <= 25:
                self.cells[(b3 - 1) * _ROW:b3 * _ROW] = payload
            elif t == 3:
                self.cursor = (b1, b2)
            elif t == 4:
                self.beeps += 1
            elif t == 6:
                self.status = (b1, payload[:b2].decode("cp437"), payload[b2:].decode("cp437"))

    def wait_frame(self, type_, timeout=None):
        start = len(self.frames)
        end = time.monotonic() + (self.timeout if timeout is None else timeout)
        while not any(f[0] == type_ for f in self.frames[start:]):
            if self.closed or time.monotonic() >= end:
                raise AssertionError("no monitor frame of type %d (got %r)" % (type_, self.frames[start:]))
            self.pump(0.05)

    def rows(self):
        """The screen as text, one line a row, trailing blanks removed."""
        out = []
        for r in range(25):
            raw = bytes(self.cells[r * _ROW:(r + 1) * _ROW:2]).replace(b"\0", b" ")
            out.append(raw.decode("cp437").rstrip())
        return out

    def wait_for(self, text, timeout=None):
        end = time.monotonic() + (self.timeout if timeout is None else timeout)
        while not any(text in r for r in self.rows()):
            if self.closed or time.monotonic() >= end:
                raise AssertionError("%r not on the monitor's screen:\n%s" % (text, "\n".join(self.rows())))
            self.pump(0.05)

    def close(self):
        self.closed = True
        try:
            self.sock.close()
        except OSError:
            pass
