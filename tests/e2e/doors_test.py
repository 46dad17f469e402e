"""Doors over the real telnet client: the starter system's demo door from
the doors menu, bc behind socat as a door, another node's who-is-online
while a door runs, a caller who drops the line inside a door and a node
told to end inside one, and the front-end mailer (-M) that gives the
call's speed."""
import os
import re
import signal
import time
import unittest

from korvix_e2e import KORVIX, E2ETestCase, TIMEOUT, logon, main, one_call_listener, wait_until

# Doors the tests add to the starter system's doors menu: bc talking to the
# caller through a pty, and a door that ignores the hang-up (its pid in
# door.pid in the node's directory).
EXTRA_DOORS = """
item B
  type 7
  data "socat FD:*W \\x27EXEC:bc -q,pty,setsid,ctty\\x27"
  text "   ^B^  bc"
item S
  type 7
  data "sh -c \\x27echo $$ > door.pid; trap \\x22\\x22 HUP TERM; exec sleep 60\\x27 *W"
  text "   ^S^  Stubborn"
"""


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def running(pid):
    """Whether a process runs (one that ended and waits to be reaped by
    whoever took it over does not)."""
    try:
        stat = read("/proc/%d/stat" % pid)
    except OSError:
        return False
    return stat.rsplit(")", 1)[1].split()[0] not in ("Z", "X")


class DoorsTest(E2ETestCase):
    def setUp(self):
        self.bbs = self.make_system(data_files={"menus/doors.mnu.txt": EXTRA_DOORS})
        self.front = self.bbs.telnet_front_end()
        self.front.register_user("Jane Caller", "hunter22")

    def at_doors_menu(self, name="Jane Caller", password="hunter22"):
        caller = self.front.call()
        logon(caller, name, password)
        minutes = int(caller.wait_for(re.compile(r"main menu \((\d+) minutes left\)")).group(1))
        caller.type("D")
        caller.wait_for("Hello, the demo door")
        return caller, minutes

    def node_dir(self, index):
        # The calls so far took nodes 1, 2, ... in turn (-N-1, one at a time).
        return self.bbs.path("nodes", "node%d" % index)

    def test_demo_door_greets_echoes_and_returns_to_the_menu(self):
        caller, minutes = self.at_doors_menu()
        caller.type("H")
        caller.wait_for("Hello Jane Caller, this is the demo door.")
        caller.type("abc")
        caller.wait_for(re.compile(r"^abc$", re.M))
        caller.type("Q")
        caller.wait_for("Hello, the demo door")  # the doors menu again, on the same connection
        self.assertIn(b"Goodbye from the demo door.", bytes(caller.transcript))
        log = self.bbs.log_text()
        self.assertIn('OS shell : sh "$KORVIX/doors/hello.sh" *W', log)
        self.assertIn("Returned from OS shell, errorlevel 7", log)
        # The door's minute is charged.
        caller.type("Q")
        after = int(caller.wait_for(re.compile(r"main menu \((\d+) minutes left\)")).group(1))
        self.assertLess(after, minutes)
        caller.type("G")
        caller.wait_closed()
        self.assertEqual(self.front.wait_exits(2), [0, 0])
        # What the door got: the door files, readable by the node's user only;
        # exitinfo.bbs is gone again.
        node = self.node_dir(1)
        for name in ("door.sys", "dorinfo1.def"):
            self.assertEqual(os.stat(os.path.join(node, name)).st_mode & 0o777, 0o600, name)
        self.assertEqual(read(os.path.join(node, "door.sys"), "rb").split(b"\r\n")[9], b"Jane Caller")
        self.assertFalse(os.path.exists(os.path.join(node, "exitinfo.bbs")))

    def test_bc_through_socat_and_who_is_online_meanwhile(self):
        self.front.register_user("Bob Other", "secret22")
        jane, _ = self.at_doors_menu()
        jane.telnet_command("toggle crlf")  # Enter as CR LF: bc's pty takes the LF
        jane.type("B")
        jane.settle(0.5)
        jane.type("6*7\r")
        jane.wait_for(re.compile(r"^42$", re.M))
        # Another node's who-is-online (W at the main menu) shows Jane in a door.
        bob = self.front.call()
        logon(bob, "Bob Other", "secret22")
        bob.wait_for("main menu")
        bob.type("W")
        bob.wait_for(re.compile(r"Jane Caller\s+\d+\s+65529\s+In a door"))
        jane.type("quit\r")
        jane.wait_for("Hello, the demo door")
        bob.enter()
        bob.wait_for("main menu")
        bob.type("W")
        bob.wait_for(re.compile(r"Jane Caller\s+\d+\s+65529\s+Browsing"))
        for c in (jane, bob):
            c.enter()
            c.wait_for("main menu")
            c.type("G")
            c.wait_closed()
        self.assertEqual(self.front.wait_exits(4), [0, 0, 0, 0])

    def stubborn_door(self):
        caller, _ = self.at_doors_menu()
        caller.type("S")
        pid_file = os.path.join(self.node_dir(1), "door.pid")
        wait_until(lambda: os.path.exists(pid_file) and read(pid_file).strip(), TIMEOUT, "the door to start")
        return caller, int(read(pid_file))

    def assert_call_ended_within(self, seconds, start, door_pid):
        codes = self.front.wait_exits(2, timeout=seconds)
        self.assertLess(time.monotonic() - start, seconds)
        self.assertEqual(codes, [0, 0])
        self.assertFalse(running(door_pid))
        # The records of the call are written: the caller off line, the call
        # counted, this node gone from who-is-online.
        self.assertIn("User off-line", self.bbs.log_text().split("Jane Caller on-line")[-1])
        _, jane = self.bbs.user("Jane Caller")
        self.assertEqual(jane["NoCalls"], 2)
        self.assertEqual([r["Name"] for r in self.bbs.records("useron") if r["Name"]], [])

    def test_caller_who_drops_the_line_inside_a_door(self):
        caller, door = self.stubborn_door()
        start = time.monotonic()
        caller.hangup()
        self.assert_call_ended_within(5, start, door)

    def test_node_told_to_end_inside_a_door(self):
        _, door = self.stubborn_door()
        start = time.monotonic()
        os.kill(self.front.wait_node(1), signal.SIGTERM)
        self.assert_call_ended_within(5, start, door)


