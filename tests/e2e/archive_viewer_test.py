"""A whole call over the telnet client into the archives of the starter
system's "General files": a ZIP, an LZH and an ARJ made by zip, jlha and arj
are viewed with the files menu's archive item and with the view key of a
listing; every member line and the totals on the caller's screen agree with
lsar's listing of the same archive.  A ZIP whose first header points back
before itself shows that first member and the caller is back at the menu; a
member named with ESC [2J leaves the caller's screen as it was."""
import datetime
import json
import math
import os
import subprocess

from korvix_e2e import E2ETestCase, log_off, main, register, write_records

TOOLS_ENV = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8")
MEMBERS = [
    ("a.txt", b"hello\n", datetime.datetime(2021, 5, 4, 13, 25, 26)),
    ("b.bin", bytes((i * 7919) % 89 for i in range(5000)), datetime.datetime(2017, 1, 28, 11, 16, 0)),
    ("empty.dat", b"", datetime.datetime(2024, 2, 29, 23, 59, 58)),
]
ARCHIVES = {  # the archive's name: the command that makes it from the members
    "t.zip": ["zip", "-q", "-X", "{out}"],
    "t.lzh": ["jlha", "a", "{out}"],
    "t.arj": ["arj", "a", "-y", "{out}"],
}


def run(args, cwd):
    subprocess.run(args, cwd=cwd, env=TOOLS_ENV, check=True, capture_output=True, timeout=120)


def lsar(path):
    """[(name, uncompressed, compressed, when)] as lsar lists the archive."""
    out = subprocess.run(["lsar", "-j", path], env=TOOLS_ENV, check=True, capture_output=True, timeout=60).stdout
    return [(e["XADFileName"], e["XADFileSize"], e.get("XADCompressedSize", e["XADFileSize"]),
             datetime.datetime.strptime(e["XADLastModificationDate"][:19], "%Y-%m-%d %H:%M:%S"))
            for e in json.loads(out)["lsarContents"]]


def saving(uncompressed, compressed):
    x = (uncompressed - compressed) * 100.0 / uncompressed
    return int(math.copysign(math.floor(abs(x) + 0.5), x))


def at_columns(*fields):
    """A screen row with each text at its column (1-based)."""
    row = ""
    for col, text in fields:
        row = row[:col - 1].ljust(col - 1) + text
    return row


def viewer_rows(entries):
    """The member rows and the totals row the viewer shows for lsar's entries
    (sizes of 0 shown, and counted, as 1)."""
    rows, total_u, total_c = [], 0, 0
    for name, u, c, when in entries:
        u, c = max(u, 1), max(c, 1)
        total_u, total_c = total_u + u, total_c + c
        rows.append(at_columns((1, os.path.basename(name)), (15, str(u)), (24, str(c)),
                               (33, "%2d%%" % saving(u, c)), (39, when.strftime("%m-%d-%Y")),
                               (50, when.strftime("%H:%M"))))
    rows.append(at_columns((15, str(total_u)), (24, str(total_c)), (33, "%2d%%" % saving(total_u, total_c))))
    return rows


class ArchiveViewerCallTest(E2ETestCase):
    def setUp(self):
        self.bbs = self.make_system()
        self.area = self.bbs.path("files", "general")
        src = self.bbs.path("member-sources")
        os.mkdir(src)
        for name, data, when in MEMBERS:
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
            stamp = when.replace(tzinfo=datetime.timezone.utc).timestamp()
            os.utime(os.path.join(src, name), (stamp, stamp))
        for name, cmd in ARCHIVES.items():
            run([a.replace("{out}", os.path.join(self.area, name)) for a in cmd] + [m[0] for m in MEMBERS], src)
        # A member named with a screen clear.
        hostile = "\x1b[2Jboo.txt"
        with open(os.path.join(src, hostile), "wb") as f:
            f.write(b"boo\n")
        run(["zip", "-q", "-X", os.path.join(self.area, "esc.zip"), hostile, "a.txt"], src)
        # The first local header's compressed size wraps the walk to before it.
        with open(os.path.join(self.area, "t.zip"), "rb") as f:
            data = bytearray(f.read())
        data[18:22] = (0xFFFFFFF0).to_bytes(4, "little")
        with open(os.path.join(self.area, "back.zip"), "wb") as f:
            f.write(data)
        # The archives join the area's catalogue, after its three texts.
        hdr = self.bbs.path("filebase", "HDR", "fdb1.hdr")
        idx = self.bbs.path("filebase", "IDX", "fdb1.idx")
        for name in ARCHIVES:
            fields = {"FileName": name, "FileSize": os.path.getsize(os.path.join(self.area, name)), "FileCheck": -1,
                      "UploaderName": "Sysop Test", "DescriptionOffset": -1}
            write_records(hdr, "fdbhdr", [fields], append=True)
            write_records(idx, "fdbidx", [{"FileName": name, "DescriptionOffset": -1}], append=True)

    def view_from_menu(self, caller, name):
        caller.type("A")
        caller.wait_for("Name of the archive to look into:")
        caller.type(name + "\r")
        caller.wait_for("Contents of " + name)  # a new screen
        caller.wait_for("Press Enter")
        screen = caller.text()
        caller.enter()
        caller.wait_for("Your choice:")
        return screen

    def assert_rows(self, screen, archive):
        rows = viewer_rows(lsar(os.path.join(self.area, archive)))
        lines = [line.rstrip() for line in screen.splitlines()]
        self.assertIn("Contents of %s" % archive, screen)
        for row in rows:
            self.assertIn(row, lines, "%s\n%s" % (archive, screen))

    def test_archives_from_the_menu_and_from_a_listing(self):
        front = self.bbs.telnet_front_end()
        caller = front.call()
        register(caller, "Ada Archive", "arcpass1", newuser=("A friend", "Archives", ""))
        caller.wait_for("main menu")
        caller.type("F")
        caller.wait_for("File areas")

        for archive in ARCHIVES:
            with self.subTest(archive):
                self.assert_rows(self.view_from_menu(caller, archive), archive)

        # The listing numbers the archives 5 to 7, after the starter's four
        # files; its view key shows them and draws the page again.
        caller.type("L")
        caller.wait_for("(E)dit the tagged files, or Enter to go on")
        for number, archive in enumerate(ARCHIVES, 5):
            with self.subTest("listing", archive=archive):
                caller.type("V")
                caller.wait_for("Which file would you like to view?")
                caller.type("%d\r" % number)
                caller.wait_for("Contents of " + archive)
                caller.wait_for("Press Enter")
                self.assert_rows(caller.text(), archive)
                caller.enter()
                caller.wait_for("(E)dit the tagged files, or Enter to go on")
                self.assertIn("Files available for download", caller.text())
        caller.enter()
        caller.wait_for("Your choice:")

        # Damaged and hostile archives.
        screen = self.view_from_menu(caller, "back.zip")
        self.assertIn("a.txt", screen)
        self.assertNotIn("b.bin", screen)
        caller.type("D")  # the menu works on
        caller.wait_for("File name or mask to list")
        caller.enter()
        caller.wait_for("Press Enter")
        caller.enter()
        caller.wait_for("Your choice:")

        screen = self.view_from_menu(caller, "esc.zip")
        self.assertIn(" [2Jboo.txt", screen)
        # What stood above the member is still there.
        self.assertIn("Contents of esc.zip", screen)
        self.assertIn("Name          Original Packed", screen)
        caller.type("Q")
        caller.wait_for("main menu")
        log_off(caller)
        self.assertEqual(front.wait_exits(1), [0])


if __name__ == "__main__":
    main()
