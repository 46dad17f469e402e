"""A file area's catalogue between the node's code and an independent
encoder, and under several writers at once.

The other side is the record layouts typed in from the file description
(tests/e2e/korvix_e2e/layouts.py, the ones the record tests check) with
Python's struct and zlib.  fdb_probe (tests/files/fdb_probe.cpp) reads and
writes through FdbFileObj and FdbManagerObj: a catalogue packed here reads
back there, and one entered there reads back here, keyword CRCs included.
Then two processes enter 200 uploads each while a third rebuilds the
catalogue again and again: all 400 are there, aligned, the index made from
the headers, every text where its header says.
"""
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from korvix_e2e import BUILD, TIMEOUT, name_key, read_records, write_records  # noqa: E402

PROBE = os.path.join(BUILD, "tests", "files", "fdb_probe")


class Catalogue:
    def __init__(self, root, area=1):
        self.base, self.area = root, area
        for d in ("HDR", "IDX", "TXT"):
            os.makedirs(os.path.join(root, d), exist_ok=True)

    def path(self, ext):
        return os.path.join(self.base, ext.upper(), "fdb%d.%s" % (self.area, ext))

    def probe(self, *args, **kw):
        return subprocess.run([PROBE, self.base, str(self.area)] + list(args), check=True, capture_output=True,
                              timeout=TIMEOUT * 6, **kw)

    def listed(self):
        out = self.probe("list").stdout.decode("ascii")
        return [json.loads(line) for line in out.splitlines()]

    def headers(self):
        return read_records(self.path("hdr"), "fdbhdr")

    def index(self):
        return read_records(self.path("idx"), "fdbidx")

    def text(self, offset):
        with open(self.path("txt"), "rb") as f:
            data = f.read()
        return data[offset:data.index(b"\0", offset)]

    def check_index_follows_headers(self):
        hdrs, idx = self.headers(), self.index()
        self.assertEqual(len(idx), len(hdrs))
        for h, i in zip(hdrs, idx):
            self.assertEqual((i["FileName"], i["UploadDate"], i["DescriptionOffset"]),
                             (h["FileName"], h["UploadDate"], h["DescriptionOffset"]))
            self.assertEqual([i["KeywordCrcs[%d]" % k] for k in range(5)],
                             [name_key(h["Keywords[%d]" % k]) for k in range(5)])


def latin1(s):
    return s.encode("latin-1")


class CatalogueTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.db = Catalogue(self.tmp.name)
        self.db.assertEqual = self.assertEqual

    def test_a_catalogue_packed_here_reads_back_in_the_node(self):
        txt = b"x\0" + b"Holiday Photos 2026.jpeg\0" + b"Pictures of the trip\r\nto the sea \x84\x94\0"
        hdrs = [
            {"FileName": "HOLIDA~1.JPE", "FileSize": 123456, "FileCheck": -1, "UploaderName": "Anna Berg",
             "UploadDate": 0x5a210000, "Keywords[0]": "photos", "DescriptionOffset": 27, "LongNameOffset": 2},
            {"FileName": "", "DescriptionOffset": 0},  # a comment entry: its text is "x"
        ]
        idx = [{"FileName": h["FileName"], "UploadDate": h.get("UploadDate", 0),
                "DescriptionOffset": h["DescriptionOffset"],
                **{"KeywordCrcs[%d]" % k: name_key(h.get("Keywords[%d]" % k, "")) for k in range(5)}}
               for h in hdrs]
        write_records(self.db.path("hdr"), "fdbhdr", hdrs)
        write_records(self.db.path("idx"), "fdbidx", idx)
        with open(self.db.path("txt"), "wb") as f:
            f.write(txt)
        photo, comment = self.db.listed()
        self.assertEqual(photo["name"], "Holiday Photos 2026.jpeg")
        self.assertEqual((photo["file_name"], photo["index_name"]), ("HOLIDA~1.JPE", "HOLIDA~1.JPE"))
        self.assertEqual((photo["size"], photo["uploader"]), (123456, "Anna Berg"))
        self.assertEqual(photo["keywords"], ["photos", "", "", "", ""])
        self.assertEqual(latin1(photo["description"]), b"Pictures of the trip\r\nto the sea \x84\x94")
        self.assertEqual([latin1(l) for l in photo["lines"]], [b"Pictures of the trip", b"to the sea \x84\x94"])
        self.assertEqual((comment["name"], comment["lines"]), ("", ["x"]))

    def test_a_catalogue_entered_by_the_node_reads_back_here(self):
        self.db.probe("enter", "README.TXT", "Read me first", "Docs", "Start here")
        self.db.probe("enter", "The Long Manual.html", "All of it\r\nin one file", "manual")
        self.db.probe("enter", "notes.txt", "Notes")
        hdrs = self.db.headers()
        self.assertEqual([h["FileName"] for h in hdrs], ["README.TXT", "THELON~1.HTM", "notes.txt"])
        self.db.check_index_follows_headers()
        self.assertEqual(name_key("start here"), self.db.index()[0]["KeywordCrcs[1]"])
        readme, manual, notes = hdrs
        self.assertEqual(readme["LongNameOffset"] <= 0, True)
        # The first text of the empty file went in twice: offset 0 means "none".
        self.assertGreater(manual["LongNameOffset"], 0)
        self.assertEqual(self.db.text(manual["LongNameOffset"]), b"The Long Manual.html")
        self.assertEqual(self.db.text(manual["DescriptionOffset"]), b"All of it\r\nin one file")
        self.assertEqual(self.db.text(notes["DescriptionOffset"]), b"Notes")
        self.assertEqual(self.db.text(readme["DescriptionOffset"]), b"Read me first")

    def test_two_writers_and_a_rebuild_at_once_lose_nothing(self):
        stop = os.path.join(self.tmp.name, "stop")
        self.db.probe("enter", "FIRST.TXT", "There before")  # the rebuild has something to rebuild
        packer = subprocess.Popen([PROBE, self.db.base, "1", "pack", stop], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        writers = [subprocess.Popen([PROBE, self.db.base, "1", "append", prefix, "200"] + extra,
                                    stderr=subprocess.PIPE) for prefix, extra in (("A", []), ("B", ["long"]))]
        deadline = time.monotonic() + TIMEOUT * 6
        for w in writers:
            _, err = w.communicate(timeout=max(1, deadline - time.monotonic()))
            self.assertEqual(w.returncode, 0, err)
        with open(stop, "w"):
            pass
        out, err = packer.communicate(timeout=TIMEOUT)
        self.assertEqual(packer.returncode, 0, err)
        self.assertGreaterEqual(int(out), 2, "the rebuilds ran beside the writers")

        hdrs = self.db.headers()  # raises on a torn record
        self.assertEqual(len(hdrs), 401)
        self.db.check_index_follows_headers()
        listed = {r["name"]: r for r in self.db.listed()}
        want = ["FIRST.TXT"] + ["A%04d.DAT" % i for i in range(200)] + \
            ["B long name %04d.data" % i for i in range(200)]
        self.assertEqual(sorted(listed), sorted(want))
        for i in range(200):
            for name, prefix in (("A%04d.DAT" % i, "A"), ("B long name %04d.data" % i, "B")):
                self.assertEqual(latin1(listed[name]["description"]),
                                 b"entry %s %04d\r\nsecond line of %s%04d" % (prefix.encode(), i, prefix.encode(), i))
        # Each long name got a short name of its own.
        shorts = [h["FileName"] for h in hdrs if h["LongNameOffset"] > 0]
        self.assertEqual(len(shorts), 200)
        self.assertEqual(len(set(shorts)), 200)
        self.assertFalse([n for n in os.listdir(os.path.join(self.db.base, "HDR")) if "$" in n])


if __name__ == "__main__":
    unittest.main(verbosity=2)
