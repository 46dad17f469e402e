"""The day's load: the whole day of korvix_e2e.day (tests/e2e/day_test.py
runs it small) with CALLERS callers at once, round after round for at least
SECONDS, then its checks.  It prints the day's figures (calls, messages,
files, CPU per call) and the figure "CPU per call in the day's load"
beside the CPU of starting and ending korvix_noop, a program that does
nothing, measured in the same run.

Run by bench.sh as build/bench/bench/bench_day (optimised build); other
arguments than the ones below are ignored.
  --day-callers N   callers at once (default 50; 0 leaves the day out)
  --day-seconds S   the day's length at the least (default 600)
  --day-seed N      the seed of the callers' mix (default: a new one, printed)
  --day-think S     a caller waits up to S seconds before each step (default
                    15: the calls overlap as real ones do, and the day's
                    rounds, 12 at the most, fill its ten minutes)
"""
import argparse
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.setdefault("KORVIX_SOURCE", os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))

import korvix_e2e as e2e  # noqa: E402
from korvix_e2e.day import check_day, run_day  # noqa: E402
from bench_calls import _Run, children_cpu, noop_run, ratio  # noqa: E402
from bench_figure import figure, missing  # noqa: E402

NAME = "CPU per call in the day's load"
GOAL = "<= 10 ms a call"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--day-callers", type=int, default=50)
    ap.add_argument("--day-seconds", type=float, default=600)
    ap.add_argument("--day-seed", type=int, default=None)
    ap.add_argument("--day-think", type=float, default=15)
    args, _ = ap.parse_known_args()
    if not args.day_callers:
        missing(NAME, "left out (--day-callers 0)", GOAL)
        return
    noop = os.path.join(e2e.BUILD, "bench", "korvix_noop")
    run = _Run()
    try:
        day = run_day(run, args.day_callers, rounds=2, seconds=args.day_seconds, seed=args.day_seed,
                      think=args.day_think)
        check_day(run, day)
        # socat has waited for every node by now (check_day took their exit
        # codes); the window's node is tmux's child and not counted.
        nodes = children_cpu(day.front.proc.pid)
        calls = day.calls + 1  # and the listener's
        per_call = nodes * 1000 / calls
        noop_cpu = statistics.median(noop_run(noop)[1] for _ in range(50))
        print("day: %d callers at once, %d rounds, %.0f s" % (args.day_callers, day.rounds, day.took))
        print("day: calls %d, messages %d, file listings %d and searches %d, on-line messages %d, doors %d" % (
            calls, day.messages(), day.listings, day.searches, day.olms, day.doors))
        print("day: CPU of the nodes %.2f s, %.1f ms a call" % (nodes, per_call))
        print("  anchor, CPU of starting and ending a program that does nothing: %.2f ms" % noop_cpu)
        print("  ratio: %.1fx (goal 10 ms a call)" % ratio(per_call, noop_cpu))
        figure(NAME + ", %d callers at once" % args.day_callers, "%.1f ms" % per_call,
               "start and end of a program that does nothing %.2f ms" % noop_cpu, ratio(per_call, noop_cpu), GOAL)
    finally:
        run.doCleanups()


if __name__ == "__main__":
    main()
