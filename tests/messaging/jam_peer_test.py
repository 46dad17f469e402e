"""JAM bases shared with an independent JAM program, jamnntpd (Debian's
i386 build): it reads every message Korvix writes, Korvix reads every
message it writes, and the two keep out of each other's writes through the
lock on byte 0 of .jhr."""
import fcntl
import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.environ.get("KORVIX_SOURCE", ""), "tests", "e2e"))
import korvix_e2e as e2e  # noqa: E402
from korvix_e2e import MSGBASE_DRIVER, jam_name_crc, msgbase, ofd_lock  # noqa: E402


class JamPeerTest(e2e.E2ETestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="korvix-jam-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.tmp])

    def base(self, name):
        return os.path.join(self.tmp, name)

    def post(self, base, text=b"", **opts):
        args = ["post", "J" + base]
        for k, v in opts.items():
            if k == "kludges":
                for line in v:
                    args += ["--kludge", line]
            else:
                args += ["--" + k, str(v)]
        return int(msgbase(*args, text=text))

    def dump(self, base, number, width=79):
        return msgbase("dump", "J" + base, str(number), "--width", str(width)).decode("latin-1")

    # ---- ours to theirs ----

    def test_peer_reads_every_message_we_write(self):
        echo, local, net = self.base("echo"), self.base("local"), self.base("net")
        # 200 plain posts in one process, then the special ones.
        subprocess.run([MSGBASE_DRIVER, "post", "J" + echo, "200", "Bulk Writer"], check=True, capture_output=True)
        long_text = b"".join(b"%05d " % i for i in range(1000)) + b"\n"
        n_long = self.post(echo, long_text, kind="echo", **{"from": "Long Writer", "to": "All",
                                                               "subject": "A long one", "orig": "2:999/1"})
        n_empty = self.post(echo, b"to nobody\n", kind="echo", subject="Nobody", orig="2:999/1", to="")
        n_first = self.post(echo, b"first \x84 text\n", kind="echo", **{"from": "Jane Caller"}, to="Test Sysop",
                            subject="Question", orig="2:999/1",
                            kludges=["MSGID: 2:999/1 0000a001", "PID: Korvix"])
        n_reply = self.post(echo, b"the answer\n", kind="echo", **{"from": "Test Sysop"}, to="Jane Caller",
                            subject="Re: Question", orig="2:999/1", reply=n_first,
                            kludges=["MSGID: 2:999/1 0000a002", "REPLY: 2:999/1 0000a001"])
        while self.post(echo, b"filler\n", kind="echo", subject="Filler", orig="2:999/1") < 250:
            pass
        subprocess.run([MSGBASE_DRIVER, "delete", "J" + echo, "7"], check=True, capture_output=True)
        self.post(local, b"local text\n", kind="local", subject="Local one")
        n_net = self.post(net, b"to a point\n", kind="net", **{"from": "Jane Caller"}, to="Point Sysop",
                          subject="Netmail", orig="2:999/1", dest="2:999/2.5")

        peer = self.make_jamnntpd([("ECHO", echo), ("$LOCAL", local), ("!NET", net)],
                                  users=[("point", "pw", "Point Sysop")])
        c = peer.connect()
        self.addCleanup(c.close)
        self.assertEqual(c.cmd("GROUP ECHO").split()[2:4], [b"1", b"250"])
        status, over = c.multi("XOVER 1-250")
        self.assertTrue(status.startswith(b"224"), status)
        numbers = [int(line.split(b"\t")[0]) for line in over]
        self.assertEqual(numbers, [n for n in range(1, 251) if n != 7])
        fields = {int(l.split(b"\t")[0]): l.split(b"\t") for l in over}
        self.assertEqual(fields[1][1], b"Post 1")
        self.assertIn(b'"Bulk Writer 1 -> All"', fields[1][2])
        self.assertEqual(fields[n_empty][1], b"Nobody")
        self.assertIn(b"<%d$ECHO@JamNNTPd>" % n_first, fields[n_reply][5])
        self.assertEqual(fields[n_first][5], b"")

        status, art = c.multi("ARTICLE %d" % n_first)
        self.assertTrue(status.startswith(b"220"), status)
        body = art[art.index(b"") + 1:]
        self.assertEqual(body, [b"first \xe4 text"])  # CP437 shown as Latin-1
        self.assertIn(b"X-JAM-MSGID: 2:999/1 0000a001", art)
        self.assertIn(b"X-JAM-PID: Korvix", art)
        self.assertIn(b"X-JAM-To: Test Sysop", art)
        status, art = c.multi("BODY %d" % n_long)
        self.assertEqual(b"".join(art).replace(b" ", b""), long_text.strip().replace(b" ", b""))

        self.assertEqual(c.cmd("GROUP LOCAL").split()[1], b"1")
        status, art = c.multi("BODY 1")
        self.assertEqual(art, [b"local text"])
        # Netmail shows only to its addressee.
        self.assertTrue(c.login("point", "pw").startswith(b"281"))
        self.assertEqual(c.cmd("GROUP NET").split()[1], b"1")
        status, art = c.multi("ARTICLE %d" % n_net)
        self.assertIn(b"X-JAM-To: Point Sysop <2:999/2.5>", art)
        self.assertIn(b"X-JAM-From: Jane Caller <2:999/1>", art)

    # ---- theirs to ours ----

    def test_we_read_every_message_the_peer_writes(self):
        echo = self.base("echo")
        first = self.post(echo, b"our question\n", kind="echo", subject="Ours", orig="2:999/1",
                          kludges=["MSGID: 2:999/1 0000b001"])
        peer = self.make_jamnntpd([("ECHO", echo)])
        c = peer.connect()
        self.addCleanup(c.close)
        c.cmd("GROUP ECHO")
        long_line = b" ".join(b"w%03d" % i for i in range(24)) + b"!"
        self.assertEqual(len(long_line), 120)
        status = c.post(["From: Peer Person <peer@example.org>", "Newsgroups: ECHO", "Subject: Re: Ours",
                         "References: <%d$ECHO@JamNNTPd>" % first,
                         "Content-Type: text/plain; charset=iso-8859-1", "Content-Transfer-Encoding: 8bit"],
                        b"Hello \xe4\xf6\xfc\n" + long_line + b"\nlast line\n")
        self.assertTrue(status.startswith(b"240"), status)

        out = self.dump(echo, 2)
        head, _, text = out.partition("\n\n")
        self.assertIn("From: Peer Person", head)
        self.assertIn("Subject: Ours", head)  # the peer takes "Re:" off
        self.assertIn("Replies: to %d," % first, head)
        lines = text.split("\n")
        kludges = [l for l in lines if l.startswith("^A")]
        self.assertTrue(any(l.startswith("^AMSGID: ") for l in kludges), kludges)
        self.assertIn("^AREPLY: 2:999/1 0000b001", kludges)
        self.assertTrue(any(l.startswith("^APID: ") for l in kludges), kludges)
        body = [l for l in lines if not l.startswith("^A")]
        self.assertEqual(body[0], "Hello \x84\x94\x81")  # Latin-1 stored as CP437
        # The 120-character line comes in two, cut at a blank.
        self.assertEqual((body[1] + body[2]).replace(" ", ""), long_line.decode().replace(" ", ""))
        self.assertLessEqual(len(body[1]), 79)
        self.assertTrue(body[1].endswith(" "))
        self.assertEqual(body[3], "last line")
        # The peer linked the reply to our message: the reader follows it.
        self.assertIn("Replies: to 0, first 2,", self.dump(echo, first))

    # ---- locks ----

    def test_our_lock_keeps_the_peer_out(self):
        echo = self.base("echo")
        self.post(echo, b"one\n", kind="echo", subject="One", orig="2:999/1")
        holder = subprocess.Popen([MSGBASE_DRIVER, "hold", "J" + echo], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.stdin.close)
        self.assertEqual(holder.stdout.readline(), b"locked\n")
        peer = self.make_jamnntpd([("ECHO", echo)])
        c = peer.connect()
        self.addCleanup(c.close)
        c.cmd("GROUP ECHO")
        status = c.post(["From: P <p@x>", "Newsgroups: ECHO", "Subject: blocked"], b"text\n")
        self.assertTrue(status.startswith(b"503"), status)
        holder.stdin.close()
        self.assertEqual(holder.wait(), 0)
        status = c.post(["From: P <p@x>", "Newsgroups: ECHO", "Subject: now"], b"text\n")
        self.assertTrue(status.startswith(b"240"), status)

    def test_foreign_lock_gives_our_write_five(self):
        echo = self.base("echo")
        self.post(echo, b"one\n", kind="echo", subject="One", orig="2:999/1")
        files = [echo + e for e in (".jhr", ".jdt", ".jdx")]
        for kind in ("ofd", "classic"):
            with self.subTest(lock=kind):
                sizes = [os.path.getsize(f) for f in files]
                fd = os.open(echo + ".jhr", os.O_RDWR)
                try:
                    if kind == "ofd":
                        ofd_lock(fd, 0, 1)
                    else:
                        fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 0)
                    r = subprocess.run([e2e.MSGBASE, "post", "J" + echo, "--subject", "x"], input=b"x\n",
                                       capture_output=True)
                    self.assertEqual(r.returncode, 3)
                    self.assertIn(b"(5)", r.stderr)
                    self.assertEqual([os.path.getsize(f) for f in files], sizes)
                finally:
                    os.close(fd)
        self.assertEqual(self.post(echo, b"two\n", subject="Two"), 2)

    def test_index_names_carry_our_crcs(self):
        echo = self.base("echo")
        for to in (b"All", b"Test Sysop", b"\x8e\x99rjan"):
            subprocess.run([e2e.MSGBASE.encode(), b"post", b"J" + echo.encode(), b"--to", to], input=b"x\n",
                           check=True, capture_output=True)
        with open(echo + ".jdx", "rb") as f:
            crcs = [struct.unpack_from("<I", f.read(8))[0] for _ in range(3)]
        self.assertEqual(crcs, [0xC4E78E22, 0x84E5B4A9, jam_name_crc(b"\x8e\x99rjan")])


if __name__ == "__main__":
    e2e.main()
