"""Whole-program figures of the node program, measured the way a caller
meets it: through the socat telnet front end on 127.0.0.1.  Each figure is
given beside its anchor, measured in the same run, and as a ratio to it:

- accept to first byte: from the caller's connect to the first byte the node
  sends (its telnet offers), median and 90th percentile of CALLS calls
  after the system's first;
  anchor: starting and ending korvix_noop, a C++ program that does nothing;
- memory of a node whose caller sits at a menu: resident, and private (the
  anonymous pages: heap, stacks, written data); anchor: korvix_noop waiting;
- CPU of a node idle at a menu while the semaphore directory holds the busy
  semaphores of 249 other nodes (measured from a few seconds after they came,
  as the steady state of a busy system); anchor: the same node with none
  there;
- system calls of a call (a logon and the walk of the load test's callers,
  the node's threads together, traced with strace), with its stats and its
  sends; anchor: the system calls of korvix_noop;
- the load of tests/e2e/load_test.py (LOAD callers registering at once,
  then calling again): its time and the CPU a call takes; anchor: the CPU
  of starting and ending korvix_noop.

Every scratch system is dated an hour back once made, as a system is that
has run a while.

Run by bench.sh as build/bench/bench/bench_calls (optimised build); other
arguments than the ones below are ignored.
  --calls N   calls for the first-byte figure (default 50)
  --idle S    seconds of each idle measurement (default 10; 0 leaves it out)
  --load N    callers of the load run (default 50; 0 leaves it out)
"""
import argparse
import collections
import glob
import os
import socket
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.setdefault("KORVIX_SOURCE", os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))

import korvix_e2e as e2e  # noqa: E402
import call_costs_test  # noqa: E402
import load_test  # noqa: E402
from bench_figure import figure, missing  # noqa: E402

OTHER_NODES = 249


class _Run(e2e.E2ETestCase):
    """A test case only for its scratch systems, assertions and cleanups.
    Each system's directories are dated an hour back once it is made, as a
    system's are that has run a while (a node keeps the names of a
    directory only once it has not changed for a few seconds)."""

    def runTest(self):
        pass

    def make_system(self, *args, **kwargs):
        bbs = super().make_system(*args, **kwargs)
        call_costs_test.age_tree(bbs.dir)
        return bbs


def first_byte_ms(port):
    s = socket.socket()
    start = time.perf_counter()
    s.connect(("127.0.0.1", port))
    s.settimeout(30)
    s.recv(1)
    took = time.perf_counter() - start
    s.close()
    return took * 1000


def noop_run(noop):
    """Wall milliseconds and CPU milliseconds of one start and end."""
    start = time.perf_counter()
    proc = subprocess.Popen([noop])
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    took = (time.perf_counter() - start) * 1000
    return took, (usage.ru_utime + usage.ru_stime) * 1000


def children_cpu(pid):
    """CPU of the ended children a process has waited for (socat's nodes)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[13]) + int(fields[14])) / os.sysconf("SC_CLK_TCK")


def run_ns(pid):
    """CPU nanoseconds a running process has used, its threads together."""
    total = 0
    for path in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total


def memory_kb(pid):
    """Resident and private (anonymous) KB of a running process."""
    with open("/proc/%d/status" % pid) as f:
        mem = {l.split(":")[0]: int(l.split()[1]) for l in f if l.startswith(("VmRSS", "RssAnon"))}
    return mem["VmRSS"], mem["RssAnon"]


def quantiles(values):
    values = sorted(values)
    return statistics.median(values), values[int(len(values) * 0.9) - 1]


def ratio(value, anchor):
    return value / anchor if anchor else float("inf")


def idle_ms_per_minute(pid, caller, seconds):
    before, start = run_ns(pid), time.monotonic()
    caller.settle(seconds)
    used, waited = run_ns(pid) - before, time.monotonic() - start
    return used / 1e6 * 60 / waited


def syscalls(trace):
    """Counts of a strace -f trace's system calls by name."""
    return collections.Counter(c[1] for c in call_costs_test.read_trace(trace))


