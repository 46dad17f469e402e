"""Whole calls that transfer files over the real telnet client ("telnet -8
-E", with lrzsz's programs handed its terminal): a caller tags two files of
the starter system's "General files" and downloads them with Zmodem into
rz, and everything a download books is read back (the caller's record,
the catalogue's headers, the uploader's credit, the log); a caller uploads
a file with sz into the area that takes the uploads and describes it; the
same file sent again is skipped, a file of another area is refused as a
duplicate, and neither leaves a file; an Xmodem upload asks its name; an
outside protocol (sz and rz in a shell wrapper) goes both ways through the
node's telnet relay; files of a read-only CD-ROM area and of an area kept
on an FTP server (pyftpdlib) are staged in the node's own directory and
sent; a message written with a file attached (sent with sz) gives its
addressee, on another node, that file in rz, and a message's text uploaded
with sz becomes its text."""
import os
import re
import shutil
import tempfile

import subprocess

from korvix_e2e import BUILD, CDROM_AREA, E2ETestCase, FtpServer, logon, main, msgbase, write_records

FDB_PROBE = os.path.join(BUILD, "tests", "files", "fdb_probe")
EXTRA_AREAS = CDROM_AREA + """[3]
AreaNum=4
AreaName="Far server"
FileAreaAttr=8
FilePath="C:\\x5cfarcache\\x5c"
ListSecurity=10
DownloadSecurity=10
"""

