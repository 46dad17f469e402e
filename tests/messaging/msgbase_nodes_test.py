"""Many nodes on one message base: eight writers at once, a received mark
racing a deletion, and writers killed between two steps of a post.  Each
node is a process of its own (tests/messaging/msgbase_driver)."""
import os
import signal
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.environ.get("KORVIX_SOURCE", os.path.dirname(os.path.dirname(HERE))),
                                "tests", "e2e"))
sys.path.insert(0, HERE)
import hudson_peer  # noqa: E402
import korvix_e2e as e2e  # noqa: E402
from korvix_e2e import MSGBASE_DRIVER, msgbase  # noqa: E402


def driver(*args):
    return subprocess.Popen([MSGBASE_DRIVER, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def jam_counters(base):
    with open(base + ".jhr", "rb") as f:
        h = f.read(24)
    mod, active = struct.unpack_from("<II", h, 8)
    return mod, active


def jam_index(base):
    with open(base + ".jdx", "rb") as f:
        data = f.read()
    return [struct.unpack_from("<II", data, i) for i in range(0, len(data), 8)]


def base_ids(directory):
    """The driver's names of the JAM base jam/echo and the Hudson base
    hudson/ in directory."""
    return {"jam": "J" + os.path.join(directory, "jam", "echo"),
            "hudson": "H001" + os.path.join(directory, "hudson") + "/"}


def eight_writers_at_once(test, views):
    """Eight writers at once into a JAM and a Hudson base of one directory,
    writer n through views[n % len(views)] (the same directory seen by way
    of other paths, such as two mounts of one export); every post is there
    once, in both formats' files and to jamnntpd."""
    jam = os.path.join(views[0], "jam", "echo")
    hudson_dir = os.path.join(views[0], "hudson")
    procs = [driver("post", base_ids(views[n % len(views)])[kind], "100", "Node%d" % n)
             for kind in ("jam", "hudson") for n in range(8)]
    numbers = {"jam": [], "hudson": []}
    for i, p in enumerate(procs):
        out, err = p.communicate(timeout=300)
        test.assertEqual(p.returncode, 0, err)
        numbers["jam" if i < 8 else "hudson"] += [int(x) for x in out.split()]
    for kind in ("jam", "hudson"):
        with test.subTest(base=kind):
            test.assertEqual(sorted(numbers[kind]), list(range(1, 801)))
            for view in views:
                listed = [int(l.split()[0]) for l in msgbase("list", base_ids(view)[kind]).decode().splitlines()]
                test.assertEqual(listed, list(range(1, 801)), view)
    test.assertEqual(jam_counters(jam), (800, 800))
    test.assertEqual(len(jam_index(jam)), 800)
    info = hudson_peer.read_info(hudson_dir)
    test.assertEqual((info["HighMsg"], info["TotalMsgs"], info["ActiveMsgs"][0]), (800, 800, 800))
    msgs = hudson_peer.read_base(hudson_dir)
    test.assertEqual(sorted(m["MsgNum"] for m in msgs), list(range(1, 801)))
    # Every post's text is its own, in blocks that follow one another.
    for m in msgs:
        test.assertTrue(m["text"].startswith(b"Text of post %s by " % m["Subject"].split()[1]), m)
    # Each writer's posts keep their order.
    for n in range(8):
        mine = [m["MsgNum"] for m in msgs if m["WhoFrom"].startswith(b"Node%d " % n)]
        test.assertEqual(mine, sorted(mine))
    peer = test.make_jamnntpd([("ECHO", jam)])
    c = peer.connect()
    test.addCleanup(c.close)
    c.cmd("GROUP ECHO")
    status, over = c.multi("XOVER 1-800")
    test.assertEqual(len(over), 800)


class NodesTest(e2e.E2ETestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvix-nodes-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.dir])
        self.jam = os.path.join(self.dir, "jam", "echo")
        self.hudson_dir = os.path.join(self.dir, "hudson")
        self.ids = base_ids(self.dir)

    def listed(self, kind):
        return [int(l.split()[0]) for l in msgbase("list", self.ids[kind]).decode().splitlines()]

    def test_eight_writers_at_once(self):
        eight_writers_at_once(self, [self.dir])

    def test_received_mark_racing_a_delete_stays_deleted(self):
        for kind in ("jam", "hudson"):
            with self.subTest(base=kind):
                p = driver("post", self.ids[kind], "300", "Writer")
                p.communicate(timeout=120)
                racers = [driver("receive-all", self.ids[kind]), driver("delete-all", self.ids[kind])]
                for r in racers:
                    r.communicate(timeout=120)
                    self.assertEqual(r.returncode, 0)
                self.assertEqual(self.listed(kind), [])
        self.assertEqual(jam_counters(self.jam)[1], 0)
        self.assertTrue(all(rec == (0xFFFFFFFF, 0xFFFFFFFF) for rec in jam_index(self.jam)))
        msgs = hudson_peer.read_base(self.hudson_dir)
        self.assertTrue(all(m["idx_num"] == 0xFFFF and m["to_idx"] == b"* Deleted *" and m["MsgAttr"] & 1
                            for m in msgs))
        info = hudson_peer.read_info(self.hudson_dir)
        self.assertEqual((info["TotalMsgs"], info["ActiveMsgs"][0]), (0, 0))

    def test_writer_killed_between_two_steps(self):
        steps = {"jam": ["jam-text", "jam-header", "jam-index"],
                 "hudson": ["hudson-text", "hudson-header", "hudson-toidx", "hudson-index"]}
        for kind, names in steps.items():
            for step in names:
                with self.subTest(base=kind, step=step):
                    before = self.listed(kind)
                    p = driver("post", self.ids[kind], "1", "Dying", step)
                    self.assertEqual(p.stdout.readline(), b"stopped\n")
                    os.kill(p.pid, signal.SIGKILL)
                    p.communicate()
                    # Readers read on; a post whose index was written is there.
                    after = self.listed(kind)
                    shown = step in ("jam-index", "hudson-index")
                    self.assertEqual(after, before + ([after[-1]] if shown else []))
                    # The next writer goes on with a number of its own.
                    out = subprocess.run([MSGBASE_DRIVER, "post", self.ids[kind], "1", "Next"], capture_output=True,
                                         check=True).stdout
                    number = int(out)
                    self.assertNotIn(number, after)
                    self.assertEqual(self.listed(kind), after + [number])
        # Every Hudson file agrees again, and the counters count what is there.
        msgs = hudson_peer.read_base(self.hudson_dir)
        sizes = [os.path.getsize(os.path.join(self.hudson_dir, n)) for n in ("msghdr.bbs", "msgtoidx.bbs",
                                                                              "msgidx.bbs")]
        self.assertEqual([s // r for s, r in zip(sizes, (187, 36, 3))], [len(msgs)] * 3)
        self.assertEqual([s % r for s, r in zip(sizes, (187, 36, 3))], [0, 0, 0])
        info = hudson_peer.read_info(self.hudson_dir)
        self.assertEqual(info["TotalMsgs"], len(msgs))
        self.assertEqual(info["HighMsg"], max(m["MsgNum"] for m in msgs))


if __name__ == "__main__":
    e2e.main()