class LocalDoorTest(E2ETestCase):
    """A local call's door gets the sysop's terminal: the window steps aside
    for it and comes back after it."""

    def test_demo_door_on_the_sysops_terminal(self):
        bbs = self.make_system()
        window = self.make_tmux(bbs, cols=100, rows=35)
        env = bbs.env(TERM="xterm-256color")
        del env["KORVIX_HEADLESS"]
        window.start([KORVIX, "-L"], env, bbs.dir)
        window.wait_for("Password:")
        window.type("secret1")
        window.send_keys("Enter")
        window.wait_for("Press Enter to continue")  # the welcome screen
        window.send_keys("Enter")
        window.wait_for("There is no new mail for you")  # the mail check
        window.send_keys("Enter")
        window.wait_for("main menu")
        window.type("D")
        window.wait_for("Hello, the demo door")
        window.type("H")
        window.wait_for("Hello Sysop Test, this is the demo door.")
        self.assertNotIn("H Hangup", window.capture(), "the window has stepped aside")
        window.type("xyz")
        window.wait_for("xyz")
        window.type("Q")
        window.wait_for("Hello, the demo door")  # the window is back, with the doors menu
        window.wait_for("H Hangup")
        self.assertIn("Returned from OS shell, errorlevel 7", bbs.log_text())
        window.type("G")
        code, stty = window.wait_exit()
        self.assertEqual(code, 0)
        self.assertRegex(stty, r"(^|\s)icanon(\s|$)")


class MailerTest(E2ETestCase):
    """-M: the mailer runs before the call; its errorlevel (1 to 5 read as 11
    to 15) gives the speed, and one that matches no speed ends the node with
    it.  No door files are written for it."""

    def test_mailer_errorlevels(self):
        bbs = self.make_system(data_files={"system/config.ra.txt": "MailerExit=00000D00000000\n"})
        with open(bbs.path("mailer.sh"), "w") as f:
            f.write('echo "$@" > mailer.out\nexit "$1"\n')
        # "_" stands for a blank; the mailer runs in the node's directory.
        front = bbs.telnet_front_end()
        front.register_user("Jane Caller", "hunter22")
        proc, port = one_call_listener(bbs.dir, bbs.env(), ["-XT", "-H0", "-N-1", "-Msh_../../mailer.sh_3"])
        caller = self.make_caller(port)
        logon(caller, "Jane Caller", "hunter22")
        caller.wait_for("main menu")
        caller.type("G")
        caller.wait_closed()
        self.assertEqual(proc.wait(TIMEOUT), 0)
        self.assertEqual([c["Baud"] for c in bbs.records("lastcall")][-1], 2400)
        node = bbs.path("nodes", "node1")
        self.assertEqual(read(os.path.join(node, "mailer.out")), "3\n")
        # The door files of the call are written only by doors (there were none).
        self.assertFalse(os.path.exists(os.path.join(node, "door.sys")))
        # An errorlevel that matches no speed: the node ends with it, no call.
        code, _ = bbs.run("-N5", "-Msh_mailer.sh_99")
        self.assertEqual(code, 99)
        self.assertFalse(any(os.path.exists(os.path.join(d, n)) for d in (bbs.dir, bbs.path("nodes", "node5"))
                             for n in ("door.sys", "dorinfo1.def", "exitinfo.bbs")))


if __name__ == "__main__":
    main()
