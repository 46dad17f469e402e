"""Start-ups that cannot take a call say why where a sysop reads it and end
with exit code 1: no system, an option the node does not know, a system it
cannot write, a missing language file, a line that a live node holds.  A
remote caller gets one line before the line is dropped; nothing is written
where nothing belongs (the current directory, another node's marks); the
help window logs no caller going off line."""
import os
import shutil
import signal
import stat
import subprocess
import tempfile
import unittest

from korvix_e2e import KORVIX, TIMEOUT, E2ETestCase, main, one_call_listener, wait_until

REFUSED = "cannot take your call"
NOBODY = 65534


class RefusalTest(E2ETestCase):
    def run_node(self, args, cwd, env, user=None):
        """A headless node to its end: (exit code, stderr text)."""
        p = subprocess.Popen([KORVIX] + list(args), cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True,
                             **({} if user is None else {"user": user, "group": user, "extra_groups": []}))
        _, err = p.communicate(timeout=TIMEOUT)
        return p.returncode, err.decode(errors="replace")

    def unwritable(self, bbs):
        """Makes the system one the node cannot write: as root, the node runs
        as nobody in a system it may only read; otherwise the system is made
        read-only.  The user to run the node as (None: this one)."""
        if os.geteuid() == 0:
            for d in (bbs.root, bbs.dir):
                os.chmod(d, 0o755)
            return NOBODY

        def writable(on):
            for top, dirs, files in os.walk(bbs.dir):
                for n in [top] + [os.path.join(top, f) for f in files]:
                    mode = os.stat(n).st_mode
                    os.chmod(n, mode | stat.S_IWUSR if on else mode & ~0o222)
        writable(False)
        self.addCleanup(writable, True)
        return None

    def test_without_a_system_one_message_says_where_and_how(self):
        tmp = tempfile.mkdtemp(prefix="korvix-e2e-")
        self.addCleanup(shutil.rmtree, tmp, True)
        cwd, empty = os.path.join(tmp, "cwd"), os.path.join(tmp, "empty")
        os.mkdir(cwd)
        os.mkdir(empty)
        base = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "KORVIX_HEADLESS": "1", "TZ": "UTC"}
        for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if k in os.environ:
                base[k] = os.environ[k]
        cases = [
            ("KORVIX unset", {}, [cwd, "KORVIX is not set", "korvix-mksys DIR --sysop-name NAME"]),
            ("no config.ra", {"KORVIX": empty}, [empty + " (KORVIX): it holds no config.ra",
                                                 "korvix-mksys %s --sysop-name NAME" % empty]),
            ("no directory", {"KORVIX": os.path.join(tmp, "gone")}, ["no such directory"]),
        ]
        for name, env, texts in cases:
            with self.subTest(name):
                code, err = self.run_node(["-L"], cwd, dict(base, **env))
                self.assertEqual(code, 1)
                self.assertEqual(len(err.splitlines()), 1, err)
                for t in texts:
                    self.assertIn(t, err)
                self.assertEqual(os.listdir(cwd), [])
                self.assertEqual(os.listdir(empty), [])

    def test_without_a_system_the_window_shows_one_box(self):
        bbs = self.make_system()
        empty = os.path.join(bbs.root, "empty")
        os.mkdir(empty)
        window = self.make_tmux(bbs)
        env = bbs.env(TERM="xterm-256color", KORVIX=empty)
        del env["KORVIX_HEADLESS"]
        window.start([KORVIX, "-L"], env, empty)
        window.wait_for("FATAL ERROR")
        screen = window.capture()
        self.assertIn("it holds no config.ra", screen)
        self.assertIn("korvix-mksys", screen)
        window.send_keys("Enter")
        code, _ = window.wait_exit()
        self.assertEqual(code, 1)
        self.assertEqual(os.listdir(empty), [])

    def test_an_unknown_option_names_the_help_and_the_help_logs_no_caller(self):
        bbs = self.make_system()
        for opt in ("--help", "--version", "-Q"):
            with self.subTest(opt):
                code, err = bbs.run(opt)
                self.assertEqual(code, 1)
                self.assertEqual(err.strip(), "korvix: unknown option %s (-? shows the options)" % opt)
                self.assertEqual(bbs.log_text(), "")
        code, err = bbs.run("-?")
        self.assertEqual(code, 0)
        self.assertIn("Help Screen", err)
        self.assertNotIn("User off-line", bbs.log_text())

    @unittest.skipUnless(shutil.which("socat") and shutil.which("telnet"), "socat or telnet missing")
    def test_a_system_the_node_cannot_write_is_refused_before_the_call(self):
        bbs = self.make_system()
        user = self.unwritable(bbs)
        code, err = self.run_node(["-L", "-S"], bbs.dir, bbs.env(), user)
        self.assertEqual(code, 1)
        self.assertRegex(err, r"^korvix: Cannot write \S+: File access denied; call refused")

        proc, port = one_call_listener(bbs.dir, bbs.env(), ("-XT", "-H0", "-B65529"), user=user)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        caller = self.make_caller(port)
        caller.wait_for(REFUSED)
        caller.wait_closed()
        self.assertEqual(proc.wait(timeout=TIMEOUT), 1)
        self.assertFalse(os.path.exists(bbs.path("semaphore", "rabusy.1")))

    @unittest.skipUnless(shutil.which("socat") and shutil.which("telnet"), "socat or telnet missing")
    def test_a_missing_language_file_tells_the_caller(self):
        bbs = self.make_system()
        os.remove(bbs.path("english.ral"))
        proc, port = one_call_listener(bbs.dir, bbs.env(), ("-XT", "-H0", "-B65529"))
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        caller = self.make_caller(port)
        caller.wait_for(REFUSED)
        caller.wait_closed()
        self.assertEqual(proc.wait(timeout=TIMEOUT), 1)
        # The log names the file as the language record holds it and where that is.
        self.assertIn("english.ral (%s)" % bbs.path("english.ral"), bbs.log_text())

    @unittest.skipUnless(shutil.which("socat") and shutil.which("telnet"), "socat or telnet missing")
    def test_one_node_per_line_in_both_orders(self):
        bbs = self.make_system()
        busy = lambda n: os.path.exists(bbs.path("semaphore", "rabusy.%d" % n))

        # A local call on line 1 first: the telnet caller gets line 2.
        local = bbs.start("-L", "-S")
        wait_until(lambda: busy(1), what="the local call")
        front = bbs.telnet_front_end()
        caller = front.call()
        caller.wait_for("full name")
        self.assertTrue(busy(2))
        caller.hangup()
        front.wait_exits(1)
        local.send_signal(signal.SIGTERM)
        self.assertEqual(local.wait(timeout=TIMEOUT), 0)

        # The telnet caller on line 1 first (no logon yet): a local call on
        # line 1 is refused and leaves the caller's line as it is.
        caller = front.call()
        caller.wait_for("full name")
        wait_until(lambda: busy(1), what="the telnet call")
        code, err = bbs.run("-L", "-S")
        self.assertEqual(code, 1)
        self.assertIn("Line 1 is in use by another node", err)
        self.assertTrue(busy(1))
        caller.type("Jane Caller\r")
        caller.wait_for("Language")  # the telnet call goes on
        caller.hangup()
        self.assertEqual(front.wait_exits(2)[1], 0)
        self.assertFalse(busy(1))


if __name__ == "__main__":
    main()
