"""Nodes killed with SIGKILL in the middle of a call, and front ends that
die under a call, over the real telnet client.

A node killed in the editor, or between two writes of a post (strace stops
it at the write of a given base file), leaves bases that korvix-msgbase,
jamnntpd and the independent Hudson reader still read, and that the next
caller posts into; the next node that takes the line clears the killed
caller's who-is-online record, so that the caller can log on again.  A node
killed in the demo door leaves the same.  A node killed in a Zmodem
upload (at a write of the file it receives, or at the prompt for the
description of a file received whole) or download (at a read of the file
it sends, from the area's directory or from its CD-ROM copy) leaves no file
in the area or its catalogue and counts no download; the next node of the
line clears what it staged, and the file goes up or down whole on the next
try and counts once.  A front end (socat, or xinetd)
killed under a call leaves its node running: the
caller goes on, logs off, and the node ends with exit code 0 and its
records written."""
import getpass
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import unittest

from korvix_e2e import (BUILD, CDROM_AREA, KORVIX, SOURCE, E2ETestCase, become_subreaper, child_pids, free_port,
                        listening, log_off, logon, main, msgbase, reap_orphan, wait_until)
from korvix_e2e import day

sys.path.insert(0, os.path.join(SOURCE, "tests", "messaging"))
import hudson_peer  # noqa: E402

HUDSON, LOCAL_JAM = 1, 2
AREA_NAMES = {HUDSON: "Local messages", LOCAL_JAM: "Local messages (JAM)"}
FDB_PROBE = os.path.join(BUILD, "tests", "files", "fdb_probe")
TELNET_8BIT = {"telnet_args": ("-8", "-E")}
# A text of some 200 KB, many 8 KB blocks for a transfer, as the fifth of
# the general files; and a CD-ROM area (3) to hold another.
LONG_TEXT = "".join("Line %05d of a long text, sent in many blocks.\n" % i for i in range(4000))
DATA_FILES = {
    "files/general/long.txt": LONG_TEXT,
    "files/general/catalogue.txt": "long.txt  A long text.\n",
    "system/files.ra.txt": CDROM_AREA,
}
GENERAL, UPLOADS, CDROM = 1, 2, 3


def listed(bbs, area):
    """The message numbers korvix-msgbase lists in an area."""
    return [int(l.split()[0]) for l in msgbase("list", str(area), env=bbs.env()).decode("cp437").splitlines()]


