"""A node whose caller sits at a menu waits on its channel: over a minute it
uses less than 0.1 s of CPU.  The wait is shortened to
KORVIX_E2E_IDLE_SECONDS (default 20) with the same ratio."""
import os
import time
import unittest

from korvix_e2e import E2ETestCase, main, logon, proc_cpu_seconds

SECONDS = float(os.environ.get("KORVIX_E2E_IDLE_SECONDS", "20"))
CPU_PER_SECOND = 0.1 / 60


class IdleTest(E2ETestCase):
    def test_a_node_at_a_menu_uses_next_to_no_cpu(self):
        bbs = self.make_system()
        front = bbs.telnet_front_end()
        caller = front.call()
        logon(caller, "Sysop Test", "secret1")
        caller.wait_for("press a key")
        caller.settle(1)  # what the menu started has finished
        pid = front.wait_node(0)
        before, start = proc_cpu_seconds(pid), time.monotonic()
        caller.settle(SECONDS)
        used, waited = proc_cpu_seconds(pid) - before, time.monotonic() - start
        self.assertFalse(caller.closed)
        self.assertLess(used, waited * CPU_PER_SECOND,
                        "%.3f s of CPU in %.1f s at a menu" % (used, waited))
        caller.type("G")
        caller.wait_closed()
        self.assertEqual(front.wait_exits(1), [0])


if __name__ == "__main__":
    main()
