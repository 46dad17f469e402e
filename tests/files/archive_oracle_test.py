"""The archive listers against independent listers, on real archives.

Archives are made here by the Debian tools (zip, arj, arc, jlha); ZOO and
RAR, which no Debian package writes, come from the tests' own fixture
writer (archive_probe make).  Each listing of archive_probe, which walks the
archive with the node's listers, is compared entry by entry with lsar's
(names, sizes, dates and times) and with the format's own lister.
"""
import datetime
import json
import os
import shutil
import subprocess
import tempfile
import unittest

BUILD = os.environ["KORVIX_BUILD"]
PROBE = os.path.join(BUILD, "tests", "files", "archive_probe")
ENV = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8", ASAN_OPTIONS="detect_leaks=0")
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
NAME_MAX = 127

# The members every tool archives: name, bytes, modification time (UTC).
# b.bin does not compress; its bytes stay below 60h, so that no ARJ header
# mark (60 EA) appears in the data that a self-extracting window would find.
MEMBERS = [
    ("a.txt", b"hello\n", datetime.datetime(2021, 5, 4, 13, 25, 26)),
    ("b.bin", bytes((i * 7919) % 89 for i in range(5000)), datetime.datetime(2017, 1, 28, 11, 16, 0)),
    ("c.txt", b"x" * 3000, datetime.datetime(2009, 1, 1, 0, 0, 0)),
    ("empty.dat", b"", datetime.datetime(2024, 2, 29, 23, 59, 58)),
]


def run(args, cwd=None, stdin=None, check=True):
    r = subprocess.run(args, cwd=cwd, env=ENV, input=stdin, capture_output=True, timeout=120)
    if check and r.returncode != 0:
        raise AssertionError("%s failed (%d): %s" % (" ".join(args), r.returncode, r.stderr.decode(errors="replace")))
    return r


def probe(path):
    """(format, [(name, uncompressed, compressed, date-time text)]) from the node's listers."""
    lines = run([PROBE, "list", path]).stdout.decode("latin-1").splitlines()
    entries = []
    for line in lines[1:]:
        name, usize, csize, when = line.split("\t")
        entries.append((name, int(usize), int(csize), when))
    return lines[0], entries


def date_text(when):
    return "%02d:%02d:%02d %02d-%s-%04d" % (when.hour, when.minute, when.second, when.day,
                                           MONTHS[when.month - 1], when.year)


def lsar(path):
    """[(name, uncompressed, compressed, date-time text)] from lsar's JSON listing."""
    listing = json.loads(run(["lsar", "-j", path]).stdout)
    entries = []
    for e in listing["lsarContents"]:
        when = datetime.datetime.strptime(e["XADLastModificationDate"][:19], "%Y-%m-%d %H:%M:%S")
        entries.append((e["XADFileName"], e["XADFileSize"], e.get("XADCompressedSize", e["XADFileSize"]),
                        date_text(when)))
    return entries


def sevenzip(path):
    """[(name, uncompressed, compressed)] from 7z's technical listing."""
    out = run(["7z", "l", "-slt", path]).stdout.decode()
    entries, cur = [], {}
    for line in out.split("----------", 1)[1].splitlines() + [""]:
        if not line.strip():
            if "Path" in cur:
                entries.append((cur["Path"], int(cur["Size"]), int(cur.get("Packed Size") or cur["Size"])))
            cur = {}
        elif " = " in line:
            key, value = line.split(" = ", 1)
            cur[key] = value
    return entries


def cut(entries):
    """An oracle's entries with names cut as the listers cut them."""
    return [(e[0][:NAME_MAX],) + tuple(e[1:]) for e in entries]


def fields(entries, n):
    return [tuple(e[:n]) for e in entries]


def stub(length):
    """A DOS program of the given length ("MZ" and zeros) to put before an archive."""
    return b"MZ" + bytes(length - 2)


class OracleCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvix-archives-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.src = os.path.join(self.dir, "src")
        os.mkdir(self.src)
        for name, data, when in MEMBERS:
            self.write_member(name, data, when)

    def write_member(self, name, data, when):
        path = os.path.join(self.src, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        stamp = when.replace(tzinfo=datetime.timezone.utc).timestamp()
        os.utime(path, (stamp, stamp))

    def path(self, name):
        return os.path.join(self.dir, name)

    def names(self):
        return [m[0] for m in MEMBERS]

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def assert_listing(self, path, fmt, oracle):
        got_fmt, got = probe(path)
        self.assertEqual(got_fmt, fmt, path)
        self.assertEqual(got, cut(oracle))
        return got


class ZipTest(OracleCase):
    def unzip_l(self, path):
        """[(name, uncompressed)] from unzip -l."""
        lines = run(["unzip", "-l", path]).stdout.decode("latin-1").splitlines()
        body = lines[3:lines.index(next(l for l in lines[3:] if l.startswith("---------")))]
        return [(l[30:], int(l[:9])) for l in body]

    def check_zip(self, path, count):
        listing = lsar(path)
        self.assertEqual(len(listing), count)
        got = self.assert_listing(path, "ZIP", listing)
        self.assertEqual(fields(got, 3), cut(sevenzip(path)))
        self.assertEqual(fields(got, 2), cut(self.unzip_l(path)))
        return got

    def test_plain_archive(self):
        run(["zip", "-q", "-X", self.path("plain.zip")] + self.names(), cwd=self.src)
        got = self.check_zip(self.path("plain.zip"), 4)
        self.assertEqual(got[0], ("a.txt", 6, 6, "13:25:26 04-May-2021"))
        self.assertEqual(got[3][1:3], (0, 0))

    def test_archive_written_to_a_pipe(self):
        # zip writing to a pipe puts each member's sizes in a data descriptor
        # after its data (flag bit 3), the compressed size 0 in the local
        # header.
        run(["sh", "-c", "zip -q -X - %s | cat > %s" % (" ".join(self.names()), self.path("pipe.zip"))],
            cwd=self.src)
        data = self.read("pipe.zip")
        self.assertEqual((data[6] & 8, data[18:22]), (8, bytes(4)))
        self.check_zip(self.path("pipe.zip"), 4)

    def test_member_from_standard_input(self):
        # One read from standard input also has ZIP64 sizes: 0xFFFFFFFF in
        # the local header, 8-byte sizes in its extra field and descriptor.
        run(["sh", "-c", "zip -q - - < b.bin | cat > %s" % self.path("stdin.zip")], cwd=self.src)
        data = self.read("stdin.zip")
        self.assertEqual((data[6] & 8, data[18:26]), (8, b"\xff" * 8))
        got = self.check_zip(self.path("stdin.zip"), 1)
        self.assertEqual(got[0][:2], ("-", 5000))

    def test_a_300_byte_name_is_cut_and_the_next_entry_found(self):
        long_name = "d" * 150 + "/" + "n" * 149
        self.write_member(long_name, b"long name\n", datetime.datetime(2020, 6, 7, 8, 9, 10))
        run(["zip", "-q", "-X", "-D", self.path("long.zip"), long_name, "a.txt"], cwd=self.src)
        got = self.check_zip(self.path("long.zip"), 2)
        self.assertEqual(got[0][0], long_name[:NAME_MAX])
        self.assertEqual(got[1][0], "a.txt")

    def test_empty_archive(self):
        # zip leaves only the end record when its last member is deleted.
        run(["zip", "-q", self.path("empty.zip"), "a.txt"], cwd=self.src)
        run(["zip", "-q", "-d", self.path("empty.zip"), "a.txt"])
        self.assertEqual(self.read("empty.zip")[:4], b"PK\x05\x06")
        self.assertEqual((lsar(self.path("empty.zip")), sevenzip(self.path("empty.zip"))), ([], []))
        self.assertEqual(probe(self.path("empty.zip")), ("ZIP", []))

    def test_self_extracting_found_inside_the_window_only(self):
        run(["zip", "-q", "-X", self.path("plain.zip")] + self.names(), cwd=self.src)
        plain = probe(self.path("plain.zip"))
        for at, found in ((15000, True), (13000, False)):
            with self.subTest(at=at):
                sfx = self.write("sfx%d.exe" % at, stub(at) + self.read("plain.zip"))
                run(["zip", "-q", "-A", sfx])
                self.assertEqual(fields(self.unzip_l(sfx), 2), fields(plain[1], 2))
                self.assertEqual(probe(sfx), plain if found else ("none", []))


class ArjTest(OracleCase):
    def make(self):
        run(["arj", "a", "-y", self.path("t.arj")] + self.names(), cwd=self.src)
        return self.path("t.arj")

    def test_listing(self):
        path = self.make()
        got = self.assert_listing(path, "ARJ", lsar(path))
        self.assertEqual(len(got), 4)
        # 7z reads arj's Unix times as DOS ones: its names and sizes only.
        self.assertEqual(fields(got, 3), cut(sevenzip(path)))

    def test_self_extracting_at_each_window_edge(self):
        # The archive's own header at the first and the last byte of each
        # window (one byte outside is the detection table's case: here the
        # archive's later headers would still lie inside).
        plain = probe(self.make())
        archive = self.read("t.arj")
        for at in (6000, 6300, 14000, 15000, 10950, 17000):
            with self.subTest(at=at):
                self.assertEqual(probe(self.write("sfx%d.exe" % at, stub(at) + archive)), plain)


class ArcTest(OracleCase):
    def nomarch(self, path):
        """[(name, uncompressed, compressed)] from nomarch -lv."""
        entries = []
        for line in run(["nomarch", "-lv", path]).stdout.decode("latin-1").splitlines():
            name, rest = line.split("\t", 1)
            words = rest.split(")", 1)[1].split()
            entries.append((name.rstrip(), int(words[1]), int(words[0])))
        return entries

    def test_listing(self):
        run(["arc", "a", self.path("t.arc")] + self.names(), cwd=self.src)
        path = self.path("t.arc")
        got = self.assert_listing(path, "ARC", lsar(path))
        self.assertEqual(len(got), 4)
        self.assertEqual(fields(got, 3), self.nomarch(path))


class LhaTest(OracleCase):
    def lhasa(self, path):
        """[(name, uncompressed, compressed)] from lhasa -v, after lhasa -t passes."""
        run(["lhasa", "-t", path])
        lines = run(["lhasa", "-v", path]).stdout.decode("latin-1").splitlines()
        entries = []
        for line in lines[2:-2]:
            words = line.split()
            entries.append((words[-1], int(words[2]), int(words[1])))
        return entries

    def test_header_levels(self):
        for level in (0, 1, 2):
            with self.subTest(level=level):
                path = self.path("t%d.lzh" % level)
                run(["jlha", "a%d" % level, path] + self.names(), cwd=self.src)
                self.assertEqual(self.read("t%d.lzh" % level)[20], level)
                got = self.assert_listing(path, "LHA", lsar(path))
                self.assertEqual(len(got), 4)
                self.assertEqual(fields(got, 3), self.lhasa(path))


class FixtureTest(OracleCase):
    """ZOO and RAR from the fixture writer, cross-checked where a Debian lister reads them."""

    def make(self, kind):
        path = self.path("fixture." + kind)
        run([PROBE, "make", kind, path])
        return path

    def test_zoo(self):
        path = self.make("zoo")
        self.assertIn(b"3 passed", run(["lsar", "-t", path]).stdout)
        got = self.assert_listing(path, "ZOO", lsar(path))
        # The empty member is listed and the chain goes on after it.
        self.assertEqual([e[0] for e in got], ["README.TXT", "PROGRAM.EXE", "EMPTY.DAT"])
        out = self.path("unpacked")
        run(["unar", "-q", "-o", out, "-D", path])
        self.assertEqual(sorted(os.listdir(out)), sorted(e[0] for e in got))

    def test_rar(self):
        path = self.make("rar")
        self.assertIn(b"3 passed", run(["lsar", "-t", path]).stdout)
        got = self.assert_listing(path, "RAR", lsar(path))
        self.assertEqual(fields(got, 3), sevenzip(path))
        listing = run(["unrar-free", "-t", path]).stdout.decode("latin-1").split()
        for name, usize, _, _ in got:
            self.assertEqual(listing[listing.index(name) + 1], str(usize))


if __name__ == "__main__":
    unittest.main()
