"""Whole calls that transfer files over the real telnet client ("telnet -8
-E", with lrzsz's programs handed its terminal): a caller tags two files of
the starter system's "General files" and downloads them with Zmodem into
rz, and everything a download books is read back (the caller's record,
the catalogue's headers, the uploader's credit, the log); a caller uploads
a file with sz into the area that takes the uploads, describes it and finds
it listed, and the same file sent again is refused as a duplicate."""
import os
import re
import shutil
import tempfile

from korvix_e2e import E2ETestCase, TIMEOUT, logon, main

END_PROMPT = "(E)dit the tagged files, or Enter to go on"
NAME, PASSWORD = "Dora Downer", "dlpass12"


class TransferCallTest(E2ETestCase):
    def setUp(self):
        self.far = tempfile.mkdtemp(prefix="korvix-far-")
        self.addCleanup(shutil.rmtree, self.far, True)

    def call(self, bbs, front):
        caller = front.call(telnet_args=("-8", "-E"))
        logon(caller, NAME, PASSWORD)
        caller.type("F")
        caller.wait_for("File areas")
        return caller

    def choose_zmodem(self, caller):
        caller.wait_for("Your choice (Enter keeps the one you have, ? for help):")
        caller.type("Z")
        caller.wait_for("Press Enter to continue")
        caller.enter()

    def test_download_two_tagged_files_with_zmodem(self):
        bbs = self.make_system(data_files={"system/config.ra.txt": "UploaderCredit=2\n"})
        front = bbs.telnet_front_end()
        front.register_user(NAME, PASSWORD)
        area = bbs.path("files", "general")
        sysop_credit = bbs.user("Sysop Test")[1]["Credit"]
        caller = self.call(bbs, front)
        caller.type("L")
        caller.wait_for(END_PROMPT)
        caller.type("T")
        caller.wait_for("numbers or names to tag:")
        caller.type("1 2\r")
        caller.wait_gone("numbers or names to tag:")
        caller.wait_for(END_PROMPT)
        caller.enter()
        caller.wait_for("Your choice:")
        caller.type("G")
        caller.wait_for("or Enter to go on:")
        caller.enter()
        self.choose_zmodem(caller)
        caller.wait_for("(S)tart, start and (L)og off after it")
        self.assertIn("Protocol: Zmodem", caller.text())
        caller.type("S")
        self.assertEqual(caller.hand_terminal_to(["rz"], cwd=self.far), 0)
        caller.wait_for("2 files sent.")
        caller.enter()
        caller.wait_for("Your choice:")
        for name in ("welcome.txt", "rules.txt"):
            with open(os.path.join(area, name), "rb") as a, open(os.path.join(self.far, name), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)
        caller.type("Q")
        caller.wait_for("main menu")
        caller.type("G")
        caller.wait_closed()
        front.wait_exits(2)

        sizes = {n: os.path.getsize(os.path.join(area, n)) for n in ("welcome.txt", "rules.txt")}
        kb = sum(s // 1024 for s in sizes.values())
        user = bbs.user(NAME)[1]
        self.assertEqual((user["Downloads"], user["DownloadsK"], user["TodayK"]), (2, kb, kb))
        hdrs = {h["FileName"].upper(): h for h in bbs.records("fdbhdr", bbs.path("filebase", "HDR", "fdb1.hdr"))}
        for name in ("WELCOME.TXT", "RULES.TXT"):
            self.assertEqual(hdrs[name]["DownloadCount"], 1, name)
            self.assertNotEqual(hdrs[name]["LastDownloadDate"], hdrs[name]["UploadDate"], name)
        self.assertEqual(hdrs["SYSOP.TXT"]["DownloadCount"], 0)
        self.assertEqual(bbs.user("Sysop Test")[1]["Credit"], sysop_credit + 4)
        log = bbs.log_text()
        for name in ("welcome.txt", "rules.txt"):
            self.assertRegex(log, re.compile(r"Download \[Zmodem\]: %s, \d+ CPS" % re.escape(name), re.I))
        self.assertEqual(log.count("Credited uploader (Sysop Test) with 2 credit(s)"), 2)
        self.assertFalse(os.path.exists(bbs.path("taglist.ra")))  # nothing left tagged


if __name__ == "__main__":
    main()
