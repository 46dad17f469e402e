"""Callers write messages over telnet, Enter typed as CR LF: Anna replies in
the echomail area to an article jamnntpd posted, in the full-screen editor,
quoting with Ctrl-Q, and jamnntpd serves the reply with its References,
MSGID, tear and origin lines; with the line editor she writes privately to
Bob in a local area while Bob, on another node, is told; she sends him an
on-line message.  Bob calls again, the mail check lists her message and he
replies; Anna reads the reply and browses the nodelist."""
import re

from korvix_e2e import E2ETestCase, log_off, main, msgbase, register

ECHO, LOCAL_JAM = 3, 2


class WritingTest(E2ETestCase):
    def choose_area(self, caller, number, name):
        caller.type("A")
        caller.wait_for("Area number")
        caller.type("%d\r" % number)
        caller.wait_for(re.compile(r"Message area: " + re.escape(name)))

    def read_from(self, caller, first):
        """R, forward from message First, a pause after each message."""
        caller.type("R")
        caller.wait_for("(Q)uit.")
        caller.type("F")
        caller.wait_for("Start at which message")
        caller.type("%d\r" % first)
        caller.wait_for("Pause after each message")
        caller.type("Y")

    def test_replies_private_mail_notices_and_the_nodelist(self):
        bbs = self.make_system()
        front = bbs.telnet_front_end()
        anna = front.call()
        register(anna, "Anna Writer", "hunter22")
        anna.wait_for("press a key")
        bob = front.call()
        register(bob, "Bob Reader", "secret22")
        bob.wait_for("press a key")

        peer = self.make_jamnntpd([("ECHO", bbs.path("msgbase", "jam", "echo"))])
        c = peer.connect()
        c.cmd("GROUP ECHO")
        self.assertTrue(c.post(["From: Peer <peer@example.org>", "Newsgroups: ECHO", "Subject: Question"],
                               b"Is anybody there?\n").startswith(b"240"))
        _, head = c.multi("HEAD 1")
        mid = next(l for l in head if l.startswith(b"Message-ID: ")).split(b": ", 1)[1]
        c.close()

        # Anna's Enter is CR LF from now on.
        anna.telnet_command("toggle crlf")
        anna.type("M")
        anna.wait_for("Your choice:")
        self.choose_area(anna, ECHO, "Echomail (JAM)")
        self.read_from(anna, 1)
        anna.wait_for("Is anybody there?")
        anna.wait_for("(Q)uit:")
        anna.type("R")
        anna.wait_for("Change the addressee or the subject")
        anna.type("N")
        anna.wait_for("Make this message private")
        anna.type("N")
        # The full-screen editor, its header and footer drawn by the scripts.
        anna.wait_for("Ctrl-Z saves")
        self.assertRegex(anna.text(), r"To  : Peer")
        anna.send_raw(b"\x11")  # the quote window
        anna.wait_for("Enter copies it")
        anna.key("down", "down")
        anna.enter()
        anna.send_raw(b"\x11")
        anna.wait_gone("Enter copies it")
        anna.key("down")
        anna.type("Yes, here.")
        anna.enter()
        anna.type("Second line.\x1a")
        anna.wait_for("Thread -> (+)")  # the message again, with the reply linked
        self.assertIn(b"Saving the message (#2)", anna.transcript)
        anna.type("Q")
        anna.wait_for("Your choice:")

        c = peer.connect()
        c.cmd("GROUP ECHO")
        status, lines = c.multi("ARTICLE 2")
        c.close()
        self.assertTrue(status.startswith(b"220"), status)
        self.assertIn(b"References: " + mid, lines)
        self.assertTrue(any(re.match(rb"X-JAM-MSGID: 2:999/1 [0-9a-f]{8}$", l) for l in lines), lines)
        self.assertTrue(any(l.startswith(b"X-JAM-REPLYID: ") for l in lines), lines)
        # The body as flowed text: a line that starts with a blank gets one more.
        body = [l.strip() for l in lines[lines.index(b"") + 1:]]
        self.assertEqual(body[:3], [b"P> Is anybody there?", b"Yes, here.", b"Second line."])
        self.assertIn(b"---", body)
        self.assertIn(b"* Origin: Korvix Starter BBS (2:999/1)", body)
        dump = msgbase("dump", str(ECHO), "2", env=bbs.env()).decode("cp437")
        self.assertRegex(dump, r"\^AREPLY: 2:999/1 [0-9a-f]{8}")
        self.assertRegex(dump, r"\^AMSGID: 2:999/1 [0-9a-f]{8}")

        # The line editor, after the settings menu switched the other off.
        anna.type("Q")
        anna.wait_for("press a key")
        anna.type("S")
        anna.wait_for("Full-screen editor")
        anna.type("E")
        anna.wait_for("you will use the line editor")
        anna.enter()
        anna.wait_for("Full-screen editor                 Off")
        anna.type("Q")
        anna.wait_for("press a key")
        anna.type("M")
        anna.wait_for("Your choice:")
        self.choose_area(anna, LOCAL_JAM, "Local messages (JAM)")
        anna.type("P")
        anna.wait_for(re.compile(r"^To:", re.M))
        anna.type("Bob Reader\r")
        anna.wait_for("Subject:")
        anna.type("Just for you\r")
        anna.wait_for("Change the addressee or the subject")
        anna.type("N")
        anna.wait_for("Make this message private")
        anna.type("Y")
        anna.wait_for("an empty line ends the text.")
        anna.type("Hello Bob,\rsee you on Friday.\r\r")
        anna.wait_for("Your choice:")
        anna.type("S")
        anna.wait_for(re.compile(r"Saving the message \(#1\)"))
        bob.wait_for("Anna Writer [on node 1] wrote a message to you in \"Local messages (JAM)\"")
        bob.enter()

        # An on-line message.
        anna.wait_for("Your choice:")
        anna.type("Q")
        anna.wait_for("press a key")
        anna.type("O")
        anna.wait_for("which line?")
        anna.type("2\r")
        anna.wait_for("an empty line ends the text.")
        anna.type("Read your mail!\r\r")
        anna.wait_for("Your choice:")
        anna.type("S")
        anna.wait_for("Your message has been sent.")
        anna.enter()
        bob.wait_for("Read your mail!")
        bob.enter()
        bob.wait_for("press a key")
        log_off(bob)

        # Bob again: the check lists Anna's message, and he replies.
        bob = front.call()
        bob.wait_for("full name:")
        bob.type("Bob Reader\r")
        bob.wait_for("Password:")
        bob.type("secret22\r")
        bob.wait_for("Press Enter to continue")
        bob.enter()
        bob.wait_for("Read your mail now")
        self.assertRegex(bob.text(), r"Local messages \(JAM\) +: 1 message")
        bob.type("Y")
        bob.wait_for("Welcome to Korvix Starter BBS")  # the new caller's welcome first
        bob.wait_for("(Q)uit:")
        bob.type("N")
        bob.wait_for("see you on Friday.")
        bob.wait_for("(Q)uit:")
        bob.type("R")
        bob.wait_for("Change the addressee or the subject")
        bob.type("N")
        bob.wait_for("Make this message private")
        bob.type("Y")
        bob.wait_for("Ctrl-Z saves")
        bob.type("Friday it is.\x1a")
        bob.wait_for("Saving the message (#2)")
        bob.wait_for("No more messages.")
        bob.enter()
        bob.wait_for("new since your last call")
        bob.type("N")
        bob.wait_for("press a key")
        log_off(bob)

        # Anna is told, reads the reply, then browses the nodelist.
        anna.wait_for("Bob Reader [on node 2] wrote a message to you in \"Local messages (JAM)\"")
        anna.enter()
        anna.wait_for("press a key")
        anna.type("M")
        anna.wait_for("Your choice:")
        self.read_from(anna, 2)
        anna.wait_for("Friday it is.")
        self.assertRegex(anna.text(), r"From : Bob Reader")
        anna.wait_for("(Q)uit:")
        anna.type("Q")
        anna.wait_for("Your choice:")
        anna.type("N")
        anna.wait_for("Enter on an empty line leaves the browser.")
        anna.type("2:?\r")
        anna.wait_for("Nets of zone 2")
        anna.wait_for("Net 280")
        self.assertRegex(anna.text(), r"REGION +20 +Region Twenty")
        anna.enter()
        anna.wait_for("Your choice:")
        anna.type("Q")
        anna.wait_for("press a key")
        log_off(anna)
        self.assertIn("Message #1 posted in local area #2 : Local messages (JAM)", bbs.log_text())


if __name__ == "__main__":
    main()