def traced_call_counts(bbs, noop):
    """System calls of one logon and walk, and of korvix_noop."""
    trace = os.path.join(bbs.root, "bench-trace")
    front = bbs.telnet_front_end(wrapper=("strace", "-f", "-qq", "-o", trace))
    call_costs_test.age_tree(bbs.dir)  # again: the calls before changed some
    caller = front.call()
    e2e.logon(caller, "Sysop Test", "secret1")
    e2e.walk(caller)
    front.wait_exits(1)
    front.stop()
    node = syscalls(trace)
    subprocess.run(["strace", "-f", "-qq", "-o", trace, noop], check=True)
    return node, syscalls(trace)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--calls", type=int, default=50)
    ap.add_argument("--idle", type=float, default=10)
    ap.add_argument("--load", type=int, default=50)
    args, _ = ap.parse_known_args()
    noop = os.path.join(e2e.BUILD, "bench", "korvix_noop")
    run = _Run()
    try:
        bbs = run.make_system()
        front = bbs.telnet_front_end()
        # A system's first call makes its log and the node's directory: the
        # calls measured come after it, on a system that has run a while.
        first_byte_ms(front.port)
        front.wait_exits(1, timeout=120)
        call_costs_test.age_tree(bbs.dir)
        times = [first_byte_ms(front.port) for _ in range(args.calls)]
        front.wait_exits(args.calls + 1, timeout=120)
        med, p90 = quantiles(times)
        base = [noop_run(noop) for _ in range(args.calls)]
        bmed, bp90 = quantiles([b[0] for b in base])
        noop_cpu = statistics.median([b[1] for b in base])
        print("accept to first byte: median %.2f ms, 90%% %.2f ms (%d calls)" % (med, p90, args.calls))
        print("  anchor, start and end of a program that does nothing: median %.2f ms, 90%% %.2f ms" % (bmed, bp90))
        print("  ratio: %.2fx (goal 3x or better)" % ratio(med, bmed))
        figure("accept to first byte, median of %d calls" % args.calls, "%.2f ms" % med,
               "start and end of a program that does nothing %.2f ms" % bmed, ratio(med, bmed), "<= 3x")

        waiting = subprocess.Popen([noop, "--wait"], stdin=subprocess.PIPE)
        time.sleep(0.2)
        noop_rss, noop_private = memory_kb(waiting.pid)
        waiting.stdin.close()
        waiting.wait()

        caller = front.call()
        e2e.logon(caller, "Sysop Test", "secret1")
        caller.wait_for("press a key")
        caller.settle(1)
        pid = front.wait_node(-1)
        rss, private = memory_kb(pid)
        with open("/proc/%d/status" % pid) as f:
            peak = [l.split()[1] for l in f if l.startswith("VmHWM")][0]
        print("node at a menu: resident %d KB (peak %s KB), private %d KB" % (rss, peak, private))
        print("  anchor, a program that does nothing: resident %d KB, private %d KB" % (noop_rss, noop_private))
        print("  ratios: resident %.2fx, private %.2fx (goals 4096 KB resident, private under 1024 KB)" % (
            ratio(rss, noop_rss), ratio(private, noop_private)))
        figure("resident memory of a node at a menu", "%d KB" % rss,
               "a program that does nothing %d KB" % noop_rss, ratio(rss, noop_rss), "<= 4096 KB")
        figure("private memory of a node at a menu", "%d KB" % private,
               "a program that does nothing %d KB" % noop_private, ratio(private, noop_private), "< 1024 KB")

        idle_name = "idle CPU of a node at a menu, %d nodes" % (OTHER_NODES + 1)
        if not args.idle:
            missing(idle_name, "left out (--idle 0)", "1x, no growth")
        else:
            alone = idle_ms_per_minute(pid, caller, args.idle)
            sem = bbs.path("semaphore")
            made = []
            for n in range(2, 2 + OTHER_NODES):
                p = os.path.join(sem, "rabusy.%d" % n)
                if not os.path.exists(p):
                    open(p, "w").close()
                    made.append(p)
            caller.settle(3)  # the others' calls have begun before this minute
            busy = idle_ms_per_minute(pid, caller, args.idle)
            for p in made:
                os.remove(p)
            print("node idle at a menu, %d other busy nodes: %.2f ms of CPU a minute" % (OTHER_NODES, busy))
            print("  anchor, the same node alone: %.2f ms a minute" % alone)
            print("  ratio: %.2fx (goal: no growth with the nodes, 1x)" % ratio(busy, alone))
            figure(idle_name, "%.2f ms a minute" % busy,
                   "the same node alone %.2f ms a minute" % alone, ratio(busy, alone), "1x, no growth")
        caller.type("G")
        caller.wait_closed()
        front.stop()

        if call_costs_test.can_trace():
            node, anchor = traced_call_counts(bbs, noop)
            stats = sum(node[n] for n in call_costs_test.STATS)
            sends = sum(node[n] for n in ("sendto", "send", "sendmsg"))
            print("system calls of a call (logon and walk): %d, of them %d stats, %d sends, %d opens" % (
                sum(node.values()), stats, sends, node["openat"]))
            print("  anchor, a program that does nothing: %d system calls" % sum(anchor.values()))
            print("  ratio: %.1fx" % ratio(sum(node.values()), sum(anchor.values())))
            figure("system calls of a call (logon and walk)", "%d" % sum(node.values()),
                   "a program that does nothing %d" % sum(anchor.values()),
                   ratio(sum(node.values()), sum(anchor.values())))
        else:
            print("system calls of a call: left out, strace cannot trace here")
            missing("system calls of a call (logon and walk)", "strace cannot trace here")

        if not args.load:
            missing("CPU per call, load test", "left out (--load 0)",
                    "<= 10 ms a call")
        else:
            load_test.CALLERS = args.load
            before = os.times()
            lbbs, lfront, _, _, took = load_test.run_load(run, args.load)
            after = os.times()
            # socat has waited for every node by now (their exit codes are in).
            nodes = children_cpu(lfront.proc.pid)
            per_call = nodes * 1000 / (2 * args.load)
            clients = (after.children_user + after.children_system) - (before.children_user + before.children_system)
            print("load: %d callers at once, two calls each: %.1f s" % (args.load, took))
            print("load: CPU of the nodes %.2f s, %.1f ms a call" % (nodes, per_call))
            print("  anchor, CPU of starting and ending a program that does nothing: %.2f ms" % noop_cpu)
            print("  ratio: %.1fx (goal 10 ms a call)" % ratio(per_call, noop_cpu))
            # The day's load (bench_day) gives the figure of a day's mixed
            # calls; this one is of the load test's plain logons and walks.
            figure("CPU per call, load test of %d callers" % args.load,
                   "%.1f ms" % per_call, "start and end of a program that does nothing %.2f ms" % noop_cpu,
                   ratio(per_call, noop_cpu), "<= 10 ms a call")
            print("load: CPU of the callers' telnet clients %.2f s, of this script %.2f s" % (
                clients, (after.user + after.system) - (before.user + before.system)))
    finally:
        run.doCleanups()


if __name__ == "__main__":
    main()
