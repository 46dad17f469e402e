"""The korvix program as a sysop runs it, in scratch systems made by
korvix-mksys: a local call in the terminal UI under tmux, the same call
headless, a telnet caller handed over by socat, SIGTERM during a call, and
the exit code of each way out."""
import os
import shutil
import signal
import subprocess
import time
import unittest

import pexpect

from korvix_e2e import KORVIX, TIMEOUT, E2ETestCase, main, one_call_listener, pstr, wait_until



class NodeTest(E2ETestCase):
    def setUp(self):
        self.bbs = self.make_system()
        self.tmp, self.sys = self.bbs.root, self.bbs.dir
        self.path, self.log = self.bbs.path, self.bbs.log_text

    def env(self, **extra):
        # Not headless: in the terminal UI test the node draws its window.
        env = self.bbs.env(TERM="xterm-256color", **extra)
        del env["KORVIX_HEADLESS"]
        return env

    def start_headless(self, *args, **env):
        # A new session: the node has no controlling terminal, as under a
        # front end or in CI.
        p = subprocess.Popen([KORVIX] + list(args), cwd=self.sys, env=self.env(**env), stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
        self.addCleanup(p.stderr.close)
        # A test that fails while its node runs ends the node by its pid.
        self.addCleanup(lambda: p.poll() is None and (p.kill(), p.wait()))
        return p

    def run_headless(self, *args, **env):
        p = self.start_headless(*args, **env)
        out, err = p.communicate(timeout=TIMEOUT)
        return p.returncode, err.decode(errors="replace")

    def call_is_up(self):
        # The call is held once the session has written its call separator.
        return "line #" in self.log() or os.path.exists(self.path("semaphore", "rabusy.1"))

    def write_exitinfo(self, netmail=False, echomail=False, **fields):
        self.bbs.write_exitinfo(NetmailPosted=netmail, EchomailPosted=echomail, **fields)

    # ---- the terminal UI ----

    @unittest.skipUnless(shutil.which("tmux"), "tmux missing")
    def test_local_call_in_the_terminal_ui_ends_with_hangup(self):
        sock = "korvix-e2e-%d" % os.getpid()
        done = os.path.join(self.tmp, "done")
        cmd = ("cd %s && %s -L -E4; echo EXIT=$? > %s; stty -a >> %s; sleep 30"
               % (self.sys, KORVIX, done, done))
        env = " ".join("%s='%s'" % kv for kv in self.env().items())
        subprocess.run(["tmux", "-L", sock, "new-session", "-d", "-x", "100", "-y", "35", "env " + env + " sh -c '"
                        + cmd.replace("'", "'\\''") + "'"], check=True)
        self.addCleanup(subprocess.run, ["tmux", "-L", sock, "kill-server"], stderr=subprocess.DEVNULL)

        def screen():
            return subprocess.run(["tmux", "-L", sock, "capture-pane", "-p"], capture_output=True,
                                  text=True).stdout

        seen = []

        def window_up():
            seen.append(screen())
            return "H Hangup" in seen[-1]

        wait_until(window_up, what="the window")
        # The start-up lines are painted at the first wait for input; the
        # logon's first screen may clear them at once.
        shown = "".join(seen)
        if "Local mode, node 1" in shown:
            self.assertIn("Korvix/GUI firing up at", shown)
        s = screen()
        self.assertIn("Page 1", s)
        self.assertIn("Minutes", s)
        for label in ("C Chat", "H Hangup", "L Lockout", "E Edituser", "S Security", "O Paging:", "G Garbage",
                      "R Print", "Y Copy", "D [x]Snooping", "P [ ]Printer logging", "B [x]Statusbar", "X Close"):
            self.assertIn(label, s)
        # Closing asks first; No keeps the call.
        subprocess.run(["tmux", "-L", sock, "send-keys", "M-x"], check=True)
        wait_until(lambda: "Are you sure you want to terminate?" in screen(), what="the question")
        subprocess.run(["tmux", "-L", sock, "send-keys", "n"], check=True)
        wait_until(lambda: "Are you sure" not in screen(), what="the question to go")
        self.assertFalse(os.path.exists(done))
        subprocess.run(["tmux", "-L", sock, "send-keys", "M-h"], check=True)
        def ended():
            if not os.path.exists(done):
                return False
            with open(done) as f:
                text = f.read()
            # The exit code, and then stty's report (its last setting).
            return "EXIT=" in text and "icanon" in text

        wait_until(ended, what="the end of the call")
        with open(done) as f:
            result = f.read()
        self.assertIn("EXIT=4", result)
        # The terminal is back as it was: canonical input and echo.
        self.assertRegex(result, r"(^|\s)icanon(\s|$)")
        self.assertRegex(result, r"(^|\s)echo(\s|$)")
        log = self.log()
        self.assertIn("User off-line", log)
        # The hang-up came at the password prompt: no logon, no security level.
        self.assertNotIn("Security level", log)
        self.assertFalse(os.path.exists(self.path("semaphore", "rabusy.1")))

    # ---- headless ----

    def test_headless_call_ends_on_sigterm_through_the_exit_procedure(self):
        marker = os.path.join(self.tmp, "fend-ran")
        batch = os.path.join(self.tmp, "restart.sh")
        with open(batch, "w") as f:
            f.write("touch '%s'\n" % marker)
        p = self.start_headless("-L", "-S", "-E3", "-FEND" + batch)
        wait_until(self.call_is_up, what="the call")
        wait_until(lambda: os.path.exists(self.path("semaphore", "rabusy.1")), what="the busy semaphore")
        p.send_signal(signal.SIGTERM)
        self.assertEqual(p.wait(timeout=TIMEOUT), 3)
        log = self.log()
        self.assertIn("Signal 15 received, closing", log)
        self.assertIn("User off-line", log)
        self.assertIn("Executing batch " + batch, log)
        wait_until(lambda: os.path.exists(marker), what="the -FEND batch")
        self.assertFalse(os.path.exists(self.path("semaphore", "rabusy.1")))

    def test_sigterm_during_a_relogon_writes_the_user_back(self):
        self.write_exitinfo()
        p = self.start_headless("-L", "-S", "-R")
        wait_until(lambda: "back on-line" in self.log(), what="the relogon")
        p.send_signal(signal.SIGTERM)
        self.assertEqual(p.wait(timeout=TIMEOUT), 0)
        self.assertIn("Logging Sysop Test back on-line", self.log())
        self.assertFalse(os.path.exists(self.path("exitinfo.bbs")))
        user = self.bbs.user_bytes(0)
        self.assertEqual(user[425:434], pstr("12-21-26", 8))  # LastDate := the logon date
        self.assertEqual(user[419:425], pstr("11:30", 5))

    def test_a_runtime_error_logs_itself_and_leaves_no_marks_of_the_node(self):
        self.write_exitinfo()
        p = self.start_headless("-L", "-S", "-R")
        wait_until(lambda: "back on-line" in self.log(), what="the relogon")
        wait_until(lambda: self.bbs.records("useron") and self.bbs.records("useron")[0]["Name"], what="useron.bbs")
        self.assertTrue(os.path.exists(self.path("semaphore", "rabusy.1")))
        p.send_signal(signal.SIGSEGV)
        self.assertEqual(p.wait(timeout=TIMEOUT), 216)
        texts = [e.text for e in self.bbs.log_lines()]
        i = texts.index("Fatal error occured in Korvix/GUI v0.07:")
        self.assertRegex(texts[i + 1], r"^Runtime error 216 at [0-9A-F]{8,}\.$")
        self.assertEqual(texts[i + 2], "When this error keeps occuring, contact the author.")
        self.assertIn("Critical error in this program.", texts[i + 3:])
        self.assertEqual([u["Name"] for u in self.bbs.records("useron")], [""])
        self.assertFalse(os.path.exists(self.path("semaphore", "rabusy.1")))

    def test_relogon_cuts_the_time_for_a_coming_event(self):
        # Level 20 has 90 minutes a day; the event five minutes away (-T5)
        # leaves five of them, as at a logon.
        self.write_exitinfo(**{"UserInfo.Security": 20, "NextEvent.StartTime": "23:59"})
        p = self.start_headless("-L", "-S", "-R", "-T5")
        wait_until(lambda: "mins today" in self.log(), what="the relogon")
        self.assertIn("Security level 20, 5 mins today", self.log())
        p.send_signal(signal.SIGTERM)
        self.assertEqual(p.wait(timeout=TIMEOUT), 0)
        # The minutes taken for the event are given back at the end.
        self.assertLessEqual(self.bbs.user("Sysop Test")[1]["Elapsed"], 1)

    # ---- the exit code of each way out ----

    def test_exit_codes(self):
        cases = [
            ("help with a later -E7", lambda: None, ["?", "-E7"], {}, 7, "Help Screen"),
            ("missing language", lambda: os.remove(self.path("english.ral")), ["-L", "-S"], {}, 1,
             "Could not open language definition file"),
            ("missing limits.ra", lambda: os.remove(self.path("limits.ra")), ["-L", "-S", "-E5"], {}, 5,
             "Unable to open"),
            ("missing paths", lambda: (shutil.rmtree(self.path("text")), shutil.rmtree(self.path("msgbase"))),
             ["-L", "-S", "-E2"], {}, 2, "Path does not exist (textpath)"),
            ("port that cannot be opened", lambda: None, ["-C9", "-B2400", "-S"], {"KORVIX_COM9": "/nonexistent"}, 1,
             "Unable to open communications port, aborting!"),
            ("postings at -R", lambda: self.write_exitinfo(netmail=True, echomail=True), ["-L", "-S", "-R"], {}, 5,
             None),
        ]
        for name, prepare, args, env, code, text in cases:
            with self.subTest(name):
                self.setUp()
                prepare()
                if name == "postings at -R":
                    p = self.start_headless(*args, **env)
                    wait_until(lambda: "back on-line" in self.log(), what="the relogon")
                    p.send_signal(signal.SIGTERM)
                    rc, err = p.wait(timeout=TIMEOUT), ""
                else:
                    rc, err = self.run_headless(*args, **env)
                self.assertEqual(rc, code, self.log() + err)
                if text:
                    self.assertIn(text, self.log() + err)
                if name == "missing paths":
                    # The checks go on after the first missing path.
                    self.assertIn("Path does not exist (msgbasepath)", self.log())

    def test_raxit_ends_its_node_at_the_errorlevel(self):
        p = self.start_headless("-N3", "-L", "-S")
        wait_until(lambda: os.path.exists(self.path("semaphore", "rabusy.3")), what="the call")
        open(self.path("semaphore", "RAXIT1.5"), "w").close()
        open(self.path("semaphore", "raxit3.12"), "w").close()
        self.assertEqual(p.wait(timeout=TIMEOUT), 12)
        self.assertTrue(os.path.exists(self.path("semaphore", "RAXIT1.5")))
        self.assertFalse(os.path.exists(self.path("semaphore", "raxit3.12")))

    # ---- a telnet caller ----

    @unittest.skipUnless(shutil.which("socat") and shutil.which("telnet"), "socat or telnet missing")
    def test_telnet_caller_reaches_the_session(self):
        proc, port = one_call_listener(self.sys, self.env(), ("-XT", "-H0", "-B65529", "-E6"))
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        child = pexpect.spawn("telnet", ["-8", "127.0.0.1", str(port)], timeout=TIMEOUT,
                              env={"TERM": "vt100", "PATH": os.environ.get("PATH", "/usr/bin:/bin")})
        try:
            child.expect_exact(b"Escape character")
            wait_until(lambda: os.path.exists(self.path("semaphore", "rabusy.1")), what="the session")
            child.send(b"hello\r")
        finally:
            child.close(force=True)
        # The caller hung up: lost carrier, the normal end, the default code.
        self.assertEqual(proc.wait(timeout=TIMEOUT), 6)
        log = self.log()
        self.assertIn("Lost carrier", log)
        self.assertIn("User off-line", log)


if __name__ == "__main__":
    main()
