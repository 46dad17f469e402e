"""Hostile callers: a flood of random bytes on a plain socket caller, the
sanitizer reports in a front end's log, a watch on paths outside the system
directory, and a count of the terminal reports a caller's screen answers."""
import os
import random
import re
import select
import time

from .common import TIMEOUT

__all__ = ["flood", "sanitizer_reports", "PathWatch", "count_reports"]

_SANITIZER = re.compile(rb"AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|runtime error:|"
                        rb"SUMMARY: |Segmentation fault|Aborted")


def flood(caller, nbytes, seed, chunk=256, quiet=0.01, timeout=None):
    """Sends nbytes of random bytes (from seed) on a RawCaller's socket,
    chunk bytes at a time, each once the node has gone quiet for quiet
    seconds (the node keeps a short type-ahead buffer, so bytes sent all at
    once would mostly be dropped before any prompt saw them); what the node
    sends is read away (not fed to the screen, the last 64 KiB kept in the
    transcript).  Stops early when the node closes the line.  Returns
    (bytes sent, bytes received, whether the line is still up)."""
    rng = random.Random(seed)
    sock = caller.sock
    end = time.monotonic() + (TIMEOUT * 20 if timeout is None else timeout)
    sent = got = 0

    def read(wait):
        nonlocal got
        r, _, _ = select.select([sock], [], [], wait)
        if not r:
            return False
        try:
            data = sock.recv(65536)
        except BlockingIOError:
            return True
        except OSError:
            data = b""
        if not data:
            caller.closed = True
            return False
        got += len(data)
        caller.transcript[:] = caller.transcript[-65536:] + data[-65536:]
        return True

    while not caller.closed and sent < nbytes:
        if time.monotonic() >= end:
            raise AssertionError("the node took %d of %d bytes in the time given" % (sent, nbytes))
        pending = rng.randbytes(min(chunk, nbytes - sent))
        while pending and not caller.closed:
            _, w, _ = select.select([], [sock], [], 0.5)
            if w:
                try:
                    n = sock.send(pending)
                except BlockingIOError:
                    n = 0
                except OSError:
                    caller.closed = True
                    break
                pending = pending[n:]
                sent += n
            read(0)
        # Until the node has answered what it got and gone quiet (a node
        # still drawing a long screen is given up to a second).
        settle = time.monotonic() + 1.0
        while not caller.closed and time.monotonic() < settle and read(quiet):
            pass
    return sent, got, not caller.closed


def sanitizer_reports(front):
    """Lines of a front end's log (socat's and the nodes' stderr) that tell of
    a sanitizer report or a crash."""
    with front.lock:
        return [line for line in front.socat_log if _SANITIZER.search(line)]


class PathWatch:
    """The names under some directories and the existence of some paths,
    taken now and compared later: changed() lists what appeared or went.
    Directories in skip (a system's own) are left out."""

    def __init__(self, dirs=(), paths=(), skip=()):
        self.dirs, self.paths = list(dirs), list(paths)
        self.skip = {os.path.realpath(d) for d in skip}
        self.before = self._take()

    def _take(self):
        seen = set()
        for d in self.dirs:
            for root, subdirs, files in os.walk(d):
                subdirs[:] = [n for n in subdirs if os.path.realpath(os.path.join(root, n)) not in self.skip]
                seen.update(os.path.join(root, n) for n in subdirs + files)
        seen.update(p for p in self.paths if os.path.lexists(p))
        return seen

    def changed(self):
        now = self._take()
        return sorted(("+" + p for p in now - self.before)) + sorted(("-" + p for p in self.before - now))


def count_reports(caller):
    """Counts the answers a caller's screen gives to the node's status and
    cursor-position requests from now on; returns a list that grows by one
    item (the answer) each time."""
    answers = []
    screen = caller.screen
    answer = screen.write_process_input

    def counted(data):
        answers.append(data)
        answer(data)
    screen.write_process_input = counted
    return answers
