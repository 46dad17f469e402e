"""The whole path of a transfer: socat hands the accepted socket to a node
cut down to one transfer (transfer_node, built from the libraries, takes it
as the node does with -XT -H0 and runs the protocol front end); the caller
is inetutils telnet run as "telnet -8 -E", with lrzsz's program in its
terminal.  Zmodem, Ymodem and Xmodem both ways; the files arrive byte for
byte, 255s, CR NUL and the client's escape key among them."""
import os
import random
import shutil
import socket
import sys
import tempfile
import threading
import tty
import unittest

from korvix_e2e import BUILD, TIMEOUT, E2ETestCase, main, one_call_listener
from korvix_e2e.callers import relay_terminal

NODE = os.path.join(BUILD, "tests", "e2e", "transfer_node")


def every_byte(n, seed):
    rng = random.Random(seed)
    # The telnet-sensitive sequences first, then every byte value at random.
    head = b"\xff\xff\r\x00\r\n\x1d\x03\x11\x13\x18*\x18C" + bytes(range(256))
    return (head + bytes(rng.randrange(256) for _ in range(n)))[:n]


class TransferOverTelnetTest(E2ETestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="korvix-xfer-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        for d in ("node/sys", "node/up", "files", "far"):
            os.makedirs(os.path.join(self.tmp, d))

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def transfer(self, mode, letter, far_argv, files):
        """Runs one transfer; files (name -> bytes) are the node's to send
        (mode "send") or the caller's.  Returns the node's booking lines."""
        where = "files" if mode == "send" else "far"
        for name, data in files.items():
            with open(self.path(where, name), "wb") as f:
                f.write(data)
        node_args = [self.path("node"), mode, letter]
        if mode == "send":
            node_args += [self.path("files", n) for n in files]
        proc, port = one_call_listener(self.path("node"), dict(os.environ, TZ="UTC"), node_args, program=NODE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        caller = self.make_caller(port, telnet_args=("-8", "-E"))
        code = caller.hand_terminal_to(far_argv, cwd=self.path("far"))
        self.assertEqual(proc.wait(timeout=TIMEOUT * 3), 0)
        self.assertEqual(code, 0, "%s ended with %d" % (far_argv[0], code))
        with open(self.path("node", "result")) as f:
            return f.read().splitlines()

    def read(self, *parts):
        with open(self.path(*parts), "rb") as f:
            return f.read()

    def check_download(self, letter, far_argv, files, padded=False):
        lines = self.transfer("send", letter, far_argv, files)
        self.assertEqual(lines[0].split()[0], str(len(files)))
        for name, data in files.items():
            got = self.read("far", name)
            if padded:  # Xmodem fills the last block with ^Z
                self.assertEqual(got.rstrip(b"\x1a"), data.rstrip(b"\x1a"))
                self.assertEqual(len(got) % 128, 0)
            else:
                self.assertEqual(got, data, name)

    def check_upload(self, letter, far_argv, files, stored):
        lines = self.transfer("receive", letter, far_argv + list(files), files)
        self.assertEqual(len(lines) - 1, len(files))
        for (name, data), as_name in zip(files.items(), stored):
            got = self.read("node", "up", as_name)
            if letter == "X":
                self.assertEqual(got[:len(data)], data)
                self.assertFalse(got[len(data):].strip(b"\x1a"))
            else:
                self.assertEqual(got, data, as_name)

    def test_what_the_client_showed_before_it_ended_reaches_the_program(self):
        # The client shows a node's last bytes and ends (a sender's last ACK
        # comes with its "Connection closed" and the end of its tty): the
        # program still gets all it showed, however much was left unread.
        size = 1 << 19  # more than the program's socket holds unread
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        tty.setraw(slave)
        os.set_blocking(master, False)
        ours, program = socket.socketpair()
        self.addCleanup(ours.close)
        self.addCleanup(program.close)
        ours.setblocking(False)
        stop_r, stop_w = os.pipe()
        for fd in (stop_r, stop_w):
            self.addCleanup(os.close, fd)
        relay = threading.Thread(target=relay_terminal, args=(master, ours, b"<", stop_r), daemon=True)
        relay.start()
        self.addCleanup(lambda: (os.write(stop_w, b"x"), relay.join()))
        shown = b"x" * size + b"\x06Connection closed by foreign host.\r\n"
        done = 0
        while done < len(shown):
            done += os.write(slave, shown[done:])
        os.close(slave)  # the client ends
        got = bytearray()
        program.settimeout(TIMEOUT)
        while len(got) < len(shown) + 1:
            data = program.recv(65536)
            if not data:
                break
            got += data
        self.assertEqual(bytes(got), b"<" + shown)
        program.shutdown(socket.SHUT_WR)  # the program ends: so does the relay
        relay.join(TIMEOUT)
        self.assertFalse(relay.is_alive())

    def test_zmodem_both_ways(self):
        files = {"a.bin": every_byte(300000, 1), "one.bin": b"\xff"}
        self.check_download("Z", ["rz"], files)
        self.check_upload("Z", ["sz"], {"b.bin": every_byte(300000, 2), "c.bin": b""}, ["b.bin", "c.bin"])

    def test_ymodem_both_ways(self):
        self.check_download("Y", ["rb"], {"y.bin": every_byte(20000, 3)})
        self.check_upload("Y", ["sb"], {"z.bin": every_byte(20000, 4)}, ["Z.BIN"])

    def test_xmodem_both_ways(self):
        self.check_download("X", ["rx", "-c", "x.bin"], {"x.bin": every_byte(12800, 5)}, padded=True)
        self.check_upload("X", ["sx"], {"w.bin": every_byte(10000, 6)}, ["UPLOAD.001"])


if __name__ == "__main__":
    main()
