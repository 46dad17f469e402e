"""A whole call over the telnet client with the sysop's window in tmux: a
new caller lists the starter system's "General files" with numbers, tags two
of them at the listing's prompt while the sysop's page 3 shows the tag
total, untags one in the tag editor, views a text file of the area, and at
log-off answers the question about the file still tagged.  taglist.ra in the
node's directory is read back field by field."""
import os
import re

from korvix_e2e import E2ETestCase, main, register

END_PROMPT = "(E)dit the tagged files, or Enter to go on"
STARTER = [("welcome.txt", "Welcome to the starter system"), ("rules.txt", "The house rules"),
           ("sysop.txt", "Notes for the sysop")]  # in catalogue order


class FileListingCallTest(E2ETestCase):
    def test_list_tag_untag_view_and_log_off(self):
        bbs = self.make_system()
        area = bbs.path("files", "general")
        sizes = {n: os.path.getsize(os.path.join(area, n)) for n, _ in STARTER}
        hdrs = {h["FileName"]: h for h in bbs.records("fdbhdr", bbs.path("filebase", "HDR", "fdb1.hdr"))}

        window, caller = self.make_window_call(bbs)
        register(caller, "Tina Tagger", "tagpass1", newuser=("A friend", "Files", ""))
        caller.wait_for("main menu")
        caller.type("F")
        caller.wait_for("File areas")
        caller.type("L")
        caller.wait_for(END_PROMPT)
        screen = caller.text()
        self.assertIn("Files available for download", screen)
        for n, (name, desc) in enumerate(STARTER, 1):
            self.assertRegex(screen, re.compile(r"^%02d %s +%d \d\d-\d\d-\d\d %s" % (
                n, re.escape(name), sizes[name], re.escape(desc)), re.M))

        # Tag 1 and 2 at the listing's prompt; the sysop sees the total.
        caller.type("T")
        caller.wait_for("numbers or names to tag:")
        self.assertIn("Tagged: 0, 0k;", caller.text())
        caller.type("1 2\r")
        caller.wait_gone("numbers or names to tag:")
        caller.wait_for(END_PROMPT)
        window.send_keys("F3")
        window.wait_for("Tagged: %dk (2)" % ((sizes["welcome.txt"] + sizes["rules.txt"]) // 1024))

        # The editor: untag number 1, then Enter brings the page back.
        caller.type("E")
        caller.wait_for("Your tagged files:")
        caller.wait_for("(U)ntag, (C)lear the list")
        self.assertRegex(caller.text(), re.compile(r"^ 01 welcome\.txt", re.M))
        self.assertRegex(caller.text(), re.compile(r"^ 02 rules\.txt", re.M))
        caller.type("U")
        caller.wait_for("Untag which files")
        caller.type("1\r")
        caller.wait_for(re.compile(r"^1 files, 0k$", re.M))
        self.assertNotIn("welcome.txt", caller.text())
        caller.enter()
        caller.wait_for(END_PROMPT)
        self.assertRegex(caller.text(), re.compile(r"^03 sysop\.txt", re.M))
        window.send_keys("F3")  # the page is built again when shown
        window.wait_for("Tagged: 0k (1)")

        # View number 3, a text file of the area; Enter brings the page back.
        caller.type("V")
        caller.wait_for("Which file would you like to view?")
        caller.type("3\r")
        caller.wait_for("The starter system has two file areas")
        caller.wait_for("Press Enter")
        caller.enter()
        caller.wait_for(END_PROMPT)
        self.assertIn("Files available for download", caller.text())

        caller.enter()
        caller.wait_for("Your choice:")
        caller.type("Q")
        caller.wait_for("main menu")
        caller.type("G")
        caller.wait_for("You still have files tagged.  Log off anyway")
        caller.type("Y")
        caller.wait_closed()
        code, _ = window.wait_exit()
        self.assertEqual(code, 0)

        tags = bbs.records("tag", bbs.path("taglist.ra"))
        rules = hdrs["rules.txt"]
        self.assertEqual(tags, [{
            "FileName": "RULES.TXT", "FilePassword": "", "FileAttributes": 0, "TagArea": 1, "TagRecNo": 2,
            "FileSize": sizes["rules.txt"], "FileDate": rules["FileDate"], "DownloadCost": rules["DownloadCost"],
            "FromCdrom": False, "Sent": False, "Cps": 0}])
        self.assertIn("Browsing file area #1 : General files", bbs.log_text())


if __name__ == "__main__":
    main()