# A local JAM area that takes attached files.
ATTACH_AREA = 7
ATTACH_AREAS = """[6]
AreaNum=7
AreaName="With files"
MsgKind=0
AreaAttr=132
ReadSecurity=10
WriteSecurity=10
SysopSecurity=255
JamBase="C:\\x5cmsgbase\\x5cjam\\x5cattach"
Groups[0]=1
AllGroups=1
"""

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

    def tag_listed(self, caller, numbers):
        """Lists the area and tags the files of those numbers."""
        caller.type("L")
        caller.wait_for(END_PROMPT)
        caller.type("T")
        caller.wait_for("numbers or names to tag:")
        caller.type(numbers + "\r")
        caller.wait_gone("numbers or names to tag:")
        caller.wait_for(END_PROMPT)
        caller.enter()
        caller.wait_for("Your choice:")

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
        self.tag_listed(caller, "1 2")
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

    def upload(self, caller, argv, describe=None):
        """Upload from the files menu with the protocol chosen; describe:
        the description typed when the node asks for one."""
        caller.type("U")
        caller.wait_for("(S)tart, (C)hange protocol, or (Q)uit?")
        caller.type("S")
        caller.wait_for("Start your upload now")
        self.assertEqual(caller.hand_terminal_to(argv, cwd=self.far), 0)

    def catalogue(self, bbs, area):
        hdrs = bbs.records("fdbhdr", bbs.path("filebase", "HDR", "fdb%d.hdr" % area))
        with open(bbs.path("filebase", "TXT", "fdb%d.txt" % area), "rb") as f:
            txt = f.read()
        def text(offset):
            return txt[offset:txt.index(b"\0", offset)].decode("cp437") if offset >= 0 else ""
        return [(h["FileName"], h["UploaderName"], text(h["DescriptionOffset"]), h["FileAttributes"]) for h in hdrs]

    def test_upload_describe_and_refuse_the_same_file_again(self):
        bbs = self.make_system()
        front = bbs.telnet_front_end()
        front.register_user(NAME, PASSWORD)
        data = bytes(range(256)) * 40 + b"\xff\xff\r\n"
        with open(os.path.join(self.far, "tool.zip"), "wb") as f:
            f.write(data)
        caller = self.call(bbs, front)
        caller.type("U")
        self.choose_zmodem(caller)
        caller.wait_for("(S)tart, (C)hange protocol, or (Q)uit?")
        caller.type("S")
        caller.wait_for("Start your upload now")
        self.assertEqual(caller.hand_terminal_to(["sz", "tool.zip"], cwd=self.far), 0)
        caller.wait_for("Please describe each of your uploads.")
        caller.enter()
        caller.wait_for("Description of")
        caller.type("A handy tool\r")
        caller.wait_for("1 file received.")
        caller.enter()
        caller.wait_for("Your choice:")
        # Area 1 hands its uploads to area 2, "Uploads".
        with open(bbs.path("files", "uploads", "tool.zip"), "rb") as f:
            self.assertEqual(f.read(), data)
        self.assertEqual(self.catalogue(bbs, 2), [("tool.zip", NAME, "A handy tool", 0)])

        # The same file again: the receiver skips a name the directory holds.
        shutil.copy(os.path.join(self.far, "tool.zip"), os.path.join(self.far, "TOOL.ZIP"))
        self.upload(caller, ["sz", "TOOL.ZIP"])
        caller.wait_for("No files were received.")
        caller.enter()
        caller.wait_for("Your choice:")
        # A file of area 1 (which takes part in the duplicate check, case-blind).
        shutil.copy(os.path.join(bbs.path("files", "general"), "welcome.txt"), os.path.join(self.far, "WELCOME.TXT"))
        self.upload(caller, ["sz", "WELCOME.TXT"])
        caller.wait_for("This file is on the system already")
        caller.enter()
        caller.wait_for("No files were received.")
        caller.enter()
        caller.wait_for("Your choice:")
        self.assertEqual(sorted(os.listdir(bbs.path("files", "uploads"))), ["tool.zip"])
        self.assertEqual(len(self.catalogue(bbs, 2)), 1)

        # Xmodem carries no name: the caller gives it.
        with open(os.path.join(self.far, "x.bin"), "wb") as f:
            f.write(b"\xff" * 1000)
        caller.type("U")
        caller.wait_for("(S)tart, (C)hange protocol, or (Q)uit?")
        caller.type("C")
        caller.wait_for("Your choice (Enter keeps the one you have, ? for help):")
        caller.type("X")
        caller.wait_for("Press Enter to continue")
        caller.enter()
        caller.wait_for("Protocol: Xmodem")
        caller.type("S")
        caller.wait_for("File name or mask:")
        caller.type("xfile.bin\r")
        caller.wait_for("Start your upload now")
        # sx takes what came before its start for garbage.
        self.assertEqual(caller.hand_terminal_to(["sx", "x.bin"], cwd=self.far, after=b"aborts)."), 0)
        caller.wait_for("Please describe each of your uploads.")
        caller.enter()
        caller.wait_for("Description of")
        caller.type("/Only for me\r")
        caller.wait_for("1 file received.")
        caller.enter()
        caller.wait_for("Your choice:")
        with open(bbs.path("files", "uploads", "XFILE.BIN"), "rb") as f:
            got = f.read()
        self.assertEqual(got[:1000], b"\xff" * 1000)
        self.assertEqual(self.catalogue(bbs, 2)[1], ("XFILE.BIN", NAME, "Only for me", 0x0A))  # hidden, not available
        caller.type("Q")
        caller.wait_for("main menu")
        caller.type("G")
        caller.wait_closed()
        front.wait_exits(2)
        self.assertEqual(bbs.user(NAME)[1]["Uploads"], 2)
        log = bbs.log_text()
        self.assertRegex(log, re.compile(r"Upload \[Zmodem\] \S*tool\.zip, \d+ CPS", re.I))
        self.assertIn("(%d bytes, %dk)" % (len(data), len(data) // 1024), log)

    def test_outside_protocol_both_ways_through_the_telnet_relay(self):
        """A shell wrapper around sz and rz reads the control file and
        writes the log ("Z size bps cps errors blk path"); a file of 255s
        crosses the node's relay whole, both ways."""
        bbs = self.make_system()
        wrapper = bbs.path("wrap.sh")
        with open(wrapper, "w") as f:
            f.write('set -e\n'
                    'if [ "$1" = send ]; then\n'
                    '  files=$(sed -n "s/^Send //p" "$2" | tr -d "\\r")\n'
                    '  sz -q $files\n'
                    '  for f in $files; do echo "Z $(stat -c %s "$f") 115200 9000 0 1024 $f" >> "$3"; done\n'
                    'else\n'
                    '  log="$PWD/$4"; cd "$2"; rz -q\n'
                    '  for f in *; do echo "R $(stat -c %s "$f") 115200 9000 0 1024 $2/$f" >> "$log"; done\n'
                    'fi\n')
        write_records(bbs.path("protocol.ra"), "protocol", [{
            "ProtocolName": "Wrapped Z", "ProtocolKey": ord("W"), "BatchProtocol": True, "Availability": 1,
            # The control file and the log in the node's directory (the
            # program's too), so the commands fit their 80 characters.
            "LogFileName": "extproto.log", "ControlFileName": "extproto.ctl",
            "DownloadCommand": "sh %s send extproto.ctl extproto.log" % wrapper, "DownloadControlLine": "Send @",
            "UploadCommand": "sh %s receive # extproto.ctl extproto.log" % wrapper, "UploadControlLine": "Dir @",
            "UploadKeyword": "R", "DownloadKeyword": "Z", "NameWordOffset": 6}])
        ffs = b"\xff" * 3000 + b"\r\x00\r\n\xff"
        with open(bbs.path("files", "general", "welcome.txt"), "wb") as f:  # the first file of area 1
            f.write(ffs)
        front = bbs.telnet_front_end()
        front.register_user(NAME, PASSWORD)
        caller = self.call(bbs, front)
        self.tag_listed(caller, "1")
        caller.type("G")
        caller.wait_for("or Enter to go on:")
        caller.enter()
        caller.wait_for("Your choice (Enter keeps the one you have, ? for help):")
        self.assertIn("Wrapped Z", caller.text())
        caller.type("W")
        caller.wait_for("Press Enter to continue")
        caller.enter()
        caller.wait_for("(S)tart, start and (L)og off after it")
        caller.type("S")
        self.assertEqual(caller.hand_terminal_to(["rz"], cwd=self.far, after=b"aborts)."), 0)
        caller.wait_for("1 file sent.")
        caller.enter()
        caller.wait_for("Your choice:")
        with open(os.path.join(self.far, "welcome.txt"), "rb") as f:
            self.assertEqual(f.read(), ffs)
        self.assertIn("Download [Wrapped Z]: WELCOME.TXT", bbs.log_text())
        self.assertFalse([n for n in os.listdir(bbs.path("nodes", "node1")) if n.startswith("extproto")])

        up = ffs[::-1] + b"\xff\xff"
        with open(os.path.join(self.far, "back.bin"), "wb") as f:
            f.write(up)
        caller.type("U")
        caller.wait_for("(S)tart, (C)hange protocol, or (Q)uit?")
        caller.type("S")
        caller.wait_for("Start your upload now")
        self.assertEqual(caller.hand_terminal_to(["sz", "back.bin"], cwd=self.far, after=b"aborts)."), 0)
        caller.wait_for("Please describe each of your uploads.")
        caller.enter()
        caller.wait_for("Description of")
        caller.type("Came back\r")
        caller.wait_for("1 file received.")
        caller.enter()
        with open(bbs.path("files", "uploads", "BACK.BIN"), "rb") as f:
            self.assertEqual(f.read(), up)
        self.assertEqual(self.catalogue(bbs, 2), [("BACK.BIN", NAME, "Came back", 0)])
        self.assertEqual(os.listdir(bbs.path("files", "uploads")), ["BACK.BIN"])  # no staging left

    def tag_first_of_area(self, caller, area):
        caller.type("C")
        caller.wait_for("Area number")
        caller.type("%d\r" % area)
        caller.wait_for("Your choice:")
        self.tag_listed(caller, "1")

    def test_cdrom_and_ftp_areas_are_staged_per_node_and_sent(self):
        bbs = self.make_system(data_files={"system/files.ra.txt": EXTRA_AREAS})
        disc = bbs.path("cdrom")
        cd = os.urandom(20000) + b"\xff" * 100
        with open(os.path.join(disc, "cd.bin"), "wb") as f:
            f.write(cd)
        os.chmod(disc, 0o555)  # a read-only disc
        self.addCleanup(os.chmod, disc, 0o755)
        served = os.path.join(self.far, "..", os.path.basename(self.far) + "-ftp")
        os.makedirs(os.path.join(served, "pub"))
        self.addCleanup(shutil.rmtree, served, True)
        afar = os.urandom(30000)
        with open(os.path.join(served, "pub", "far.bin"), "wb") as f:
            f.write(afar)
        ftp = FtpServer(self.far + "-ftp", served)
        self.addCleanup(ftp.stop)
        write_records(bbs.path("files.kor"), "fileskor",
                      [{}, {}, {}, {"FtpUrl": "FTP://127.0.0.1:%d/pub/" % ftp.port}])
        for area, name, desc in ((3, "cd.bin", "From the disc"), (4, "far.bin", "From afar")):
            subprocess.run([FDB_PROBE, bbs.path("filebase"), str(area), "enter", name, desc], check=True)
        front = bbs.telnet_front_end()
        front.register_user(NAME, PASSWORD)
        caller = self.call(bbs, front)
        self.tag_first_of_area(caller, 3)
        self.tag_first_of_area(caller, 4)
        caller.type("G")
        caller.wait_for("or Enter to go on:")
        caller.enter()
        self.choose_zmodem(caller)
        caller.wait_for("(S)tart, start and (L)og off after it")
        caller.type("S")
        self.assertEqual(caller.hand_terminal_to(["rz"], cwd=self.far, after=b"aborts)."), 0)
        caller.wait_for("2 files sent.")
        for name, data in (("cd.bin", cd), ("far.bin", afar)):
            with open(os.path.join(self.far, name), "rb") as f:
                self.assertEqual(f.read(), data, name)
        # Staged in this node's own directory, and gone after.
        staged = os.listdir(bbs.path("cdtemp"))
        self.assertEqual(len(staged), 1)
        self.assertRegex(staged[0], r"^NODE\d+$")
        self.assertEqual(os.listdir(bbs.path("cdtemp", staged[0])), [])
        log = bbs.log_text()
        self.assertIn("Download [Zmodem]: cd.bin", log)
        self.assertIn("Download [Zmodem]: far.bin", log)

    def write_to(self, caller, to, subject):
        """In the area that takes files: a private message to To, up to the
        question whether its text is uploaded."""
        caller.type("M")
        caller.wait_for("Your choice:")
        caller.type("A")
        caller.wait_for("Area number")
        caller.type("%d\r" % ATTACH_AREA)
        caller.wait_for("Message area: With files")
        caller.type("P")
        caller.wait_for(re.compile(r"^To:", re.M))
        caller.type(to + "\r")
        caller.wait_for("Subject:")
        caller.type(subject + "\r")
        caller.wait_for("Change the addressee or the subject")
        caller.type("N")
        caller.wait_for("Make this message private")
        caller.type("Y")
        caller.wait_for("Upload the message text from a file")

    def test_a_message_with_a_file_attached_and_one_with_an_uploaded_text(self):
        bbs = self.make_system(data_files={"system/messages.ra.txt": ATTACH_AREAS,
                                           "system/config.ra.txt": "AllowMsgUpload=1\n"})
        front = bbs.telnet_front_end()
        front.register_user(NAME, PASSWORD)
        front.register_user("Bert Addressee", "bertpass1")
        attached = bytes(range(256)) * 50 + b"\xff\xff\x18\x18"
        with open(os.path.join(self.far, "report.bin"), "wb") as f:
            f.write(attached)
        with open(os.path.join(self.far, "letter.txt"), "wb") as f:
            f.write(b"Dear Bert,\r\nthe text came with Zmodem.\r\nDora\r\n")
        dora = front.call(telnet_args=("-8", "-E"))
        logon(dora, NAME, PASSWORD)

        # A typed text with a file attached.
        self.write_to(dora, "Bert Addressee", "The report")
        dora.type("N")
        dora.wait_for("Ctrl-Z saves")
        dora.type("Here is the report.\x1a")
        dora.wait_for("Attach files to this message")
        dora.type("Y")
        self.choose_zmodem(dora)
        dora.wait_for("(S)tart, (C)hange protocol, or (Q)uit?")
        dora.type("S")
        dora.wait_for("Start your upload now")
        self.assertEqual(dora.hand_terminal_to(["sz", "report.bin"], cwd=self.far), 0)
        dora.wait_for("Saving the message (#1)")
        dora.wait_for("Your choice:")

        # The text uploaded with Zmodem, no file attached.
        self.write_to(dora, "Bert Addressee", "The letter")
        dora.type("Y")
        dora.wait_for("(S)tart, (C)hange protocol, or (Q)uit?")
        dora.type("S")
        dora.wait_for("Start your upload now")
        self.assertEqual(dora.hand_terminal_to(["sz", "letter.txt"], cwd=self.far), 0)
        dora.wait_for("Attach files to this message")
        dora.type("N")
        dora.wait_for("Saving the message (#2)")
        # The first names the directory its file came into, the second's text
        # is the file's, line by line.
        first = msgbase("dump", str(ATTACH_AREA), "1", env=bbs.env()).decode("cp437")
        self.assertRegex(first, r"Attributes: local private file\n")
        subject = re.search(r"^Subject: C:\\attach\\(\S+)\\$", first, re.M)
        self.assertTrue(subject, first)
        with open(bbs.path("attach", subject.group(1), "report.bin"), "rb") as f:
            self.assertEqual(f.read(), attached)
        self.assertTrue(first.endswith("\nHere is the report.\n\n"), first)
        letter = msgbase("dump", str(ATTACH_AREA), "2", env=bbs.env()).decode("cp437")
        self.assertRegex(letter, r"Subject: The letter\nDate: .*\nAttributes: local private\n")
        self.assertTrue(letter.endswith("\nDear Bert,\nthe text came with Zmodem.\nDora\n\n"), letter)
        self.assertEqual(os.listdir(bbs.path("attach")), [subject.group(1)])  # the text left nothing there

        # Bert, on another node while Dora stays on, takes the file.
        bert = front.call(telnet_args=("-8", "-E"))
        logon(bert, "Bert Addressee", "bertpass1")
        bert.type("M")
        bert.wait_for("Your choice:")
        bert.type("A")
        bert.wait_for("Area number")
        bert.type("%d\r" % ATTACH_AREA)
        bert.wait_for("Message area: With files")
        bert.type("R")
        bert.wait_for("(Q)uit.")
        bert.type("F")
        bert.wait_for("Start at which message")
        bert.type("1\r")
        bert.wait_for("Pause after each message")
        bert.type("Y")
        bert.wait_for("Here is the report.")
        bert.wait_for("(F)iles")
        bert.type("F")
        bert.wait_for("Files attached to this message:")
        bert.wait_for("report.bin")
        got = tempfile.mkdtemp(prefix="korvix-bert-")
        self.addCleanup(shutil.rmtree, got, True)
        bert.enter()
        bert.wait_for("Tag this file?")
        bert.type("Y")
        self.choose_zmodem(bert)
        bert.wait_for("(S)tart, start and (L)og off after it")
        bert.type("S")
        self.assertEqual(bert.hand_terminal_to(["rz"], cwd=got, after=b"aborts)."), 0)
        bert.wait_for("1 file sent.")
        with open(os.path.join(got, "report.bin"), "rb") as f:
            self.assertEqual(f.read(), attached)
        bert.enter()
        bert.wait_for("Delete the attached files now")
        bert.type("N")
        bert.wait_for("(Q)uit:")
        self.assertTrue(os.path.exists(bbs.path("attach", subject.group(1), "report.bin")))  # kept
        bert.type("Q")  # the reader, then the message menu
        bert.wait_for("Back to the main menu")
        for caller in (bert, dora):
            caller.wait_for("Your choice:")
            caller.type("Q")
            caller.wait_for("main menu")
            caller.type("G")
            caller.wait_closed()
        front.wait_exits(4)
        log = bbs.log_text()
        self.assertIn("Following message has files attached:", log)
        self.assertRegex(log, re.compile(r"Download \[Zmodem\]: report\.bin", re.I))


if __name__ == "__main__":
    main()
