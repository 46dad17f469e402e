"""Posts as the node makes them (the message-base interface, through the
test driver), seen from outside: jamnntpd's ARTICLE shows the control lines,
the tear and origin lines and the netmail addresses of JAM posts,
korvix-msgbase the FMPT and TOPT lines of a Hudson netmail post; and eight
processes that post 1,000 messages each into one area never give two the
same MSGID."""
import os
import re
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.environ.get("KORVIX_SOURCE", ""), "tests", "e2e"))
import korvix_e2e as e2e  # noqa: E402
from korvix_e2e import MSGBASE_DRIVER, msgbase  # noqa: E402

ECHO, NETMAIL_JAM, NETMAIL_HUDSON = 3, 5, 6  # records of the starter system's messages.ra


def jam_msgids(base):
    """The MSGID subfield of every message of a JAM base, by number."""
    with open(base + ".jdx", "rb") as f:
        index = f.read()
    with open(base + ".jhr", "rb") as f:
        jhr = f.read()
    out = {}
    for i in range(len(index) // 8):
        _, offset = struct.unpack_from("<II", index, i * 8)
        sub_len, = struct.unpack_from("<I", jhr, offset + 8)
        number, = struct.unpack_from("<I", jhr, offset + 48)
        p = offset + 76
        while p < offset + 76 + sub_len:
            lo, _, length = struct.unpack_from("<HHI", jhr, p)
            if lo == 4:
                out[number] = jhr[p + 8:p + 8 + length].decode("latin-1")
            p += 8 + length
    return out


class PostedMessagesTest(e2e.E2ETestCase):
    def setUp(self):
        self.bbs = self.make_system()

    def post(self, rec, sender, to, subject, dest="", reply="", orig="", count=1):
        r = subprocess.run([MSGBASE_DRIVER, "post-message", str(rec), str(count), sender, to, subject, dest, reply, orig],
                           env=self.bbs.env(), capture_output=True, timeout=e2e.TIMEOUT)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        return [int(n) for n in r.stdout.split()]

    def test_jamnntpd_shows_what_a_post_carries(self):
        self.post(ECHO, "Jane Caller", "All", "Hello echo")
        self.post(ECHO, "Bob Reader", "Jane Caller", "Re: Hello echo", reply="2:999/1 0000abcd")
        self.post(NETMAIL_JAM, "Jane Caller", "Point Sysop", "To a point", dest="1:2/3.4", orig="2:999/1.7")
        self.post(NETMAIL_JAM, "Jane Caller", "Sysop", "To our own address")
        peer = self.make_jamnntpd([("ECHO", self.bbs.path("msgbase", "jam", "echo")),
                                   ("!NET", self.bbs.path("msgbase", "jam", "netmail"))],
                                  users=[("jane", "pw", "Jane Caller")])
        c = peer.connect()
        self.assertTrue(c.login("jane", "pw").startswith(b"281"))
        c.cmd("GROUP ECHO")

        def article(n):
            status, lines = c.multi("ARTICLE %d" % n)
            self.assertTrue(status.startswith(b"220"), status)
            text = b"\n".join(lines).decode("latin-1")
            head, _, body = text.partition("\n\n")
            return head.split("\n"), body.split("\n")

        head, body = article(1)
        self.assertIn("X-JAM-PID: Korvix/GUI v0.07", head)
        msgid = [h for h in head if h.startswith("X-JAM-MSGID: ")]
        self.assertEqual(len(msgid), 1, head)
        self.assertRegex(msgid[0], r"^X-JAM-MSGID: 2:999/1 [0-9a-f]{8}$")
        self.assertFalse(any(h.startswith("X-JAM-REPLYID") for h in head))
        self.assertEqual([l.strip() for l in body[-2:]], ["---", "* Origin: Korvix Starter BBS (2:999/1)"])
        head, body = article(2)
        self.assertIn("X-JAM-REPLYID: 2:999/1 0000abcd", head)
        self.assertIn("Text of post 1 by Bob Reader", body)

        c.cmd("GROUP NET")
        head, body = article(1)
        self.assertIn("X-JAM-From: Jane Caller <2:999/1.7>", head)
        self.assertIn("X-JAM-To: Point Sysop <1:2/3.4>", head)
        self.assertIn("Local TypeNet", " ".join(head))
        self.assertNotIn("---", [l.strip() for l in body], "no tear line in netmail")
        head, _ = article(2)
        self.assertIn("X-JAM-To: Sysop <2:999/1>", head, "an empty destination is the area's own address")
        c.close()

        # Hudson keeps the points in control lines of the text.
        self.post(NETMAIL_HUDSON, "Jane Caller", "Point Sysop", "To a point", dest="1:2/3.4", orig="2:999/1.7")
        dump = msgbase("dump", str(NETMAIL_HUDSON), "1", env=self.bbs.env()).decode("latin-1")
        self.assertIn("^AFMPT 7\n^ATOPT 4\n", dump)  # the dump writes ^A for the byte 1
        self.assertRegex(dump, r"\^AMSGID: 2:999/1\.7 [0-9a-f]{8}\n")

    def test_eight_writers_never_give_one_msgid_twice(self):
        writers = [subprocess.Popen([MSGBASE_DRIVER, "post-message", str(ECHO), "1000", "Writer %d" % i, "All",
                                     "Post"], env=self.bbs.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                   for i in range(8)]
        numbers = []
        for w in writers:
            out, err = w.communicate(timeout=e2e.TIMEOUT * 4)
            self.assertEqual(w.returncode, 0, err.decode()[-500:])
            numbers += [int(n) for n in out.split()]
        self.assertEqual(sorted(numbers), list(range(1, 8001)))
        ids = jam_msgids(self.bbs.path("msgbase", "jam", "echo"))
        self.assertEqual(len(ids), 8000)
        serials = [i.split(" ")[1] for i in ids.values()]
        self.assertTrue(all(re.fullmatch(r"[0-9a-f]{8}", s) for s in serials))
        self.assertEqual(len(set(serials)), 8000)


if __name__ == "__main__":
    e2e.main()
