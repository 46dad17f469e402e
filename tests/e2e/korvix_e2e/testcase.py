"""The test case: scratch systems, callers and tmux windows cleaned up after
each test."""
import os
import shutil
import tempfile
import unittest

from .common import KORVIX, MKSYS, free_port, listening, wait_until
from .callers import Caller, RawCaller, Tmux
from .processes import System
from .msgbase import JAMNNTPD, JamNntpd
from .modem import ScriptedModem
from .monitor import MonitorClient

__all__ = ["E2ETestCase", "main"]

# ---- the test case ----

@unittest.skipUnless(os.path.exists(KORVIX) and os.path.exists(MKSYS), "korvix or korvix-mksys not built")
class E2ETestCase(unittest.TestCase):
    """unittest.TestCase with scratch systems and tmux windows that are
    cleaned up after the test (processes ended by pid, temp dirs removed)."""

    def make_system(self, **kw):
        tmp = tempfile.mkdtemp(prefix="korvix-e2e-")
        self.addCleanup(shutil.rmtree, tmp, True)
        system = System(tmp, **kw)
        self.addCleanup(system.cleanup)
        return system

    def make_caller(self, port, raw=False, **kw):
        """A caller on any listening port (closed when the test ends)."""
        c = RawCaller(port, **kw) if raw else Caller(port, **kw)
        self.addCleanup(c.close)
        return c

    def make_tmux(self, system, **kw):
        if not shutil.which("tmux"):
            self.skipTest("tmux missing")
        t = Tmux(system.root, **kw)
        self.addCleanup(t.kill)
        return t

    def make_modem(self, **kw):
        """A scripted modem on a pty (see ScriptedModem), stopped when the
        test ends."""
        m = ScriptedModem(**kw)
        self.addCleanup(m.stop)
        return m

    def make_monitor(self, port, password, **kw):
        """A remote-monitor client logged on to a node's monitor port."""
        m = MonitorClient(port, password, **kw)
        self.addCleanup(m.close)
        return m

    def make_window_call(self, system, cols=100, rows=35, options=""):
        """The sysop's window in tmux with one node that takes one telnet
        call (socat execs the node in its own place, so the node draws its
        window in tmux's terminal) and the caller on it: (window, caller).
        Options go on the node's command line."""
        port = free_port()
        window = self.make_tmux(system, cols=cols, rows=rows)
        env = system.env(TERM="xterm-256color")
        del env["KORVIX_HEADLESS"]
        window.start(["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr" % port,
                      "EXEC:%s -XT -H0 -B65529%s,nofork" % (KORVIX, " " + options if options else "")],
                     env, system.dir)
        wait_until(lambda: listening(port), what="socat to listen")
        return window, self.make_caller(port)

    def make_jamnntpd(self, groups, **kw):
        """jamnntpd serving the groups, ended when the test ends."""
        if not os.path.exists(JAMNNTPD):
            self.fail("jamnntpd missing: scripts/install-deps.sh installs it")
        peer = JamNntpd(groups, **kw)
        self.addCleanup(peer.stop)
        return peer


def main():
    unittest.main(verbosity=2)
