"""Hudson bases shared with a second Hudson program (hudson_peer.py, from
the format's tables): it reads every message Korvix writes, Korvix reads
every message it writes, and a lock it holds keeps Korvix's writes out."""
import fcntl
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.environ.get("KORVIX_SOURCE", os.path.dirname(os.path.dirname(HERE))),
                                "tests", "e2e"))
sys.path.insert(0, HERE)
import hudson_peer as peer  # noqa: E402
import korvix_e2e as e2e  # noqa: E402
from korvix_e2e import MSGBASE_DRIVER, msgbase, ofd_lock  # noqa: E402


class HudsonPeerTest(e2e.E2ETestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvix-hudson-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.dir])

    @staticmethod
    def read(name):
        with open(name, "rb") as f:
            return f.read()

    def area(self, board):
        return "H%03d%s/" % (board, self.dir)

    def post(self, board, text=b"", **opts):
        """korvix-msgbase post; an option given as None is a flag."""
        args = [b"post", self.area(board).encode()]
        for k, v in opts.items():
            args += [b"--" + k.encode()] + ([] if v is None else [v if isinstance(v, bytes) else str(v).encode()])
        r = subprocess.run([e2e.MSGBASE.encode(), *args], input=text, capture_output=True, check=True)
        return int(r.stdout)

    def test_peer_reads_every_message_we_write(self):
        long_text = b"".join(b"line %05d of a long text\r" % i for i in range(800))  # 82 blocks of 255
        sent = [
            (1, dict(to=b"All", subject=b"First", date=b"02-03-24", time=b"08:15"), b"Hello\nworld\n"),
            (2, dict(to=b"Test Sysop", subject=b"Other board", kind="echo"), b"echo text\n"),
            (1, dict(to=b"\x8e\x99rjan", subject=b"High bytes \x84", private=None), b"\x84\x94\x81\n"),
            (1, dict(to=b"All", subject=b"Long"), long_text.replace(b"\r", b"\n")),
            (3, dict(to=b"Point Sysop", subject=b"Netmail", kind="net", orig="2:999/1", dest="2:999/2.5"),
             b"to a point\n"),
            (1, dict(to=b"Nobody", subject=b"To be deleted"), b"gone\n"),
        ]
        numbers = [self.post(board, text, **opts) for board, opts, text in sent]
        self.assertEqual(numbers, [1, 2, 3, 4, 5, 6])
        subprocess.run([MSGBASE_DRIVER, "delete", self.area(1), "6"], check=True, capture_output=True)

        msgs = peer.read_base(self.dir)
        self.assertEqual(len(msgs), 6)
        by_num = {m["MsgNum"]: m for m in msgs}
        m = by_num[1]
        self.assertEqual((m["WhoTo"], m["Subject"], m["PostDate"], m["PostTime"], m["Board"]),
                         (b"All", b"First", b"02-03-24", b"08:15", 1))
        self.assertEqual(m["text"], b"Hello\rworld\r")
        self.assertEqual(m["to_idx"], b"All")
        self.assertTrue(m["MsgAttr"] & peer.LOCAL)
        self.assertEqual(by_num[2]["Board"], 2)
        self.assertEqual(by_num[3]["WhoTo"], b"\x8e\x99rjan")
        self.assertEqual(by_num[3]["Subject"], b"High bytes \x84")
        self.assertTrue(by_num[3]["MsgAttr"] & peer.PRIVATE)
        self.assertEqual(by_num[4]["text"], long_text)
        self.assertEqual(by_num[4]["NumBlocks"], -(-len(long_text) // 255))
        net = by_num[5]
        self.assertTrue(net["MsgAttr"] & peer.NETMAIL)
        self.assertEqual((net["OrigZone"], net["OrigNet"], net["OrigNode"]), (2, 999, 1))
        self.assertEqual((net["DestZone"], net["DestNet"], net["DestNode"]), (2, 999, 2))
        self.assertEqual(net["text"], b"\x01TOPT 5\rto a point\r")
        gone = by_num[6]
        self.assertEqual((gone["idx_num"], gone["to_idx"]), (0xFFFF, b"* Deleted *"))
        self.assertTrue(gone["MsgAttr"] & peer.DELETED)
        info = peer.read_info(self.dir)
        self.assertEqual((info["LowMsg"], info["HighMsg"], info["TotalMsgs"]), (1, 6, 5))
        self.assertEqual(info["ActiveMsgs"][:3], [3, 1, 1])
        # Blocks follow one another: each text starts where the last ended.
        ordered = sorted(msgs, key=lambda m: m["rec"])
        for a, b in zip(ordered, ordered[1:]):
            self.assertEqual(b["StartBlock"], a["StartBlock"] + a["NumBlocks"])

    def test_we_read_every_message_the_peer_writes(self):
        msgbase("list", self.area(1))  # the base is made
        long_text = b"".join(b"peer line %04d\r" % i for i in range(1500))  # beyond 64 blocks
        n1 = peer.post(self.dir, 1, b"Peer Writer", b"All", b"From the peer", b"one\rtwo\r")
        n2 = peer.post(self.dir, 2, b"Peer Writer", b"Test Sysop", b"Board two", b"\x01MSGID: 2:999/7 1\rhi\r")
        n3 = peer.post(self.dir, 1, b"Peer Writer", b"All", b"Long", long_text)
        self.assertEqual((n1, n2, n3), (1, 2, 3))
        out = msgbase("dump", self.area(1), "1").decode("latin-1")
        self.assertIn("From: Peer Writer", out)
        self.assertIn("Subject: From the peer", out)
        self.assertIn("Date: 01-02-25 10:30", out)
        self.assertTrue(out.endswith("\none\ntwo\n\n"), out)
        out = msgbase("dump", self.area(2), "2").decode("latin-1")
        self.assertIn("^AMSGID: 2:999/7 1\nhi\n", out)
        out = msgbase("dump", self.area(1), "3").decode("latin-1")
        self.assertEqual(out.partition("\n\n")[2], long_text.decode().replace("\r", "\n") + "\n")
        listing = msgbase("list", self.area(1)).decode()
        self.assertEqual([int(l.split()[0]) for l in listing.splitlines()], [1, 3])
        # Our next post continues the peer's numbering and blocks.
        self.assertEqual(self.post(1, b"ours\n", subject="Ours"), 4)
        msgs = peer.read_base(self.dir)
        self.assertEqual(msgs[3]["StartBlock"], msgs[2]["StartBlock"] + msgs[2]["NumBlocks"])
        self.assertEqual(peer.read_info(self.dir)["ActiveMsgs"][:2], [3, 1])

    def test_foreign_lock_gives_our_write_five(self):
        self.post(1, b"one\n", subject="One")
        names = [os.path.join(self.dir, n) for n in ("msghdr.bbs", "msgtxt.bbs", "msgidx.bbs", "msgtoidx.bbs",
                                                      "msginfo.bbs")]
        for kind in ("ofd", "classic"):
            with self.subTest(lock=kind):
                before = [self.read(n) for n in names]
                fd = os.open(os.path.join(self.dir, "msginfo.bbs"), os.O_RDWR)
                try:
                    if kind == "ofd":
                        ofd_lock(fd, 406, 1)
                    else:
                        fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 406)
                    r = subprocess.run([e2e.MSGBASE, "post", self.area(1)], input=b"x\n", capture_output=True)
                    self.assertEqual(r.returncode, 3)
                    self.assertIn(b"(5)", r.stderr)
                    self.assertEqual([self.read(n) for n in names], before)
                finally:
                    os.close(fd)
        self.assertEqual(self.post(1, b"two\n"), 2)


if __name__ == "__main__":
    e2e.main()