class FaultsTest(E2ETestCase):
    def setUp(self):
        self.bbs = self.make_system(data_files=DATA_FILES)
        front = self.bbs.telnet_front_end()
        front.register_user("Jane Caller", "hunter22")
        front.register_user("Bob Reader", "secret22")
        front.stop()

    def front_end(self, wrapper=()):
        return self.bbs.telnet_front_end(wrapper=wrapper)

    def at_menu(self, front, name, password, **call):
        """A call through front that logs name on, at the main menu."""
        caller = front.call(**call)
        logon(caller, name, password)
        caller.wait_for("press a key")
        return caller

    def to_editor(self, caller, area, subject):
        """From the main menu to the full-screen editor of a new message to
        All in area, Enter typed as CR LF from here on."""
        caller.telnet_command("toggle crlf")
        caller.type("M")
        caller.wait_for("Your choice:")
        caller.type("A")
        caller.wait_for("Area number")
        caller.type("%d\r" % area)
        caller.wait_for(re.compile(r"Message area: " + re.escape(AREA_NAMES[area])))
        caller.type("P")
        caller.wait_for(re.compile(r"^To:", re.M))
        caller.type("All\r")
        caller.wait_for("Subject:")
        caller.type(subject + "\r")
        caller.wait_for("Change the addressee or the subject")
        caller.type("N")
        # A message to All is not asked to be private.
        if caller.wait_for(re.compile(r"Make this message private|Ctrl-Z saves")).group(0) != "Ctrl-Z saves":
            caller.type("N")
            caller.wait_for("Ctrl-Z saves")

    def post(self, caller, area, subject, text):
        """A whole post from the main menu; back at the main menu after."""
        self.to_editor(caller, area, subject)
        caller.type(text + "\x1a")
        caller.wait_for(re.compile(r"Saving the message \(#\d+\)"))
        caller.wait_for("Your choice:")
        caller.type("Q")
        caller.wait_for("press a key")

    def kill_node(self, front, pid=None):
        os.kill(pid or front.wait_node(), signal.SIGKILL)

    def check_line_taken_over(self, front, **call):
        """The killed caller's record stays on line 1 until the next node
        takes the line: Bob's node does, and clears it; Jane, killed, logs
        on again and is not refused as on line twice."""
        self.assertEqual(self.bbs.records("useron")[0]["Name"], "Jane Caller")
        bob = self.at_menu(front, "Bob Reader", "secret22", **call)
        wait_until(lambda: self.bbs.records("useron")[0]["Name"] == "Bob Reader", what="Bob on line 1")
        self.assertNotIn("Jane Caller", [u["Name"] for u in self.bbs.records("useron")])
        jane = self.at_menu(front, "Jane Caller", "hunter22", **call)
        self.assertEqual([u["Name"] for u in self.bbs.records("useron")][:2], ["Bob Reader", "Jane Caller"])
        return bob, jane

    def check_bases(self, front, area, bob, jane):
        """Bob posts into the area after the fault; every whole message is
        listed once by us, by the peer (jamnntpd or the Hudson reader) and
        the next number follows on."""
        before = listed(self.bbs, area)
        self.post(bob, area, "After the fault", "Still here.")
        after = listed(self.bbs, area)
        self.assertEqual(after[:-1], before)
        self.assertGreater(after[-1], max(before, default=0))
        dump = msgbase("dump", str(area), str(after[-1]), env=self.bbs.env()).decode("cp437")
        self.assertIn("After the fault", dump)
        self.assertIn("Still here.", dump)
        for n in after:
            msgbase("dump", str(area), str(n), env=self.bbs.env())
        if area == LOCAL_JAM:
            peer = self.make_jamnntpd([("LOCAL", self.bbs.path("msgbase", "jam", "local"))])
            c = peer.connect()
            status = c.cmd("GROUP LOCAL").split()
            self.assertEqual(status[0], b"211")
            status, lines = c.multi("XOVER 1-")
            self.assertTrue(status.startswith(b"224"), status)
            self.assertEqual([int(l.split(b"\t")[0]) for l in lines], after)
            self.assertEqual(lines[-1].split(b"\t")[1], b"After the fault")
            c.close()
        else:
            msgs = [m for m in hudson_peer.live(self.bbs.path("msgbase"), 1)]
            self.assertEqual([m["MsgNum"] for m in msgs], after)
            self.assertEqual(msgs[-1]["Subject"], b"After the fault")
            self.assertIn(b"Still here.", msgs[-1]["text"])
        for caller in (bob, jane):
            log_off(caller)

    def end_calls(self, front, count, killed):
        codes = front.wait_exits(count)
        self.assertEqual([c for i, c in enumerate(codes) if i not in killed], [0] * (count - len(killed)))
        for i in killed:
            self.assertEqual(codes[i], -signal.SIGKILL)
        wait_until(lambda: all(u["Name"] == "" for u in self.bbs.records("useron")), what="every line free")
        self.bbs.log_lines()  # every line of the log whole

    def test_node_killed_in_the_editor(self):
        for area in (HUDSON, LOCAL_JAM):
            with self.subTest(area=area):
                front = self.front_end()
                jane = self.at_menu(front, "Jane Caller", "hunter22")
                self.to_editor(jane, area, "Never saved")
                jane.type("Half a thought")
                jane.settle(0.3)
                self.kill_node(front)
                jane.wait_closed()
                bob, jane = self.check_line_taken_over(front)
                self.check_bases(front, area, bob, jane)
                self.end_calls(front, 3, killed=[0])
                self.assertNotIn("Never saved", msgbase("list", str(area), env=self.bbs.env()).decode("cp437"))
                front.stop()

    def strace_wrapper(self, path, nth, calls="write,pwrite64"):
        """A program the front end runs its nodes under: strace kills the
        node with SIGKILL at its nth write into path (a base file), or its
        nth of other calls on it."""
        script = os.path.join(self.bbs.root, "kill-at-write-%d.sh" % len(os.listdir(self.bbs.root)))
        with open(script, "w") as f:
            f.write("#!/bin/sh\nexec strace -qq -o /dev/null -P '%s' -e trace=%s "
                    "-e inject=%s:signal=SIGKILL:when=%d \"$@\"\n" % (path, calls, calls, nth))
        os.chmod(script, os.stat(script).st_mode | stat.S_IXUSR)
        return (script,)

    @unittest.skipUnless(os.path.exists("/usr/bin/strace"), "strace missing")
    def test_node_killed_between_the_writes_of_a_post(self):
        # (area, the file whose nth write the node dies at, n): the text
        # written and the header not, the header and not the index, the
        # index and not the counters.
        cases = [(LOCAL_JAM, "msgbase/jam/local.jhr", 1), (LOCAL_JAM, "msgbase/jam/local.jdx", 1),
                 (LOCAL_JAM, "msgbase/jam/local.jhr", 2),
                 (HUDSON, "msgbase/msghdr.bbs", 1), (HUDSON, "msgbase/msgidx.bbs", 1),
                 (HUDSON, "msgbase/msginfo.bbs", 1)]
        for area, rel, nth in cases:
            with self.subTest(area=area, file=rel, write=nth):
                plain = self.front_end()
                # A message already there before the killed post.
                jane = self.at_menu(plain, "Jane Caller", "hunter22")
                self.post(jane, area, "Before", "The first one.")
                log_off(jane)
                first = listed(self.bbs, area)
                traced = self.bbs.telnet_front_end(wrapper=self.strace_wrapper(self.bbs.path(rel), nth))
                jane = self.at_menu(traced, "Jane Caller", "hunter22")
                self.to_editor(jane, area, "Torn")
                jane.type("Killed while saved.\x1a")
                jane.wait_closed()
                self.assertEqual(traced.wait_exits(1), [-signal.SIGKILL])
                traced.stop()
                self.assertEqual(listed(self.bbs, area)[:len(first)], first)
                # The killed post is there whole (its index was written) or
                # not at all.
                for line in msgbase("list", str(area), env=self.bbs.env()).decode("cp437").splitlines():
                    if line.rstrip().endswith("Torn"):
                        dump = msgbase("dump", str(area), line.split()[0], env=self.bbs.env())
                        self.assertIn(b"Killed while saved.", dump)
                bob, jane = self.check_line_taken_over(plain)
                self.check_bases(plain, area, bob, jane)
                self.end_calls(plain, 3, killed=[])
                plain.stop()

    def test_node_killed_in_the_demo_door(self):
        front = self.front_end()
        jane = self.at_menu(front, "Jane Caller", "hunter22")
        jane.type("D")
        jane.wait_for("Hello, the demo door")
        jane.type("H")
        jane.wait_for("Hello Jane Caller, this is the demo door.")
        self.kill_node(front)
        jane.hangup()
        bob, jane = self.check_line_taken_over(front)
        self.check_bases(front, LOCAL_JAM, bob, jane)
        self.end_calls(front, 3, killed=[0])

    # ---- transfers ----

    def far_end(self):
        """The caller's own directory, for sz and rz."""
        far = tempfile.mkdtemp(prefix="korvix-far-")
        self.addCleanup(shutil.rmtree, far, True)
        return far

    def catalogue(self, area):
        """The names in an area's catalogue: (those of the headers, those
        of the index)."""
        fb = self.bbs.path("filebase")
        return ([h["FileName"] for h in self.bbs.records("fdbhdr", os.path.join(fb, "HDR", "fdb%d.hdr" % area))],
                [i["FileName"] for i in self.bbs.records("fdbidx", os.path.join(fb, "IDX", "fdb%d.idx" % area))])

    def header(self, area, name):
        hdrs = self.bbs.records("fdbhdr", self.bbs.path("filebase", "HDR", "fdb%d.hdr" % area))
        return next(h for h in hdrs if h["FileName"].lower() == name)

    def cleared_lines(self):
        """The log's lines for staging that a node found left on its line."""
        return [l.text for l in self.bbs.log_lines() if l.kind == "!" and "an ended transfer left" in l.text]

    def choose_file_area(self, caller, area):
        """From the main menu: makes area the caller's file area; back at
        the main menu."""
        caller.type("F")
        caller.wait_for("Your choice:")
        caller.type("C")
        caller.wait_for("Area number")
        caller.type("%d\r" % area)
        caller.wait_for("Your choice:")
        caller.type("Q")
        caller.wait_for("press a key")

    def listing(self, caller, area):
        """What korvix lists of an area, from the main menu and back."""
        self.choose_file_area(caller, area)
        caller.type("F")
        caller.wait_for("Your choice:")
        caller.type("L")
        # An area with no files ends on a plain Enter.
        caller.wait_for(re.compile(r"\(E\)dit the tagged files, or Enter to go on|Press Enter to continue"))
        text = caller.text()
        caller.enter()
        caller.wait_for("Your choice:")
        caller.type("Q")
        caller.wait_for("press a key")
        return text

    def end_transfer_calls(self, front, bob, jane):
        for caller in (bob, jane):
            log_off(caller)
        self.end_calls(front, 2, killed=[])
        front.stop()

    @unittest.skipUnless(os.path.exists("/usr/bin/strace"), "strace missing")
    def test_node_killed_in_an_upload(self):
        uploads = self.bbs.path("files", "uploads")
        staging = os.path.join(uploads, "$RCV1")
        # (the file, its size, the nth write into it the node dies at, or
        # 0: at the prompt for its description, received whole).
        cases = [("part.bin", 100000, 3), ("told.bin", 30000, 0)]
        for name, size, nth in cases:
            with self.subTest(name=name):
                far = self.far_end()
                data = os.urandom(size)
                with open(os.path.join(far, name), "wb") as f:
                    f.write(data)
                before = (sorted(os.listdir(uploads)), self.catalogue(UPLOADS))
                front = self.bbs.telnet_front_end(
                    wrapper=self.strace_wrapper(os.path.join(staging, name), nth) if nth else ())
                jane = self.at_menu(front, "Jane Caller", "hunter22", **TELNET_8BIT)
                jane.type("F")
                jane.wait_for("Your choice:")
                code = day.zmodem_upload(jane, ["sz", name], far, end_with_call=True)
                if nth:
                    self.assertNotEqual(code, 0)
                else:
                    self.assertEqual(code, 0)
                    day.to_description(jane)
                    self.kill_node(front)
                jane.wait_closed()
                self.assertEqual(front.wait_exits(1), [-signal.SIGKILL])
                front.stop()
                # What came (8 KB blocks, or all) is in the line's staging
                # only: not in the area, not in its catalogue.
                self.assertEqual(os.path.getsize(os.path.join(staging, name)), (nth - 1) * 8192 if nth else size)
                self.assertEqual(sorted(os.listdir(uploads)), sorted(before[0] + ["$RCV1"]))
                self.assertEqual(self.catalogue(UPLOADS), before[1])
                cleared = len(self.cleared_lines())

                plain = self.front_end()
                bob, jane = self.check_line_taken_over(plain, **TELNET_8BIT)
                self.assertEqual(sorted(os.listdir(uploads)), before[0])
                self.assertEqual(self.cleared_lines()[cleared:],
                                 ["Removing what an ended transfer left in C:\\files\\uploads\\$RCV1\\"])
                self.assertNotIn(name, self.listing(bob, UPLOADS))
                # The same file again, whole this time.
                jane.type("F")
                jane.wait_for("Your choice:")
                self.assertEqual(day.zmodem_upload(jane, ["sz", name], far), 0)
                day.describe_upload(jane, "Whole this time")
                jane.type("Q")
                jane.wait_for("press a key")
                with open(os.path.join(uploads, name), "rb") as f:
                    self.assertEqual(f.read(), data)
                self.assertEqual(sorted(os.listdir(uploads)), sorted(before[0] + [name]))
                self.assertEqual(self.catalogue(UPLOADS), tuple(names + [name] for names in before[1]))
                self.assertEqual(self.header(UPLOADS, name)["UploaderName"], "Jane Caller")
                self.assertIn(name, self.listing(bob, UPLOADS))
                uploaded = self.bbs.user("Jane Caller")[1]["Uploads"]
                self.end_transfer_calls(plain, bob, jane)
                self.assertEqual(self.bbs.user("Jane Caller")[1]["Uploads"], uploaded + 1)

    def enter_cdrom_file(self):
        """A file on the CD-ROM area's (read-only) disc, in its catalogue."""
        disc = self.bbs.path("cdrom")
        with open(os.path.join(disc, "disc.txt"), "w") as f:
            f.write(LONG_TEXT)
        subprocess.run([FDB_PROBE, self.bbs.path("filebase"), str(CDROM), "enter", "disc.txt", "From the disc"],
                       check=True, stdout=subprocess.DEVNULL)
        os.chmod(disc, 0o555)
        self.addCleanup(os.chmod, disc, 0o755)

    def download(self, caller, area, number, far, **hand):
        """From the main menu: tags file number of area and downloads it
        into rz in far; rz's exit code."""
        self.choose_file_area(caller, area)
        day.tag_listed_files(caller, str(number))
        return day.zmodem_download(caller, ["rz"], far, **hand)

    @unittest.skipUnless(os.path.exists("/usr/bin/strace"), "strace missing")
    def test_node_killed_in_a_download(self):
        self.enter_cdrom_file()
        copies = self.bbs.path("cdtemp", "NODE1")
        # (area, its directory, the file's number and name there, where the
        # node reads it from as it sends it): killed at its fourth 8 KB
        # block read, some 24 KB sent.
        cases = [(GENERAL, self.bbs.path("files", "general"), 5, "long.txt",
                  self.bbs.path("files", "general", "long.txt")),
                 (CDROM, self.bbs.path("cdrom"), 1, "disc.txt", os.path.join(copies, "disc.txt"))]
        for area, area_dir, number, name, sent_from in cases:
            with self.subTest(area=area):
                far = self.far_end()
                before = (sorted(os.listdir(area_dir)), self.catalogue(area))
                jane_before = self.bbs.user("Jane Caller")[1]
                traced = self.bbs.telnet_front_end(wrapper=self.strace_wrapper(sent_from, 4, "read,pread64"))
                jane = self.at_menu(traced, "Jane Caller", "hunter22", **TELNET_8BIT)
                self.assertNotEqual(self.download(jane, area, number, far, end_with_call=True), 0)
                jane.wait_closed()
                self.assertEqual(traced.wait_exits(1), [-signal.SIGKILL])
                traced.stop()
                got = os.path.join(far, name)
                # rz had begun the file (what it had of it went with it).
                size = os.path.getsize(os.path.join(area_dir, name))
                self.assertLess(os.path.getsize(got), size)
                # Nothing counted for a download that did not end.
                jane_after = self.bbs.user("Jane Caller")[1]
                for field in ("Downloads", "DownloadsK", "TodayK"):
                    self.assertEqual(jane_after[field], jane_before[field], field)
                self.assertEqual(self.header(area, name)["DownloadCount"], 0)
                self.assertEqual((sorted(os.listdir(area_dir)), self.catalogue(area)), before)
                if area == CDROM:
                    self.assertEqual(os.listdir(copies), [name])
                cleared = len(self.cleared_lines())

                plain = self.front_end()
                bob, jane = self.check_line_taken_over(plain, **TELNET_8BIT)
                if area == CDROM:
                    self.assertEqual(os.listdir(copies), [])
                    self.assertEqual(self.cleared_lines()[cleared:],
                                     ["Removing what an ended transfer left in C:\\cdtemp\\NODE1\\"])
                else:
                    self.assertEqual(self.cleared_lines()[cleared:], [])
                self.assertIn(name, self.listing(bob, area))
                # The file again, whole this time.
                shutil.rmtree(far)
                os.mkdir(far)
                self.assertEqual(self.download(jane, area, number, far), 0)
                day.download_ended(jane, 1)
                jane.type("Q")
                jane.wait_for("press a key")
                with open(got) as f, open(os.path.join(area_dir, name)) as a:
                    self.assertEqual(f.read(), a.read())
                self.end_transfer_calls(plain, bob, jane)
                # The whole download counted once, the killed one not (by
                # the catalogue's size of it).
                kb = self.header(area, name)["FileSize"] // 1024
                jane_after = self.bbs.user("Jane Caller")[1]
                self.assertEqual(jane_after["Downloads"], jane_before["Downloads"] + 1)
                self.assertEqual(jane_after["DownloadsK"], jane_before["DownloadsK"] + kb)
                self.assertEqual(self.header(area, name)["DownloadCount"], 1)
                self.assertEqual((sorted(os.listdir(area_dir)), self.catalogue(area)), before)

