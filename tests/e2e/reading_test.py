"""A caller and the message areas over telnet: the personal-mail check
lists the welcome posted for a new caller, who reads it on the next call,
on another node; in the echomail area (chosen with the change-area item) a
thread that jamnntpd posted is read along its links, quick-scanned, and a
new-messages read finds nothing more; a third call finds no mail.  The
received mark, the JAM last-read pointer and jamnntpd's view are checked."""
import re
import struct

from korvix_e2e import (E2ETestCase, answer_newuser, jam_name_crc, log_off, logon, main, msgbase, register,
                        welcome)

LOCAL, ECHO = 1, 3


class ReadingTest(E2ETestCase):
    def test_mail_check_thread_quick_scan_and_new_messages(self):
        bbs = self.make_system()
        front = bbs.telnet_front_end()

        # A new caller: the check lists the welcome in area 1; "no".
        jane = front.call()
        register(jane, "Jane Caller", "hunter22", newuser=None)
        answer_newuser(jane, "", "", "")
        welcome(jane)
        jane.wait_for("Read your mail now")
        self.assertIn("Personal mail waiting for you:", jane.text())
        self.assertRegex(jane.text(), r"Local messages +: 1 message\b")
        jane.type("N")
        jane.wait_for("press a key")
        log_off(jane)
        self.assertIn("Message #1 posted in local area #1 : Local messages", bbs.log_text())

        # jamnntpd posts an article and two replies into area 3.
        peer = self.make_jamnntpd([("ECHO", bbs.path("msgbase", "jam", "echo"))])
        c = peer.connect()
        c.cmd("GROUP ECHO")
        self.assertTrue(c.post(["From: Peer <peer@example.org>", "Newsgroups: ECHO", "Subject: Question"],
                               b"the question\n").startswith(b"240"))
        _, head = c.multi("HEAD 1")
        mid = next(l for l in head if l.startswith(b"Message-ID: ")).split(b": ", 1)[1].decode()
        for who, text in (("Other <o@example.org>", b"the first answer\n"), ("Third <t@example.org>",
                                                                             b"the second answer\n")):
            self.assertTrue(c.post(["From: " + who, "Newsgroups: ECHO", "Subject: Re: Question",
                                    "References: " + mid], text).startswith(b"240"))
        c.close()

        # Calling again while node 1 is taken: the welcome from the check.
        busy = front.call()
        busy.wait_for("full name:")
        jane = front.call()
        jane.wait_for("full name:")
        jane.type("Jane Caller\r")
        jane.wait_for("Password:")
        jane.type("hunter22\r")
        welcome(jane)
        jane.wait_for("Read your mail now")
        jane.type("Y")
        jane.wait_for("Welcome to Korvix Starter BBS, and thank you for joining us.")
        self.assertRegex(jane.text(), r"Subj : Welcome to our system!")
        jane.wait_for("(Q)uit:")
        jane.type("N")
        jane.wait_for("No more messages.")
        jane.enter()
        jane.wait_for("new since your last call")  # the new-files scan follows
        jane.type("N")
        jane.wait_for("press a key")
        shown = re.sub(r"\x1b\[[0-9;]*[A-Za-z]", "", jane.transcript.decode("cp437", "replace"))
        self.assertIn("You are on node   2", shown)

        # The messages menu; area 3 chosen with the change-area item.
        jane.type("M")
        jane.wait_for("Change the message area")
        jane.type("A")
        jane.wait_for("Area number")
        self.assertRegex(jane.text(), r"3 \* Echomail \(JAM\)")  # new mail there
        jane.type("3\r")
        jane.wait_for(re.compile(r"Message area: Echomail \(JAM\) . 3 messages"))

        # The thread: 1, "+" to its first answer, "+" to the next answer,
        # "-" back to what it answers.
        jane.type("R")
        jane.wait_for("(Q)uit.")
        jane.type("F")
        jane.wait_for("Start at which message")
        jane.enter()
        jane.wait_for("Pause after each message")
        jane.type("Y")
        for key, text in (("+", "the question"), ("+", "the first answer"), ("-", "the second answer")):
            jane.wait_for(text)
            jane.wait_for("(Q)uit:")
            jane.type(key)
            jane.wait_gone(text)
        jane.wait_for("the question")
        jane.wait_for("(Q)uit:")
        jane.type("Q")
        jane.wait_for("Your choice:")

        # Quick-scan: three lines.
        jane.type("T")
        jane.wait_for("(Q)uit.")
        jane.type("F")
        jane.wait_for("Start at which message")
        jane.enter()
        jane.wait_for("Press Enter")
        lines = [l for l in jane.text().splitlines() if re.match(r"^ +\d+ \S", l)]
        self.assertEqual([l.split()[:2] for l in lines], [["1", "Peer"], ["2", "Other"], ["3", "Third"]])
        jane.enter()

        # New messages: none after what was read.
        jane.wait_for("Your choice:")
        jane.type("R")
        jane.wait_for("(Q)uit.")
        jane.type("N")
        jane.wait_for("Pause after each message")
        jane.type("Y")
        jane.wait_for("No more new messages.")
        jane.enter()
        jane.wait_for("Your choice:")
        jane.type("Q")
        jane.wait_for("press a key")
        log_off(jane)
        busy.hangup()

        # A third call: no mail.
        jane = front.call()
        logon_screen = logon(jane, "Jane Caller", "hunter22")
        self.assertEqual(logon_screen, "There is no new mail for you")
        log_off(jane)
        self.assertEqual(front.wait_exits(4), [0, 0, 0, 0])

        # The welcome is received; Jane's pointer in area 3 is at 3; jamnntpd
        # still serves the three articles as they were posted.
        self.assertIn("received", msgbase("dump", str(LOCAL), "1", env=bbs.env()).decode("latin-1"))
        jane_rec = next(i for i, u in enumerate(bbs.records("users")) if u["Name"] == "Jane Caller")
        with open(bbs.path("msgbase", "jam", "echo.jlr"), "rb") as f:
            jlr = f.read()
        records = [struct.unpack_from("<4I", jlr, i) for i in range(0, len(jlr), 16)]
        self.assertEqual(records, [(jam_name_crc(b"Jane Caller"), jane_rec, 3, 3)])
        c = peer.connect()
        self.assertTrue(c.cmd("GROUP ECHO").startswith(b"211 3 1 3 ECHO"))
        for n, text in ((1, b"the question"), (2, b"the first answer"), (3, b"the second answer")):
            status, lines = c.multi("ARTICLE %d" % n)
            self.assertTrue(status.startswith(b"220"), status)
            self.assertIn(text, lines)
        c.close()


if __name__ == "__main__":
    main()
