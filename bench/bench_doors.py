"""The round trip of a door, measured the way a caller meets it: a raw
socket caller at the doors menu presses the door's key; the figure runs
from the key to the door's first byte at the caller and on to the doors
menu's prompt again, less the half second the node lets the line settle
after a door (Part of the door's run by design).  Beside it, in the same
run: starting the same door program with posix_spawn and waiting for it.

Run by bench.sh as build/bench/bench/bench_doors (optimised build).
  --runs N   round trips (default 40)
"""
import argparse
import os
import socket
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.setdefault("KORVIX_SOURCE", os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))

import korvix_e2e as e2e  # noqa: E402
from bench_figure import figure  # noqa: E402

SETTLE_MS = 500
MARK = b"DOOR-FIRST-BYTE"
PROMPT = b"Your choice:"
DOOR = "printf '%s' >&\"$1\"\n" % MARK.decode()
ITEM = """
item B
  type 7
  data "sh \\x22$KORVIX/doors/bench.sh\\x22 *W"
  text "   ^B^  Bench door"
"""


class _Run(e2e.E2ETestCase):
    """A test case only for its scratch systems and cleanups."""

    def runTest(self):
        pass


def recv_until(sock, want, got=b""):
    while want not in got:
        data = sock.recv(65536)
        if not data:
            raise AssertionError("the node closed the line")
        got += data
    return got[got.index(want) + len(want):]


def round_trip_ms(sock):
    start = time.perf_counter()
    sock.sendall(b"B")
    rest = recv_until(sock, MARK)
    first = time.perf_counter()
    recv_until(sock, PROMPT, rest)
    back = time.perf_counter()
    return (back - start) * 1000 - SETTLE_MS, (first - start) * 1000


def spawn_ms(door, fd):
    start = time.perf_counter()
    pid = os.posix_spawn("/bin/sh", ["sh", door, "3"], dict(os.environ),
                         file_actions=[(os.POSIX_SPAWN_DUP2, fd, 3)])
    os.waitpid(pid, 0)
    return (time.perf_counter() - start) * 1000


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=40)
    args, _ = ap.parse_known_args()
    run = _Run()
    try:
        bbs = run.make_system(data_files={"menus/doors.mnu.txt": ITEM})
        door = bbs.path("doors", "bench.sh")
        with open(door, "w") as f:
            f.write(DOOR)
        front = bbs.telnet_front_end()
        caller = front.raw_call()
        e2e.logon(caller, "Sysop Test", "secret1")
        caller.wait_for("main menu")
        caller.type("D")
        caller.wait_for("Bench door")
        caller.settle(0.5)
        # From here on the bytes are read straight off the socket.
        sock = caller.sock
        sock.setblocking(True)
        sock.settimeout(30)
        # The two figures taken in turn, so that the machine's other work
        # weighs on both alike.
        r, w = os.pipe()
        trips, spawns = [], []
        for _ in range(args.runs):
            trips.append(round_trip_ms(sock))
            spawns.append(spawn_ms(door, w))
            os.read(r, 65536)
        os.close(r)
        os.close(w)
        trip = statistics.median(t for t, _ in trips)
        first = statistics.median(f for _, f in trips)
        anchor = statistics.median(spawns)
        print("door round trip (key to the door's first byte and back to the menu, less %d ms): "
              "median %.2f ms (first byte after %.2f ms), %d runs" % (SETTLE_MS, trip, first, args.runs))
        print("posix_spawn and wait of the same door: median %.2f ms" % anchor)
        print("ratio: %.2fx" % (trip / anchor))
        figure("door round trip, less the %d ms settle, median of %d" % (SETTLE_MS, args.runs), "%.2f ms" % trip,
               "posix_spawn and wait of the door %.2f ms" % anchor, trip / anchor, "<= 3x")
    finally:
        run.doCleanups()


if __name__ == "__main__":
    main()
