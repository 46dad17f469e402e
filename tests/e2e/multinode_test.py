"""Two callers on two nodes of one system, both through the same telnet
front end: each node takes its own line (-N-1), each caller sees both in
who-is-online, and they exchange on-line messages (the starter menu's W
and O).  Called again, the user list and today's callers (L and C) show
both."""
import os

from korvix_e2e import E2ETestCase, main, logon, menu_screen, register


class MultiNodeTest(E2ETestCase):
    def send(self, sender, line, text):
        sender.type("O")
        sender.wait_for("which line?")
        sender.type("%d\r" % line)
        sender.wait_for("an empty line ends the text.")
        sender.type(text + "\r\r")
        sender.wait_for("Your choice:")
        sender.type("S")
        sender.wait_for("Your message has been sent.")
        sender.enter()
        sender.wait_for("press a key")

    def receive(self, receiver, sender, line, text):
        header = "Message from %s on node %d:" % (sender, line)
        receiver.wait_for(header)
        receiver.wait_for(text)
        receiver.wait_for("Press Enter to continue")
        shown = receiver.text()
        self.assertEqual(shown[shown.index(header):].count("Press Enter to continue"), 1)
        receiver.enter()
        receiver.wait_for("press a key")

    def test_two_callers_see_each_other_and_exchange_messages(self):
        bbs = self.make_system()
        front = bbs.telnet_front_end()
        jane = front.call()
        register(jane, "Jane Caller", "hunter22", city="Springfield")
        jane.wait_for("press a key")
        sysop = front.call()
        logon(sysop, "Sysop Test", "secret1")
        sysop.wait_for("press a key")

        online = [(r["Name"], r["Line"], r["NodeNumber"], r["Baud"]) for r in bbs.records("useron")]
        self.assertEqual(online, [("Jane Caller", 1, 1, 65529), ("Sysop Test", 2, 2, 65529)])

        for caller in (jane, sysop):
            rows = menu_screen(caller, "W", "Callers on line at Korvix Starter BBS")
            self.assertRegex(rows, r"Jane Caller +1 +65529 +\S+ +Springfield")
            self.assertRegex(rows, r"Sysop Test +2 +65529")

        self.send(jane, 2, "Hello from node one")
        self.receive(sysop, "Jane Caller", 1, "Hello from node one")
        self.send(sysop, 1, "Hello back from node two")
        self.receive(jane, "Sysop Test", 2, "Hello back from node two")

        for caller in (jane, sysop):
            caller.type("G")
            caller.wait_closed()
        self.assertEqual(front.wait_exits(2), [0, 0])

        log = [(e.node, e.text) for e in bbs.log_lines()]
        self.assertIn((1, "Sent on-line message to Sysop Test (Line 2)"), log)
        self.assertIn((2, "Sent on-line message to Jane Caller (Line 1)"), log)
        self.assertEqual([r["Name"] for r in bbs.records("useron")], ["", ""])
        # Each node took the message meant for it: its file is left empty.
        left = {n: os.path.getsize(bbs.path("semaphore", n)) for n in os.listdir(bbs.path("semaphore"))
                if n.upper().startswith("NODE")}
        self.assertEqual(set(left.values()) - {0}, set())
        self.assertTrue(os.path.isdir(bbs.path("nodes", "node1")))
        self.assertTrue(os.path.isdir(bbs.path("nodes", "node2")))

        # Jane calls again: both are in the user list and among today's callers.
        jane = front.call()
        logon(jane, "Jane Caller", "hunter22")
        jane.wait_for("press a key")
        users = menu_screen(jane, "L", "Name", answer=("Search for a name", "\r"))
        self.assertRegex(users, r"Sysop Test +\S")
        self.assertRegex(users, r"Jane Caller +Springfield")
        callers = menu_screen(jane, "C", "Last callers of Korvix Starter BBS")
        self.assertRegex(callers, r"Jane Caller +1 +65529")
        self.assertRegex(callers, r"Sysop Test +2 +65529")
        jane.type("G")
        jane.wait_closed()
        self.assertEqual(front.wait_exits(3), [0, 0, 0])


if __name__ == "__main__":
    main()
