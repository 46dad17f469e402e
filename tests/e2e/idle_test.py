"""A node whose caller sits at a menu sleeps on its channel: its threads wake
only for their timers (a few times a second), and it never spins.  What the
idle node costs in CPU is a benchmark figure (bench/bench_calls: idle CPU of
a node at a menu), not asserted here: a count of wake-ups does not change
with the machine's load, a CPU time does.  The wait is
KORVIX_E2E_IDLE_SECONDS (default 20)."""
import glob
import os
import time

from korvix_e2e import E2ETestCase, main, logon, proc_cpu_seconds

SECONDS = float(os.environ.get("KORVIX_E2E_IDLE_SECONDS", "20"))
WAKEUPS_PER_SECOND = 20


def voluntary_switches(pid):
    """The times the process's threads went to sleep, summed over its threads."""
    total = 0
    for status in glob.glob("/proc/%d/task/*/status" % pid):
        try:
            with open(status) as f:
                total += sum(int(l.split()[1]) for l in f if l.startswith("voluntary_ctxt_switches"))
        except OSError:
            pass  # a thread that ended meanwhile
    return total


class IdleTest(E2ETestCase):
    def test_a_node_at_a_menu_sleeps_on_its_channel(self):
        bbs = self.make_system()
        front = bbs.telnet_front_end()
        caller = front.call()
        logon(caller, "Sysop Test", "secret1")
        caller.wait_for("press a key")
        caller.settle(1)  # what the menu started has finished
        pid = front.wait_node(0)
        cpu, sleeps, start = proc_cpu_seconds(pid), voluntary_switches(pid), time.monotonic()
        caller.settle(SECONDS)
        waited = time.monotonic() - start
        cpu, sleeps = proc_cpu_seconds(pid) - cpu, voluntary_switches(pid) - sleeps
        self.assertFalse(caller.closed)
        self.assertLess(sleeps, waited * WAKEUPS_PER_SECOND,
                        "%d wake-ups in %.1f s at a menu" % (sleeps, waited))
        # A node that spins takes a whole core however loaded the machine is.
        self.assertLess(cpu, waited / 10, "%.2f s of CPU in %.1f s at a menu" % (cpu, waited))
        caller.type("G")
        caller.wait_closed()
        self.assertEqual(front.wait_exits(1), [0])


if __name__ == "__main__":
    main()
