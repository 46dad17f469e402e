"""A new caller over a real telnet client: socat hands the connection to the
node as a front end would, inetutils telnet runs under pexpect, and the
caller's screen is read back through pyte.  The caller registers, hangs up,
calls again and logs on with the new password; the user file and the
callers' list hold what they must afterwards."""
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import zlib

try:
    import pexpect
    import pyte
except ImportError:  # reported as a skip below
    pexpect = pyte = None

BUILD = os.environ.get("KORVIX_BUILD", "")
KORVIX = os.path.join(BUILD, "app", "korvix")
MKSYS = os.path.join(BUILD, "tools", "mksys", "korvix-mksys")
TIMEOUT = 25
USER_SIZE = 1016
LASTCALL_SIZE = 118


def name_key(text):
    return zlib.crc32(text.strip().upper().encode("cp437")) ^ 0xFFFFFFFF


def pstr_value(raw):
    return raw[1:1 + raw[0]].decode("cp437")


@unittest.skipUnless(pexpect and pyte and shutil.which("socat") and shutil.which("telnet"),
                     "pexpect, pyte, socat or telnet missing")
@unittest.skipUnless(os.path.exists(KORVIX) and os.path.exists(MKSYS), "korvix or korvix-mksys not built")
class LogonTelnetTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="korvix-telnet-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.sys = os.path.join(self.tmp, "bbs")
        subprocess.run([MKSYS, self.sys, "--sysop-name", "Sysop Test", "--sysop-password", "secret1"],
                       check=True, stdout=subprocess.DEVNULL)

    def path(self, *parts):
        return os.path.join(self.sys, *parts)

    def log(self):
        with open(self.path("korvix.log"), "rb") as f:
            return f.read().decode("cp437")

    def call(self):
        """Starts a front end for one call and the caller's telnet client."""
        for _ in range(20):
            s = socket.socket()
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
            s.close()
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "KORVIX": self.sys, "TZ": "UTC",
                   "LANG": "C.UTF-8", "KORVIX_HEADLESS": "1"}
            proc = subprocess.Popen(
                ["socat", "-d", "-d", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr" % port,
                 "EXEC:'%s -XT -H0 -B38400',nofork" % KORVIX],
                cwd=self.sys, env=env, stderr=subprocess.PIPE, start_new_session=True)
            self.addCleanup(proc.stderr.close)
            listening = False
            while True:
                line = proc.stderr.readline()
                if not line:
                    break
                if b"listening on" in line:
                    listening = True
                    threading.Thread(target=lambda: proc.stderr.read(), daemon=True).start()
                    break
            if listening:
                break
            proc.wait()
        else:
            self.fail("socat would not listen")
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        child = pexpect.spawn("telnet", ["-8", "127.0.0.1", str(port)], timeout=TIMEOUT,
                              env={"TERM": "ansi", "PATH": os.environ.get("PATH", "/usr/bin:/bin")},
                              dimensions=(25, 80))
        self.addCleanup(child.close, True)
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)
        self.raw = b""
        return proc, child

    def pump(self, child):
        try:
            data = child.read_nonblocking(65536, timeout=0.1)
        except pexpect.TIMEOUT:
            return
        except pexpect.EOF:
            return
        self.raw += data
        self.stream.feed(data.decode("cp437"))

    def shows(self, text):
        return any(text in line for line in self.screen.display)

    def wait_screen(self, child, text):
        end = time.monotonic() + TIMEOUT
        while time.monotonic() < end:
            self.pump(child)
            if self.shows(text):
                return
        self.fail("%r not on the caller's screen:\n%s" % (text, "\n".join(self.screen.display)))

    def answer(self, child, prompt, keys):
        self.wait_screen(child, prompt)
        child.send(keys)

    def users(self):
        with open(self.path("msgbase", "users.bbs"), "rb") as f:
            data = f.read()
        return [data[i:i + USER_SIZE] for i in range(0, len(data), USER_SIZE)]

    def last_callers(self):
        with open(self.path("lastcall.bbs"), "rb") as f:
            data = f.read()
        return [pstr_value(data[i + 1:i + 37]) for i in range(0, len(data), LASTCALL_SIZE)]

    def hang_up(self, proc, child):
        child.close(force=True)
        proc.wait(timeout=TIMEOUT)

    def test_new_caller_registers_then_logs_on_with_the_new_password(self):
        proc, child = self.call()
        self.answer(child, "full name:", "new caller\r")
        self.answer(child, "Language:", "\r")
        self.answer(child, "spelled correctly", "Y")
        self.answer(child, "ANSI colour", "Y")
        self.answer(child, "Lines on your screen", "\r")
        self.answer(child, "city and country", "Testville\r")
        self.answer(child, "Choose a handle", "\r")
        self.answer(child, "New password:", "Hunter42\r")
        self.answer(child, "once more:", "Hunter42\r")
        self.answer(child, "Is everything correct", "Y")
        end = time.monotonic() + TIMEOUT
        while "Completed new-user procedure" not in self.log() and time.monotonic() < end:
            self.pump(child)
        self.assertIn("Completed new-user procedure", self.log())
        # Hold the line a moment for the screens after logon, then hang up.
        for _ in range(5):
            self.pump(child)
        self.assertNotIn(b"Hunter42", self.raw)
        self.assertNotIn(b"HUNTER42", self.raw)
        self.hang_up(proc, child)

        users = self.users()
        self.assertEqual(len(users), 2)
        new = users[1]
        self.assertEqual(pstr_value(new[0:36]), "New Caller")  # capitalised by the name prompt
        self.assertEqual(pstr_value(new[36:62]), "Testville")
        self.assertEqual(pstr_value(new[266:302]), "New Caller")
        self.assertEqual(struct.unpack("<I", new[383:387])[0], name_key("Hunter42"))
        self.assertEqual(new[969], 0, "the readable password stays empty")
        with open(self.path("msgbase", "usersidx.bbs"), "rb") as f:
            idx = f.read()
        self.assertEqual(len(idx), 16)
        self.assertEqual(struct.unpack("<I", idx[8:12])[0], name_key("New Caller"))
        self.assertEqual(os.path.getsize(self.path("msgbase", "lastread.bbs")), 800)
        # The callers' list names the new caller.  (The end of the call
        # writes its statistics once more at the exit procedure, so the
        # record may stand there twice; its count is not checked here.)
        first_calls = self.last_callers()
        self.assertGreaterEqual(len(first_calls), 1)
        self.assertEqual(set(first_calls), {"New Caller"})

        # The second call: name and the new password.
        proc, child = self.call()
        self.answer(child, "full name:", "New Caller\r")
        self.answer(child, "Password:", "hunter42\r")
        end = time.monotonic() + TIMEOUT
        while self.log().count("New Caller on-line at 38400 BPS") < 2 and time.monotonic() < end:
            self.pump(child)
        for _ in range(10):
            self.pump(child)
        self.hang_up(proc, child)
        log = self.log()
        self.assertEqual(log.count("Name not in user file"), 1)
        self.assertNotIn("incorrect password", log)
        self.assertNotIn("unter42", log)
        self.assertEqual(len(self.users()), 2)
        calls = self.last_callers()
        self.assertGreater(len(calls), len(first_calls))
        self.assertEqual(set(calls), {"New Caller"})
        self.assertEqual(struct.unpack("<i", self.users()[1][456:460])[0], 2, "two calls counted")


if __name__ == "__main__":
    unittest.main()
