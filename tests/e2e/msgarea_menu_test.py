"""A caller's message area on the top menu: its name, how many messages it
holds, their range and the last one the caller read, for a JAM echomail
area filled by jamnntpd and then for a Hudson area filled by
korvix-msgbase."""
import os
import re
import struct

import korvix_e2e as e2e
from korvix_e2e import E2ETestCase, jam_name_crc, log_off, logon, main, msgbase

USER_SIZE = 1016
HIGH_MSG_READ = 452  # in the user record
MSG_AREA = 953


class MessageAreaOnTheMenu(E2ETestCase):
    def set_user(self, rec_no, **fields):
        with open(self.bbs.path("msgbase", "users.bbs"), "r+b") as f:
            for offset, fmt, value in fields.values():
                f.seek(rec_no * USER_SIZE + offset)
                f.write(struct.pack(fmt, value))

    def top_menu_line(self, front):
        caller = front.call()
        logon(caller, "Jane Caller", "hunter22")
        caller.wait_for("Message area:")
        line = next(l for l in caller.text().splitlines() if "Message area:" in l)
        log_off(caller)
        return " ".join(line.split())

    def test_caller_sees_name_count_range_and_last_read(self):
        self.bbs = self.make_system()
        front = self.bbs.telnet_front_end()
        front.register_user("Jane Caller", "hunter22")
        jane = next(i for i, u in enumerate(self.bbs.records("users")) if u["Name"] == "Jane Caller")

        # Area 3: the JAM echomail area, three posts through jamnntpd, and
        # the caller's own last-read pointer there.
        echo = self.bbs.path("msgbase", "jam", "echo")
        peer = self.make_jamnntpd([("ECHO", echo)])
        c = peer.connect()
        c.cmd("GROUP ECHO")
        for n in range(3):
            status = c.post(["From: Peer <peer@example.org>", "Newsgroups: ECHO", "Subject: Post %d" % n],
                            b"text %d\n" % n)
            self.assertTrue(status.startswith(b"240"), status)
        c.close()
        with open(echo + ".jlr", "ab") as f:
            f.write(struct.pack("<4I", jam_name_crc(b"Jane Caller"), jane, 2, 2))
        self.set_user(jane, area=(MSG_AREA, "<H", 3))
        line = self.top_menu_line(front)
        self.assertIn("Message area: Echomail (JAM) \u2500 3 messages (#1-3), last read #2", line)

        # Area 1: the Hudson area, the welcome to the new caller and two
        # posts through korvix-msgbase; the user record's pointer applies.
        for n in range(2):
            msgbase("post", "1", "--subject", "Local %d" % n, text=b"hello\n", env=self.bbs.env())
        self.set_user(jane, area=(MSG_AREA, "<H", 1), high=(HIGH_MSG_READ, "<i", 1))
        line = self.top_menu_line(front)
        self.assertIn("Message area: Local messages \u2500 3 messages (#1-3), last read #1", line)
        self.assertEqual(front.wait_exits(3), [0, 0, 0])


if __name__ == "__main__":
    main()
