"""Whole-program figures of the node program, measured the way a caller
meets it: through the socat telnet front end on 127.0.0.1.

- accept to first byte: from the caller's connect to the first byte the node
  sends (its telnet offers), median and 90th percentile of CALLS calls,
  beside starting and ending a C++ program that does nothing (korvix_noop);
- resident memory of a node whose caller sits at a menu;
- the load of tests/e2e/load_test.py (LOAD callers registering at once,
  then calling again), with its time and the CPU the nodes used.

Run by bench.sh as build/bench/bench/bench_calls (optimised build); other
arguments than the ones below are ignored.
  --calls N   calls for the first-byte figure (default 50)
  --load N    callers of the load run (default 50; 0 leaves it out)
"""
import argparse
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
import load_test  # noqa: E402


class _Run(e2e.E2ETestCase):
    """A test case only for its scratch systems, assertions and cleanups."""

    def runTest(self):
        pass


def first_byte_ms(port):
    s = socket.socket()
    start = time.perf_counter()
    s.connect(("127.0.0.1", port))
    s.settimeout(30)
    s.recv(1)
    took = time.perf_counter() - start
    s.close()
    return took * 1000


def noop_ms(noop):
    start = time.perf_counter()
    subprocess.run([noop], check=True)
    return (time.perf_counter() - start) * 1000


def children_cpu(pid):
    """CPU of the ended children a process has waited for (socat's nodes)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[13]) + int(fields[14])) / os.sysconf("SC_CLK_TCK")


def quantiles(values):
    values = sorted(values)
    return statistics.median(values), values[int(len(values) * 0.9) - 1]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--calls", type=int, default=50)
    ap.add_argument("--load", type=int, default=50)
    args, _ = ap.parse_known_args()
    noop = os.path.join(e2e.BUILD, "bench", "korvix_noop")
    run = _Run()
    try:
        bbs = run.make_system()
        front = bbs.telnet_front_end()
        times = [first_byte_ms(front.port) for _ in range(args.calls)]
        front.wait_exits(args.calls, timeout=120)
        med, p90 = quantiles(times)
        base = [noop_ms(noop) for _ in range(args.calls)]
        bmed, bp90 = quantiles(base)
        print("accept to first byte: median %.2f ms, 90%% %.2f ms (%d calls)" % (med, p90, args.calls))
        print("start and end of a program that does nothing: median %.2f ms, 90%% %.2f ms" % (bmed, bp90))

        caller = front.call()
        e2e.logon(caller, "Sysop Test", "secret1")
        caller.wait_for("press a key")
        caller.settle(1)
        pid = front.wait_node(-1)
        with open("/proc/%d/status" % pid) as f:
            mem = {l.split(":")[0]: l.split()[1] for l in f if l.startswith(("VmRSS", "VmHWM"))}
        print("node at a menu: resident %s KB (peak %s KB)" % (mem["VmRSS"], mem["VmHWM"]))
        caller.type("G")
        caller.wait_closed()

        if args.load:
            load_test.CALLERS = args.load
            before = os.times()
            lbbs, lfront, _, _, took = load_test.run_load(run, args.load)
            after = os.times()
            # socat has waited for every node by now (their exit codes are in).
            nodes = children_cpu(lfront.proc.pid)
            clients = (after.children_user + after.children_system) - (before.children_user + before.children_system)
            print("load: %d callers at once, two calls each: %.1f s" % (args.load, took))
            print("load: CPU of the nodes %.2f s (%.1f ms a call)" % (nodes, nodes * 1000 / (2 * args.load)))
            print("load: CPU of the callers' telnet clients %.2f s, of this script %.2f s" % (
                clients, (after.user + after.system) - (before.user + before.system)))
    finally:
        run.doCleanups()


if __name__ == "__main__":
    main()
