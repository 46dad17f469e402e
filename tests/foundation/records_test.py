"""Record layouts against an independent encoder.

The layouts below are typed in from the file descriptions, not taken from
the C++ headers.  For every record type the test writes a file of records
in which every field holds its own value and every reserved byte a random
one, lets korvix-recdump print the records field by field, compares each
field with what was written, then has korvix-recdump build the file again
from its own listing and checks that the bytes are identical.
"""

import os
import random
import struct
import subprocess
import sys
import tempfile
import unittest

BUILD = os.environ.get("KORVIX_BUILD", "build")
RECDUMP = os.path.join(BUILD, "tools", "mksys", "korvix-recdump")

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from korvix_e2e.layouts import ADDRESS, TYPES, flatten, width  # noqa: E402,F401  (the one definition)


class Encoder:
    """Gives every field a value of its own and packs it."""

    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.counter = seed * 1000

    def value(self, kind):
        self.counter += 1
        c = self.counter
        if kind == "u8":
            return c % 251 + 1
        if kind == "bool":
            return c % 2
        if kind == "u16":
            return (c * 7919) % 65000 + 300
        if kind == "s16":
            return -((c * 31) % 32000) - 1
        if kind == "s32":
            return -((c * 104729) % 2000000000) - 1
        if kind == "u32":
            return (c * 2654435761) % 4294967296
        if kind == "pw":
            return self.text(255)
        if kind[0] == "s":
            return self.text(int(kind.lstrip("str")))
        if kind[0] == "b":
            return bytes(self.rng.randrange(256) for _ in range(int(kind[1:])))
        raise ValueError(kind)

    def text(self, cap):
        # Some texts fill the field, some are shorter; bytes above 127 and
        # control bytes appear as they do in CP437 data.
        n = cap if self.counter % 3 == 0 else self.rng.randrange(0, cap + 1)
        head = ("%d:" % self.counter).encode()
        body = bytes(self.rng.choice(b"abcXYZ 09\\\"\x8e\x84\xfe\x01") for _ in range(n))
        return (head + body)[:n]

    def pack(self, buf, off, kind, val):
        if kind in ("u8", "bool"):
            buf[off] = val
        elif kind == "u16":
            struct.pack_into("<H", buf, off, val)
        elif kind == "s16":
            struct.pack_into("<h", buf, off, val)
        elif kind == "s32":
            struct.pack_into("<i", buf, off, val)
        elif kind == "u32":
            struct.pack_into("<I", buf, off, val)
        elif kind == "pw":
            buf[off] = len(val)
            buf[off + 1:off + 1 + len(val)] = val
        elif kind[0] == "s":
            cap = int(kind.lstrip("str"))
            buf[off] = len(val)
            buf[off + 1:off + 1 + cap] = val + bytes(cap - len(val))
        else:
            buf[off:off + len(val)] = val


def unquote(s):
    assert s[0] == '"' and s[-1] == '"', s
    out, i, s = bytearray(), 0, s[1:-1]
    while i < len(s):
        if s[i] == "\\":
            assert s[i + 1] == "x"
            out.append(int(s[i + 2:i + 4], 16))
            i += 4
        else:
            out.append(ord(s[i]))
            i += 1
    return bytes(out)


def parse_listing(text):
    records = []
    for line in text.splitlines():
        if line.startswith("["):
            records.append({})
        elif line:
            name, _, value = line.partition("=")
            records[-1][name] = value
    return records


def decoded(kind, text):
    if kind in ("u8", "bool", "u16", "s16", "s32", "u32"):
        return int(text)
    if kind == "pw" or kind[0] == "s":
        return unquote(text)
    return bytes.fromhex(text)


class RecordLayoutTest(unittest.TestCase):
    def run_tool(self, *args):
        return subprocess.run([RECDUMP, *args], check=True, capture_output=True).stdout.decode("latin-1")

    def test_every_record_reads_and_writes_back_byte_for_byte(self):
        with tempfile.TemporaryDirectory() as tmp:
            for seed, (tname, size, layout) in enumerate(TYPES, start=1):
                with self.subTest(record=tname):
                    fields = list(flatten(layout))
                    # The layout typed in here must itself add up.
                    ends = [o + (256 if k == "pw" else width(k)) for o, _, k in fields]
                    self.assertLessEqual(max(ends), size)
                    enc = Encoder(seed)
                    expected, data = [], bytearray()
                    for _ in range(3):
                        buf = bytearray(enc.rng.randrange(256) for _ in range(size))
                        vals = {}
                        for off, name, kind in fields:
                            vals[name] = enc.value(kind)
                            enc.pack(buf, off, kind, vals[name])
                        expected.append(vals)
                        data += buf
                    path = os.path.join(tmp, tname + ".dat")
                    with open(path, "wb") as f:
                        f.write(data)

                    listing = self.run_tool(tname, path)
                    got = parse_listing(listing)
                    self.assertEqual(len(got), 3)
                    kinds = {n: k for _, n, k in fields}
                    for vals, rec in zip(expected, got):
                        for name, val in vals.items():
                            self.assertIn(name, rec)
                            self.assertEqual(decoded(kinds[name], rec[name]), val, name)
                        # Whatever else the C++ side names is reserved.
                        extra = {n for n in rec if n not in vals}
                        for n in extra:
                            last = n.rsplit(".", 1)[-1]
                            self.assertTrue(last.startswith("Res") or last == "MonitorPasswordLen",
                                            "field %s is not in the layout" % n)

                    listing_path = os.path.join(tmp, tname + ".txt")
                    with open(listing_path, "w", encoding="latin-1") as f:
                        f.write(listing)
                    out = os.path.join(tmp, tname + ".out")
                    self.run_tool("--load", tname, listing_path, out)
                    with open(out, "rb") as f:
                        self.assertEqual(f.read(), bytes(data))

    def test_load_refuses_an_incomplete_listing(self):
        with tempfile.TemporaryDirectory() as tmp:
            listing = os.path.join(tmp, "l.txt")
            with open(listing, "w") as f:
                f.write("[0]\nZone=1\nNet=2\nNode=3\n")
            r = subprocess.run([RECDUMP, "--load", "akas", listing, os.path.join(tmp, "o")],
                               capture_output=True)
            self.assertNotEqual(r.returncode, 0)
            self.assertIn(b"missing field Point", r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
