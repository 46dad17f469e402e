"""A new caller over telnet takes F at the main menu and lists the
directory of the starter system's "General files" area: its three texts
and the ZIP archive of them, with their sizes and dates in the caller's date format, the count and the
total; a mask that climbs out of the directory lists nothing; the caller
changes to the uploads area, whose directory is then listed.  The
catalogue korvix-mksys made for the area reads back through the record
layouts."""
import os
import re
import time
import unittest

from korvix_e2e import E2ETestCase, log_off, main, register

STARTER_FILES = ["rules.txt", "starter.zip", "sysop.txt", "welcome.txt"]  # in directory order


class FileAreasTest(E2ETestCase):
    def test_a_new_caller_lists_the_general_files(self):
        bbs = self.make_system()
        area = bbs.path("files", "general")
        sizes = {n: os.path.getsize(os.path.join(area, n)) for n in STARTER_FILES}
        # The starter system's date format is DD-MM-YY; the nodes run with TZ=UTC.
        dates = {n: time.strftime("%d-%m-%y", time.gmtime(os.path.getmtime(os.path.join(area, n))))
                 for n in STARTER_FILES}

        # The catalogue of the area holds the same files, uploaded by the sysop.
        hdrs = bbs.records("fdbhdr", bbs.path("filebase", "HDR", "fdb1.hdr"))
        self.assertEqual([h["FileName"] for h in hdrs], ["welcome.txt", "rules.txt", "sysop.txt", "starter.zip"])
        self.assertEqual({h["FileName"]: h["FileSize"] for h in hdrs}, sizes)
        self.assertEqual({h["UploaderName"] for h in hdrs}, {"Sysop Test"})
        self.assertEqual(len(bbs.records("fdbidx", bbs.path("filebase", "IDX", "fdb1.idx"))), 4)

        front = bbs.telnet_front_end()
        caller = front.call()
        register(caller, "Fiona Files", "hunter22", newuser=("A friend", "Files", ""))
        caller.wait_for("main menu")
        caller.type("F")
        caller.wait_for("File areas")
        caller.type("D")
        caller.wait_for("File name or mask to list")
        caller.enter()
        caller.wait_for("Press Enter to continue")
        screen = caller.text()
        for n in STARTER_FILES:
            self.assertRegex(screen, re.compile(r"^%s +%d %s$" % (re.escape(n), sizes[n], dates[n]), re.M))
        self.assertRegex(screen, re.compile(r"^4 files +%d bytes$" % sum(sizes.values()), re.M))
        self.assertNotIn("uploads", screen)

        # A mask from outside names files of this directory only.
        caller.enter()
        caller.wait_for("Your choice:")
        caller.type("D")
        caller.wait_for("File name or mask to list")
        caller.type("../*\r")
        caller.wait_for(re.compile(r"^0 files +0 bytes$", re.M))
        screen = caller.text()
        for n in STARTER_FILES + ["config.ra"]:
            self.assertNotIn(n, screen)

        # C changes the area: the areas the caller may list, then a number;
        # the directory is then the uploads area's, and the user record
        # keeps the choice.
        caller.enter()
        caller.wait_for("Your choice:")
        caller.type("C")
        caller.wait_for("Area number")
        self.assertRegex(caller.text(), r"1 \. General files +2 \. Uploads")
        caller.type("2\r")
        caller.wait_for("Your choice:")
        caller.type("D")
        caller.wait_for("File name or mask to list")
        caller.enter()
        caller.wait_for(re.compile(r"^0 files +0 bytes$", re.M))
        for n in STARTER_FILES:
            self.assertNotIn(n, caller.text())

        caller.enter()
        caller.wait_for("Your choice:")
        caller.type("Q")
        caller.wait_for("main menu")
        log_off(caller)
        self.assertEqual(front.wait_exits(1), [0])
        fiona = next(u for u in bbs.records("users") if u["Name"] == "Fiona Files")
        self.assertEqual(fiona["FileArea"], 2)


if __name__ == "__main__":
    main()
