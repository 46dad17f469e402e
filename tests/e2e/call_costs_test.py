"""What a call costs the system, counted in system calls with Debian's
strace (skipped where the kernel lets no process be traced).  Counts, not
times: a caller who logs on and walks the menus (top, settings, back, the
version and usage screens, goodbye)

- opens the language file once (the default language is the caller's too),
- reads each menu's files once per visit, each in one read,
- never sleeps: no missing file is tried again, the call starts at once,
- finds files by the name as given, without looking up every directory on
  the way, and reads a directory at most once while it is unchanged,
- sends a screen or a prompt at a time, never a line at a time: at most one
  packet per key typed and per 1024 bytes, and a few for the negotiation;

and a node idle at a menu beside the busy semaphores of 249 other nodes
stats none of them and reads the semaphore directory only when it changed.

The scratch system's directories are dated an hour back before a traced
call, as a system's are that has run for a while."""
import collections
import os
import re
import shutil
import subprocess
import time
import unittest

from korvix_e2e import E2ETestCase, main, logon, register

import load_test

NAME, PASSWORD = "Cost Caller", "pwcost"
STATS = ("newfstatat", "stat", "lstat", "statx")
WALK_KEYS = 7  # S, Q, V, Enter, U, Enter, G (see load_test.walk)


def can_trace():
    if not shutil.which("strace"):
        return False
    return subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "true"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


_CALL = re.compile(r"^(\d+) +(\w+)\((.*)\) += (-?\d+|\?)")
_UNFINISHED = re.compile(r"^(\d+) +(\w+)\((.*) <unfinished \.\.\.>$")
_RESUMED = re.compile(r"^(\d+) +<\.\.\. (\w+) resumed>(.*)\) += (-?\d+|\?)")


def read_trace(path):
    """The system calls of a trace as (pid, name, arguments, result), the
    halves of a call another thread interrupted put together."""
    calls, pending = [], {}
    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            m = _UNFINISHED.match(line)
            if m:
                pending[(m.group(1), m.group(2))] = m.group(3)
                continue
            m = _RESUMED.match(line)
            if m:
                pid, name, rest, ret = m.groups()
                calls.append((pid, name, pending.pop((pid, name), "") + rest, int(ret) if ret != "?" else None))
                continue
            m = _CALL.match(line)
            if m:
                pid, name, args, ret = m.groups()
                calls.append((pid, name, args, int(ret) if ret != "?" else None))
    return calls


def path_of(args):
    m = re.search(r'"([^"]*)"', args)
    return m.group(1) if m else ""


def age_tree(root):
    """Dates every directory below root an hour back."""
    then = time.time() - 3600
    for d, _, _ in os.walk(root):
        os.utime(d, (then, then))


@unittest.skipUnless(can_trace(), "strace cannot trace here")
class CallCostsTest(E2ETestCase):
    def traced_call(self, bbs):
        """One logon and walk under strace: the calls of the node (its
        threads included), and what was typed."""
        trace = os.path.join(bbs.root, "trace")  # beside the system, not in it
        # (A sanitizer build's leak check cannot run under a tracer.)
        asan = ":".join(o for o in (os.environ.get("ASAN_OPTIONS"), "detect_leaks=0") if o)
        front = bbs.telnet_front_end(wrapper=("strace", "-f", "-qq", "-o", trace), ASAN_OPTIONS=asan)
        age_tree(bbs.dir)
        caller = front.call()
        logon(caller, NAME, PASSWORD)
        load_test.walk(caller)
        self.assertEqual(front.wait_exits(1), [0])
        return read_trace(trace), len(NAME) + 1 + len(PASSWORD) + 1 + WALK_KEYS

    def test_a_call_opens_reads_stats_and_sends_little(self):
        bbs = self.make_system()
        first = bbs.telnet_front_end()
        self.assertEqual(first.register_user(NAME, PASSWORD), [0])
        first.stop()

        calls, typed = self.traced_call(bbs)
        names = collections.Counter(c[1] for c in calls)
        # Opens, and the reads and directory reads of what was opened, by
        # the name's last part.
        opened, reads, dirs = collections.Counter(), collections.Counter(), collections.Counter()
        fds = {}
        for pid, name, args, ret in calls:
            if name == "openat":
                p = os.path.basename(path_of(args).rstrip("/")).lower()
                opened[p] += 1
                if ret is not None and ret >= 0:
                    fds[(pid, ret)] = p
            elif name == "close":
                fds.pop((pid, int(args.split(",")[0])), None)
            elif name in ("read", "getdents64"):
                (reads if name == "read" else dirs)[fds.get((pid, int(args.split(",")[0])), "")] += 1
        self.assertEqual(opened["english.ral"], 1, opened)
        # Visits: top, settings, top again (the version and usage screens
        # come back to the same visit); the global menu with each.
        self.assertEqual((opened["top.mnu"], opened["settings.mnu"], opened["globalra.mnu"]), (2, 1, 3), opened)
        for menu in ("top.mnu", "settings.mnu", "globalra.mnu"):
            self.assertEqual(reads[menu], opened[menu], menu)
        # A file that is not there is tried once per look (vip.ctl at logon).
        self.assertLessEqual(opened["vip.ctl"], 2, opened)
        self.assertEqual(names["clock_nanosleep"] + names["nanosleep"], 0, "a call waited for nothing")

        # Names are found as given: no directory above the system's is
        # looked at (it was, for every open, as a case-blind search), and a
        # directory that did not change is read once (a read and its end).
        above = [c for c in calls if c[1] in STATS and path_of(c[2]) and bbs.dir.startswith(path_of(c[2]).rstrip("/"))
                 and path_of(c[2]).rstrip("/") != bbs.dir]
        self.assertEqual(above, [])
        self.assertLessEqual(dirs["text"], 2, dirs)
        self.assertLessEqual(dirs["menus"], 2, dirs)

        sends = [ret for _, name, _, ret in calls if name in ("sendto", "send", "sendmsg") and ret and ret > 0]
        self.assertLessEqual(len(sends), typed + sum(sends) // 1024 + 12,
                             "%d packets, %d bytes, %d keys typed: %r" % (len(sends), sum(sends), typed, sends))

    def test_an_idle_node_stats_no_other_nodes_semaphore(self):
        bbs = self.make_system()
        front = bbs.telnet_front_end()
        caller = front.call()
        register(caller, NAME, PASSWORD)
        caller.wait_for("press a key")
        pid = front.wait_node(-1)
        sem = bbs.path("semaphore")
        for n in range(2, 251):
            open(os.path.join(sem, "rabusy.%d" % n), "w").close()
        age_tree(bbs.dir)
        trace = os.path.join(bbs.root, "idle-trace")
        tracer = subprocess.Popen(["strace", "-f", "-qq", "-p", str(pid), "-o", trace],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(tracer.wait)
        self.addCleanup(tracer.terminate)
        caller.settle(3)  # six looks for a RAXIT semaphore
        tracer.terminate()
        tracer.wait()
        calls = read_trace(trace)
        self.assertEqual([c for c in calls if "rabusy" in c[2]], [])
        dir_reads = [c for c in calls if c[1] == "getdents64"]
        self.assertLessEqual(len(dir_reads), 4, dir_reads)  # one look at the change: a read and its end
        caller.type("G")
        caller.wait_closed()
        self.assertEqual(front.wait_exits(1), [0])


if __name__ == "__main__":
    main()
