"""A caller walks the starter system's menus in the korvix program.

The node runs in a scratch system made by korvix-mksys and logs the sysop's
account back on from an exitinfo.bbs that the test writes (-R).  Over
telnet (socat hands the socket over) and at the local console (the terminal
UI under tmux) the caller goes from the top menu to the settings menu and
back with the lightbar arrows and with hot keys, changes a setting, sees the
version and time screens and logs off; the exit code, the log lines and the
user record written back are checked.
"""
import os
import re
import shutil
import socket
import subprocess
import time
import unittest

from korvix_e2e import KORVIX, TIMEOUT, E2ETestCase, main, one_call_listener

ATTRIBUTE2 = 435  # in the user record; bit 0: hot keys

UP, DOWN = b"\x1b[A", b"\x1b[B"


def visible(data):
    """The text of what the caller was sent, without terminal sequences."""
    text = re.sub(rb"\xff[\xfb-\xfe].|\xff[\xf0-\xfa]", b"", data)  # telnet commands
    text = re.sub(rb"\x1b\[[0-9;]*[A-Za-z]", b"", text)
    return text.decode("cp437")


class MenuWalk(E2ETestCase):
    def setUp(self):
        self.bbs = self.make_system()
        self.tmp, self.sys = self.bbs.root, self.bbs.dir
        self.path, self.log = self.bbs.path, self.bbs.log_text

    def env(self):
        # Not headless: at the console the node draws its terminal UI.
        env = self.bbs.env(TERM="xterm-256color")
        del env["KORVIX_HEADLESS"]
        return env

    def user_record(self):
        return self.bbs.user_bytes(0)

    def check_call_ended_normally(self, hotkeys_before):
        log = self.log()
        self.assertIn("Logging Sysop Test back on-line", log)
        self.assertIn("User requested to terminate call", log)
        self.assertIn("User off-line", log)
        self.assertNotIn("menu missing", log)
        self.assertFalse(os.path.exists(self.path("exitinfo.bbs")))
        # The setting changed in the settings menu was written back.
        self.assertNotEqual(self.user_record()[ATTRIBUTE2] & 1, hotkeys_before)

    # ---- over telnet ----

    @unittest.skipUnless(shutil.which("socat"), "socat missing")
    def test_telnet_caller_walks_the_menus_and_logs_off(self):
        hotkeys_before = self.user_record()[ATTRIBUTE2] & 1
        self.bbs.write_exitinfo(Speed=65529)  # a telnet caller
        proc, port = one_call_listener(self.sys, self.env(), ("-XT", "-H0", "-B65529", "-R", "-E6"))
        self.addCleanup(lambda: proc.poll() is None and proc.kill())

        conn = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.addCleanup(conn.close)
        conn.settimeout(0.1)
        received = bytearray()

        def expect(text, what):
            # Text: in what the caller sees; bytes: in what was sent.
            end = time.monotonic() + TIMEOUT
            while time.monotonic() < end:
                if (text in bytes(received)) if isinstance(text, bytes) else (text in visible(bytes(received))):
                    raw = bytes(received)
                    received.clear()
                    return raw
                try:
                    data = conn.recv(65536)
                    if not data:
                        break
                    received.extend(data)
                except socket.timeout:
                    pass
            self.fail("no %s (%r) in %r" % (what, text, visible(bytes(received))[-800:]))

        def key(data, text, what):
            conn.sendall(data)
            return visible(expect(text, what))

        # The menu is complete once the last bar is drawn: row 10, column 4.
        raw = expect(b"\x1b[10;4f\x1b[0;1;37;40mU", "top menu")
        top = visible(raw)
        self.assertIn("Korvix Starter BBS", top)
        self.assertIn("Settings", top)
        self.assertIn("Goodbye (log off)", top)  # the global menu's items
        # The bars are drawn at their rows in column 4, the first one
        # selected (white on blue).
        self.assertIn(b"\x1b[3;4f\x1b[0;1;37;44mW  Who is on line", raw)
        self.assertIn(b"\x1b[8;4f\x1b[0;1;37;40mS\x1b[0;37;40m  Settings", raw)
        self.assertIn("Move the bar or press a key:", top)

        # With the lightbar: down to Version, up to Settings, Enter.
        conn.sendall(DOWN * 5)
        conn.sendall(UP)
        settings = key(b"\r", "Your choice:", "settings menu")
        self.assertIn("Your settings", settings)
        self.assertIn("Hot keys", settings)
        self.assertIn("Password", settings)
        # A setting, then back with Q.
        key(b"H", "Press Enter", "the hot-key setting")
        key(b"\r", "Your choice:", "settings menu again")
        top = key(b"Q", "Move the bar or press a key:", "top menu again")
        # By hot key to the settings and back.
        key(b"s", "Your choice:", "settings menu by hot key")
        key(b"q", "Move the bar or press a key:", "top menu by hot key")
        # The version screen with the bar (down to it from the first, Enter).
        conn.sendall(DOWN * 5)
        version = key(b"\r", "Press Enter", "the version screen")
        self.assertIn("Korvix/GUI version v0.07", version)
        key(b"\r", "Move the bar or press a key:", "top menu after the version")
        # The time screen from the global menu.
        times = key(b"T", "Press Enter", "the time screen")
        self.assertIn("Time left", times)
        self.assertIn("Today's date", times)
        key(b"\r", "Move the bar or press a key:", "top menu after the time")
        # Goodbye.
        goodbye = key(b"G", "Come back soon.", "the goodbye screen")
        self.assertIn("Sysop Test", goodbye)
        self.assertEqual(proc.wait(timeout=TIMEOUT), 6)
        self.check_call_ended_normally(hotkeys_before)

    # ---- at the local console ----

    @unittest.skipUnless(shutil.which("tmux"), "tmux missing")
    def test_local_caller_walks_the_menus_and_logs_off(self):
        hotkeys_before = self.user_record()[ATTRIBUTE2] & 1
        self.bbs.write_exitinfo(Speed=0)
        sock = "korvix-menus-%d" % os.getpid()
        done = os.path.join(self.tmp, "done")
        cmd = "cd %s && %s -L -R -E4; echo EXIT=$? > %s; sleep 30" % (self.sys, KORVIX, done)
        env = " ".join("%s='%s'" % kv for kv in self.env().items())
        subprocess.run(["tmux", "-L", sock, "new-session", "-d", "-x", "100", "-y", "35",
                        "env " + env + " sh -c '" + cmd.replace("'", "'\\''") + "'"], check=True)
        self.addCleanup(subprocess.run, ["tmux", "-L", sock, "kill-server"], stderr=subprocess.DEVNULL)

        def screen():
            return subprocess.run(["tmux", "-L", sock, "capture-pane", "-p"], capture_output=True,
                                  text=True).stdout

        def wait_screen(text, what):
            end = time.monotonic() + TIMEOUT
            s = ""
            while time.monotonic() < end:
                s = screen()
                if text in s:
                    return s
                time.sleep(0.05)
            self.fail("no %s (%r) on\n%s" % (what, text, s))

        def send(*keys):
            subprocess.run(["tmux", "-L", sock, "send-keys"] + list(keys), check=True)

        top = wait_screen("Move the bar or press a key:", "top menu")
        self.assertIn("Korvix Starter BBS", top)
        # Lightbar: down to Version, up to Settings, Enter takes it.
        send(*["Down"] * 5)
        send("Up")
        send("Enter")
        wait_screen("Your settings", "settings menu")
        send("h")
        wait_screen("Hot keys are", "the hot-key setting")
        send("Enter")
        send("q")
        wait_screen("Move the bar or press a key:", "top menu again")
        send(*["Down"] * 5)
        send("Enter")
        wait_screen("Korvix/GUI version v0.07", "the version screen")
        send("Enter")
        wait_screen("Move the bar or press a key:", "top menu after the version")
        send("t")
        wait_screen("Time allowed each day", "the time screen")
        send("Enter")
        # The time screen stays below the menu until the menu clears it.
        end = time.monotonic() + TIMEOUT
        while "Time allowed each day" in screen() and time.monotonic() < end:
            time.sleep(0.05)
        wait_screen("Move the bar or press a key:", "top menu after the time")
        send("g")

        def ended():
            if not os.path.exists(done):
                return False
            with open(done) as f:
                return "EXIT=" in f.read()

        end = time.monotonic() + TIMEOUT
        while not ended() and time.monotonic() < end:
            time.sleep(0.05)
        self.assertTrue(ended(), screen())
        with open(done) as f:
            self.assertIn("EXIT=4", f.read())
        self.check_call_ended_normally(hotkeys_before)


if __name__ == "__main__":
    main()
