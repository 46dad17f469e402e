"""The README's commands on a fresh clone, and every starter item.

A new sysop clones the repository and runs ./run.sh: it builds Korvix,
makes the starter system, prints the sysop's password once and starts a
local call in the sysop's window (under tmux here); then ./run.sh --telnet
PORT takes a telnet caller.  Both calls reach the main menu; the telnet
caller takes every item of every starter menu (walk_starter_menus) and
logs off.  The same walk runs first on a system of this build, so that a
starter item that stops working is found without the fresh build.

The fresh build is a release build of its own (several minutes): it uses
ccache when there is one (CMAKE_*_COMPILER_LAUNCHER, the clone as the
base directory, so a second clone reuses the objects of the first), and
it is skipped, saying why, when git is missing or the disk has less than
KORVIX_FRESH_CLONE_GB (4) gigabytes free.
"""
import os
import re
import shutil
import socket
import subprocess
import tempfile

from korvix_e2e import (SOURCE, TIMEOUT, CallerKeys, E2ETestCase, IrcServer, TelnetHost, Tmux, WindowKeys,
                        listening, logon, main, walk_starter_menus, wait_until, free_port)

HOST_SCRIPT = '#!/bin/sh\necho "HOST READY"\nread line\necho "GOT:$line"\nsleep 60\n'
IRC_PORT = 6667  # the starter's IRC item: 127.0.0.1, port 6667
BUILD_MINUTES = float(os.environ.get("KORVIX_FRESH_CLONE_MINUTES", "30"))


def port_free(port):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


class FreshClone(E2ETestCase):
    def peers(self, root):
        """The telnet host the walk calls, and ngircd on the starter's IRC
        port when it is free (else the walk leaves the IRC item out)."""
        if not (TelnetHost.available() and IrcServer.available()):
            self.skipTest("telnetd, socat or ngircd missing")
        host = TelnetHost(root, HOST_SCRIPT)
        self.addCleanup(host.stop)
        irc = port_free(IRC_PORT)
        if irc:
            server = IrcServer(root, port=IRC_PORT)
            self.addCleanup(server.stop)
            wait_until(lambda: listening(IRC_PORT), what="ngircd on port 6667")
        return irc, "127.0.0.1:%d" % host.port

    def check_log(self, text):
        # "!" marks what the sysop should look at; a call's end is one too.
        ends = ("User requested to terminate call", "User off-line")
        bad = [line for line in text.splitlines() if line.startswith("!") and not line.endswith(ends)]
        self.assertEqual(bad, [], text[-3000:])

    def test_every_starter_item_on_this_build(self):
        bbs = self.make_system()
        irc, host = self.peers(bbs.root)
        front = bbs.telnet_front_end()
        caller = front.call(telnet_args=("-8", "-E"))  # as a caller runs sz and rz
        logon(caller, "Sysop Test", "secret1")
        far = os.path.join(bbs.root, "far")
        os.mkdir(far)
        walk_starter_menus(CallerKeys(caller), "secret1", irc=irc, telnet_host=host, far=far, first_call=True)
        caller.type("G")
        caller.wait_closed()
        self.assertEqual(front.wait_exits(1), [0])
        log = bbs.log_text()
        self.check_log(log)
        self.assertIn("Message #1 posted in local area #1", log)
        with open(os.path.join(far, "rules.txt"), "rb") as a, open(bbs.path("files", "general", "rules.txt"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_readme_commands_on_a_fresh_clone(self):
        if not shutil.which("git") or not shutil.which("tmux"):
            self.skipTest("git or tmux missing")
        need = float(os.environ.get("KORVIX_FRESH_CLONE_GB", "4"))
        tmp = tempfile.mkdtemp(prefix="korvix-clone-")
        self.addCleanup(shutil.rmtree, tmp, True)
        free_gb = shutil.disk_usage(tmp).free / 2 ** 30
        if free_gb < need:
            self.skipTest("%.1f GB free, the fresh build needs %.0f" % (free_gb, need))
        clone = os.path.join(tmp, "korvix")
        subprocess.run(["git", "clone", "-q", SOURCE, clone], check=True)

        env = {k: os.environ[k] for k in ("PATH", "HOME", "USER", "LANG") if k in os.environ}
        env["TERM"] = "xterm-256color"
        if shutil.which("ccache"):
            env.update(CMAKE_C_COMPILER_LAUNCHER="ccache", CMAKE_CXX_COMPILER_LAUNCHER="ccache",
                       CCACHE_BASEDIR=clone)
            for k in ("CCACHE_DIR", "CCACHE_MAXSIZE"):
                if k in os.environ:
                    env[k] = os.environ[k]

        # ./run.sh: the build, the starter system and its password, the call.
        window = Tmux(tmp, cols=100, rows=35)
        self.addCleanup(window.kill)
        window.start(["./run.sh"], env, clone)
        window.wait_for("Press Enter to start the call", timeout=BUILD_MINUTES * 60)
        screen = window.capture()
        self.assertIn("run.sh: Korvix is built.", screen)
        password = re.search(r"Sysop password \(shown only now\): (\S+)", screen).group(1)
        window.send_keys("Enter")
        window.wait_for("Password:")
        window.type(password)
        window.send_keys("Enter")
        window.wait_for("Press Enter to continue")
        window.send_keys("Enter")
        window.wait_for("There is no new mail for you")
        window.send_keys("Enter")
        window.wait_for("Move the bar or press a key:")
        keys = WindowKeys(window)
        keys.type("V")
        window.wait_for("Korvix/GUI version")
        keys.enter()
        window.type("G")
        code, stty = window.wait_exit()
        self.assertEqual(code, 0)
        system = os.path.join(clone, "bbs")
        self.assertTrue(os.path.exists(os.path.join(system, "config.ra")))

        # ./run.sh --telnet PORT: the same build, a caller on the port.
        irc, host = self.peers(tmp)
        port = free_port()
        front = subprocess.Popen(["./run.sh", "--telnet", str(port)], cwd=clone, env=env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 start_new_session=True)
        self.addCleanup(lambda: front.poll() is None and (os.killpg(front.pid, 15), front.wait()))
        wait_until(lambda: listening(port) or front.poll() is not None, BUILD_MINUTES * 60, "the telnet BBS")
        self.assertIsNone(front.poll(), front.stdout.read().decode(errors="replace") if front.poll() else "")
        caller = self.make_caller(port, telnet_args=("-8", "-E"))
        logon(caller, "System Operator", password)
        far = os.path.join(tmp, "far")
        os.mkdir(far)
        walk_starter_menus(CallerKeys(caller), password, irc=irc, telnet_host=host, far=far)
        caller.type("G")
        caller.wait_closed()
        os.killpg(front.pid, 2)  # Ctrl-C: no more calls
        out = front.communicate(timeout=TIMEOUT)[0].decode(errors="replace")
        self.assertRegex(out, r"node 1  127\.0\.0\.1:\d+  exit code 0")
        with open(os.path.join(system, "korvix.log"), encoding="cp437") as f:
            self.check_log(f.read())


if __name__ == "__main__":
    main()
