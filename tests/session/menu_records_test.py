"""The starter system's menu files, read back with an encoder of our own.

korvix-mksys compiles data/menus/ into .mnu and .mlb files; this test reads
them with Python's struct module at the offsets the menu engine uses, so a
mistake in the C++ layout or in the compiler shows here.  It also checks that
a broken menu source stops the tool with the line that is wrong.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

BUILD = os.environ.get("KORVIX_BUILD", "build")
SOURCE = os.environ.get("KORVIX_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
MKSYS = os.path.join(BUILD, "tools", "mksys", "korvix-mksys")

MENU_REC = 464
LBAR_REC = 375


def pstr(buf, off, cap):
    n = min(buf[off], cap)
    return buf[off + 1:off + 1 + n].decode("cp437")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def menu_records(path):
    data = read(path)
    assert len(data) % MENU_REC == 0, len(data)
    recs = []
    for i in range(0, len(data), MENU_REC):
        r = data[i:i + MENU_REC]
        recs.append({
            "type": r[0],
            "minsec": struct.unpack_from("<H", r, 1)[0],
            "maxsec": struct.unpack_from("<H", r, 3)[0],
            "flags_on": r[5:9],
            "flags_off": r[9:13],
            "min_left": struct.unpack_from("<H", r, 13)[0],
            "min_used": struct.unpack_from("<H", r, 15)[0],
            "age": r[17],
            "terminals": r[18],
            "speeds": struct.unpack_from("<II", r, 19),
            "credits": struct.unpack_from("<ii", r, 27),
            "nodes": r[39:71],
            "groups": r[71:103],
            "start": struct.unpack_from("<7H", r, 103),
            "end": struct.unpack_from("<7H", r, 117),
            "text": pstr(r, 131, 135),
            "key": r[268],
            "data": pstr(r, 276, 135),
            "fg": r[412],
            "bg": r[413],
            "raw": r,
        })
    return recs


def bar_records(path):
    data = read(path)
    assert len(data) % LBAR_REC == 0, len(data)
    out = []
    for i in range(0, len(data), LBAR_REC):
        r = data[i:i + LBAR_REC]
        out.append({"col": r[0], "row": r[1], "normal": pstr(r, 2, 135), "selected": pstr(r, 138, 135),
                    "flags": r[274]})
    return out


class StarterMenus(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="menus-")
        cls.sysdir = os.path.join(cls.tmp, "sys")
        subprocess.run([MKSYS, cls.sysdir, "--sysop-name", "Sam Sysop", "--sysop-password", "secret1",
                        "--data", os.path.join(SOURCE, "data")], check=True, stdout=subprocess.DEVNULL)
        cls.menus = os.path.join(cls.sysdir, "menus")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def items(self, name):
        return menu_records(os.path.join(self.menus, name + ".mnu"))

    def test_the_menus_and_one_lightbar_file(self):
        self.assertEqual(sorted(os.listdir(self.menus)),
                         ["doors.mnu", "files.mnu", "globalra.mnu", "internet.mnu", "messages.mnu", "settings.mnu",
                          "top.mlb", "top.mnu"])

    def test_every_item_is_open_to_every_caller_everywhere_all_day(self):
        for name in ("top", "settings", "files", "globalra", "internet", "doors", "messages"):
            for i, r in enumerate(self.items(name)[1:], start=1):
                where = "%s item %d" % (name, i)
                self.assertEqual(r["nodes"], b"\xff" * 32, where)
                self.assertEqual(r["groups"], b"\xff" * 32, where)
                self.assertEqual(r["start"], (0,) * 7, where)
                self.assertEqual(r["end"], (1439,) * 7, where)
                self.assertEqual((r["minsec"], r["maxsec"]), (0, 0), where)
                self.assertEqual(r["flags_on"] + r["flags_off"], b"\0" * 8, where)
                self.assertEqual((r["min_left"], r["min_used"], r["age"], r["terminals"]), (0, 0, 0, 0), where)
                self.assertEqual(r["speeds"] + r["credits"], (0, 0, 0, 0), where)
                self.assertNotEqual(r["key"], 0, where)

    def test_top_menu_items_and_bars(self):
        recs = self.items("top")
        menu = recs[0]
        self.assertEqual(menu["text"], "`A14:Move the bar or press a key: ")
        self.assertEqual((menu["type"], menu["raw"][1]), (15, 0))  # highlight colours
        self.assertEqual((menu["fg"], menu["bg"]), (14, 0))
        keyed = [(chr(r["key"]), r["type"], r["data"]) for r in recs[1:] if r["key"] != 1]
        self.assertEqual(keyed, [("W", 52, ""), ("O", 54, ""), ("L", 13, ""), ("C", 51, ""), ("S", 2, "settings"),
                                 ("V", 8, ""), ("U", 10, ""), ("P", 11, "Paging the sysop, please wait..."),
                                 ("M", 2, "messages"), ("F", 2, "files"), ("I", 2, "internet"), ("D", 2, "doors")])
        self.assertTrue(recs[1]["text"].startswith("`S:"), "the menu clears the screen first")
        bars = bar_records(os.path.join(self.menus, "top.mlb"))
        self.assertEqual(len(bars), len(recs), "one lightbar record per menu record")
        with_bar = [(chr(recs[i]["key"]), b["col"], b["row"]) for i, b in enumerate(bars) if b["flags"] & 1]
        # One row per line shown from row 3, a blank line between the groups.
        self.assertEqual(with_bar, [("W", 4, 3), ("O", 4, 4), ("L", 4, 5), ("C", 4, 6), ("S", 4, 8), ("V", 4, 9),
                                    ("U", 4, 10), ("P", 4, 11), ("M", 4, 13), ("F", 4, 14), ("I", 4, 15),
                                    ("D", 4, 16)])
        self.assertEqual(bars[0]["flags"], 0)
        shown = [b for b in bars if b["flags"] & 1]
        self.assertEqual(shown[0]["normal"].rstrip(), "`A15:W`A7:  Who is on line")
        self.assertEqual(shown[0]["selected"].rstrip(), "`A31:W  Who is on line")
        self.assertEqual(len({len(b["selected"]) for b in shown}), 1, "the bars are of one width")

    def test_settings_and_global_menus(self):
        settings = self.items("settings")
        types = {chr(r["key"]): r["type"] for r in settings[1:] if r["key"] != 1}
        self.assertEqual(types, {"A": 21, "V": 61, "H": 42, "C": 19, "P": 20, "E": 41, "F": 62, "L": 18,
                                 "O": 16, "W": 17, "Q": 3})
        # Each setting shows its value: the user code (Ctrl-F and a letter)
        # of what its type changes.
        codes = {21: "X", 61: "8", 42: "2", 19: "Z", 20: "Y", 41: "0", 62: ";", 18: "V", 16: "B"}
        for r in settings[1:]:
            if r["type"] in codes:
                self.assertIn("\x06" + codes[r["type"]], r["text"], "type %d" % r["type"])
                self.assertFalse(r["text"].endswith(";"), "type %d: a final ';' would be dropped" % r["type"])
        doors = self.items("doors")
        self.assertEqual([(chr(r["key"]), r["type"], r["data"]) for r in doors[1:] if r["key"] != 1],
                         [("H", 7, 'sh "$KORVIX/doors/hello.sh" *W'), ("Q", 3, "")])
        glob = self.items("globalra")
        self.assertEqual([(chr(r["key"]), r["type"]) for r in glob[1:]], [("T", 14), ("G", 9)])
        self.assertTrue(glob[1]["text"].endswith(";"), "the two global items share one line")
        files = self.items("files")
        self.assertEqual([(chr(r["key"]), r["type"], r["data"]) for r in files[1:] if r["key"] != 1],
                         [("L", 31, "/F /T"), ("K", 35, "/T"), ("F", 36, "/T"), ("N", 37, "/T"), ("E", 71, ""),
                          ("V", 38, "/F"), ("A", 34, "/F"), ("G", 32, ""), ("U", 33, ""), ("D", 30, "/F"),
                          ("C", 50, ""), ("Q", 3, "")])

    def test_messages_menu(self):
        keyed = [(chr(r["key"]), r["type"], r["data"]) for r in self.items("messages")[1:] if r["key"] != 1]
        self.assertEqual(keyed, [("R", 23, "/M"), ("S", 24, "/M"), ("T", 25, "/M"), ("P", 27, "/M"), ("Y", 22, ""),
                                 ("A", 49, ""), ("L", 43, ""), ("C", 28, ""), ("B", 23, "0"), ("D", 26, "/M"),
                                 ("N", 56, ""), ("Q", 3, "")])

    def test_internet_menu(self):
        keyed = [(chr(r["key"]), r["type"], r["data"]) for r in self.items("internet")[1:] if r["key"] != 1]
        self.assertEqual(keyed, [("C", 100, "/SERVER=127.0.0.1 /CHANNEL=#korvix /CHANLIST=irc.ctl"),
                                 ("T", 101, ""), ("Q", 3, "")])

    def test_broken_source_names_its_line(self):
        data = os.path.join(self.tmp, "data")
        shutil.copytree(os.path.join(SOURCE, "data"), data)
        with open(os.path.join(data, "menus", "broken.mnu.txt"), "w") as f:
            f.write("menu\nitem X\n  type 2\n  nodes 1-300\n")
        target = os.path.join(self.tmp, "broken-sys")
        run = subprocess.run([MKSYS, target, "--sysop-name", "Sam Sysop", "--sysop-password", "secret1",
                              "--data", data], capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertIn("broken.mnu.txt: line 4", run.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