class DyingFrontEndTest(E2ETestCase):
    """The test process takes in the nodes whose front end died (a child
    subreaper), so their exit codes can still be read."""

    def setUp(self):
        become_subreaper()
        self.bbs = self.make_system()

    def call_goes_on(self, caller, pid, kill_front_end):
        calls = self.bbs.user("Sysop Test")[1]["NoCalls"]
        logon(caller, "Sysop Test", "secret1")
        caller.wait_for("press a key")
        kill_front_end()
        # The caller goes on: a screen of the menu and back.
        caller.type("S")
        caller.wait_for("Your settings")
        caller.type("Q")
        caller.wait_for("press a key")
        log_off(caller)
        self.assertEqual(reap_orphan(pid), 0)
        self.assertIn("User off-line", self.bbs.log_text())
        self.assertEqual(self.bbs.user("Sysop Test")[1]["NoCalls"], calls + 1)
        self.assertEqual([u["Name"] for u in self.bbs.records("useron")], [""])

    def test_socat_killed_under_a_call(self):
        front = self.bbs.telnet_front_end()
        caller = front.call()
        pid = front.wait_node()
        self.call_goes_on(caller, pid, lambda: (os.kill(front.proc.pid, signal.SIGKILL), front.proc.wait()))
        front.exits[pid] = 0  # reaped here: the front end's cleanup leaves the pid alone

    @unittest.skipUnless(shutil.which("xinetd"), "xinetd missing")
    def test_xinetd_killed_under_a_call(self):
        port = free_port()
        with open(os.path.join(SOURCE, "data", "frontends", "xinetd-korvix")) as f:
            service = f.read()
        service = re.sub(r"(?m)^(\s*server\s*=).*$", r"\1 " + KORVIX, service)
        service = re.sub(r"(?m)^(\s*port\s*=).*$", r"\g<1> %d" % port, service)
        service = re.sub(r"(?m)^(\s*user\s*=).*$", r"\1 " + getpass.getuser(), service)
        service = service.replace("KORVIX=/srv/bbs", "KORVIX=" + self.bbs.dir)
        conf = os.path.join(self.bbs.root, "xinetd.conf")
        with open(conf, "w") as f:
            f.write("defaults\n{\n}\n" + service)
        front = subprocess.Popen(["xinetd", "-dontfork", "-f", conf, "-pidfile", os.path.join(self.bbs.root, "xinetd.pid")],
                                 env={"PATH": os.environ.get("PATH", "/usr/bin:/bin")}, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(lambda: front.poll() is None and (front.kill(), front.wait()))
        wait_until(lambda: listening(port), what="xinetd to listen")
        caller = self.make_caller(port)
        caller.wait_for("full name:")
        pid = wait_until(lambda: next(iter(child_pids(front.pid)), None), what="the node")
        self.addCleanup(lambda: _end(pid))
        self.call_goes_on(caller, pid, lambda: (front.kill(), front.wait()))


def _end(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except OSError:
        pass


if __name__ == "__main__":
    main()
