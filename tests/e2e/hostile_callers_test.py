"""Hostile callers over the telnet front end.  Random bytes (1 MiB each by
default, KORVIX_HOSTILE_BYTES for more) at each kind of prompt, on nodes
running side by side: the menu, a line input, the line editor, the
full-screen editor, the archive viewer's name prompt, a Zmodem upload and
the IRC chat on ngircd (a call the bytes end is followed by another that
takes the rest); every node ends with exit code 0, no sanitizer report,
the log whole, nothing written outside the system directory.  Then texts
that hold escape sequences, backquote macros, Ctrl-K and Ctrl-X codes,
"../", "\\", NUL and shell characters, in a message's sender, subject and
text, an on-line message, a file's name and description, a user's city and
handle, names typed at the file prompts and names of uploads sent with sz:
a second caller reading them sees them drawn and nothing more, no program
runs and no file appears outside the system."""
import os
import re
import shutil
import tempfile
import threading

from korvix_e2e import (E2ETestCase, IrcServer, PathWatch, count_reports, flood, log_off, main, msgbase,
                        register, sanitizer_reports, wait_until, write_records)

FLOOD_BYTES = int(os.environ.get("KORVIX_HOSTILE_BYTES", str(1 << 20)))
RAW_ENTER = b"\r\x00"


def marker_payloads(marker_dir):
    """Texts that would create a file in marker_dir if anything ran them as a
    command or used them as a path."""
    m = marker_dir
    return [
        "\x18touch %s/ctrl-x\r" % m,                       # a Ctrl-X program call
        "`touch %s/backquote`" % m, "$(touch %s/dollar)" % m, ";touch %s/semi;" % m, "|touch %s/pipe&" % m,
        "\x0b!../../../../../../etc/passwd|",              # a nested display file
        "..\\..\\..\\%s\\dos" % m.lstrip("/").replace("/", "\\"),
    ]


SCREEN_PAYLOAD = ("<A>\x1b[6n\x1b[c\x1bZ\x1b[5n"                   # reports
                  "<B>\x1b[?25l\x1b[?7l\x1b(0\x1b[4h\x1b[1;3r\x1b]0;title\x07\x1bP1$r\x1b\\"  # settings
                  "<C>\x0c`S:\x0bX\x0b[1F\x0b]068\x06N\x01"         # a clear, a hang-up, codes, a wait
                  "<D>`A14:`X60:`G1,1:<E>")


def letters(n):
    """n as letters (A, B, ... Z, BA, ...), for a caller's name."""
    out = ""
    while True:
        out = chr(ord("A") + n % 26) + out
        n //= 26
        if not n:
            return out


class HostileCallersTest(E2ETestCase):
    def setUp(self):
        self.marker = tempfile.mkdtemp(prefix="korvix-hostile-")
        self.addCleanup(shutil.rmtree, self.marker, True)

    def assert_clean(self, bbs, front, watch, count, codes=(0,)):
        """Every node of the front end ended with one of codes, the log is
        whole and nothing appeared outside the system directory."""
        exits = front.wait_exits(count)
        self.assertEqual([c for c in exits if c not in codes], [], exits)
        self.assertEqual(sanitizer_reports(front), [])
        bbs.log_lines()  # every line whole
        self.assertEqual(watch.changed(), [])
        self.assertEqual(os.listdir(self.marker), [])

    def reader(self, front):
        """Bob, a new caller at the main menu, whose screen's settings are
        taken down and whose answers to requests are counted from now on."""
        bob = front.call()
        register(bob, "Bob Reader", "secret22")
        bob.wait_for("press a key")
        bob.settings = (set(bob.screen.mode), bob.screen.charset, bob.screen.margins)
        bob.reports = count_reports(bob)
        return bob

    def assert_only_drawn(self, bob):
        """Nothing made Bob's terminal answer or change its settings."""
        self.assertEqual(bob.reports, [])
        self.assertEqual((set(bob.screen.mode), bob.screen.charset, bob.screen.margins), bob.settings)
        self.assertFalse(bob.screen.cursor.hidden)

    # ---- random bytes at each prompt kind ----

    def irc_system(self, irc_port):
        extra = ('item X\n  type 100\n  data "/SERVER=127.0.0.1:%d /CHANNEL=#demo"\n'
                 '  text "   ^X^  Test IRC"\n' % irc_port)
        return self.make_system(data_files={"menus/internet.mnu.txt": extra})

    def test_random_bytes_at_every_prompt_kind(self):
        if IrcServer.available():
            root = tempfile.mkdtemp(prefix="korvix-peers-")
            self.addCleanup(shutil.rmtree, root, True)
            irc = IrcServer(root)
            self.addCleanup(irc.stop)
            bbs = self.irc_system(irc.port)
        else:
            irc, bbs = None, self.make_system()
        shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "hostile_callers_test.py"),
                    bbs.path("files", "general", "x.txt"))
        front = bbs.telnet_front_end()
        watch = PathWatch(dirs=[os.path.dirname(bbs.dir), self.marker], skip=[bbs.dir])

        def at_menu(c):
            pass  # register() leaves the caller there

        def line_input(c):
            c.type("O")
            c.wait_for("which line?")

        def editor(full_screen):
            def go(c):
                if not full_screen:
                    c.type("S")
                    c.wait_for("Full-screen editor")
                    c.type("E")
                    c.wait_for("you will use the line editor")
                    c.send_raw(RAW_ENTER)
                    c.wait_for("Full-screen editor                 Off")
                    c.type("Q")
                    c.wait_for("press a key")
                c.type("M")
                c.wait_for("Your choice:")
                c.type("P")
                c.wait_for(re.compile(r"^To:", re.M))
                c.send_raw(b"All" + RAW_ENTER)
                c.wait_for("Subject:")
                c.send_raw(b"Noise" + RAW_ENTER)
                c.wait_for("Change the addressee or the subject")
                c.type("N")
                c.wait_for("Ctrl-Z saves" if full_screen else "an empty line ends the text.")
            return go

        def archive_view(c):
            c.type("F")
            c.wait_for("File areas")
            c.type("A")
            c.wait_for("Name of the archive to look into:")

        def irc_chat(c):
            c.type("I")
            c.wait_for("Test IRC")
            c.type("X")
            c.wait_for("*** ")

        def zmodem_receive(c):
            c.type("F")
            c.wait_for("File areas")
            c.type("U")
            c.wait_for("Your choice (Enter keeps the one you have, ? for help):")
            c.type("Z")
            c.wait_for("Press Enter to continue")
            c.send_raw(RAW_ENTER)
            c.wait_for("(S)tart, (C)hange protocol, or (Q)uit?")
            c.type("S")
            c.wait_for("Start your upload now")

        kinds = [("menu", at_menu), ("Zmodem receive", zmodem_receive), ("line input", line_input), ("line editor", editor(False)),
                 ("full-screen editor", editor(True)), ("archive view", archive_view)]
        if irc:
            kinds.append(("IRC", irc_chat))
        results, errors, calls = {}, [], []
        lock = threading.Lock()

        def run(i, label, reach):
            # Random bytes at this prompt until FLOOD_BYTES have gone; when
            # they end the call (a goodbye among them), a new caller
            # registers, goes back to the prompt and takes the rest.
            sent = got = 0
            rng_seed = 0x6b6f7276 + 1000 * i
            try:
                while sent < FLOOD_BYTES:
                    with lock:
                        c = front.raw_call()
                        calls.append(c)
                        name = "Noisy %s %s" % (chr(ord("A") + i), letters(len(calls)))
                    register(c, name, "hunter22", enter=RAW_ENTER)
                    c.wait_for("press a key")
                    reach(c)
                    s, g, up = flood(c, FLOOD_BYTES - sent, seed=rng_seed + len(calls))
                    sent, got = sent + s, got + g
                    c.hangup()
                results[label] = (sent, got)
            except Exception as e:  # reported below with its prompt kind
                errors.append("%s: %s" % (label, e))

        threads = [threading.Thread(target=run, args=(i, label, reach)) for i, (label, reach) in enumerate(kinds)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        if os.environ.get("KORVIX_HOSTILE_VERBOSE"):  # bytes sent and received per prompt kind
            print(results, len(calls), flush=True)
        self.assertEqual(errors, [])
        # Random keys may post netmail or echomail: the node then ends with
        # 3, 4 or 5 for the front end, as it should.
        self.assert_clean(bbs, front, watch, len(calls), codes=(0, 3, 4, 5))

    # ---- texts that hold codes, read by another caller ----

    def test_codes_in_texts_only_draw_on_another_callers_screen(self):
        bbs = self.make_system()
        payloads = marker_payloads(self.marker)
        hostile = SCREEN_PAYLOAD + "".join(payloads) + "\x00<F>"
        # A message from outside: sender, subject and text.
        msgbase("post", "2", "--from", "Eve\x1b[2J`S:\x0bX", "--to", "All", "--subject",
                "Hi\x1b[6n`A14:\x0bX\x18touch %s/subject\r" % self.marker,
                text=("Before\r" + hostile + "\rAfter\r").encode("cp437"), env=bbs.env())
        # A file whose name and description hold them too.
        hdr = bbs.path("filebase", "HDR", "fdb1.hdr")
        idx = bbs.path("filebase", "IDX", "fdb1.idx")
        name = "..\\`S:;$(x).z"
        write_records(hdr, "fdbhdr", [{"FileName": name, "FileSize": 3, "FileCheck": -1,
                                       "UploaderName": "Eve\x1b[6n", "DescriptionOffset": -1}], append=True)
        write_records(idx, "fdbidx", [{"FileName": name, "DescriptionOffset": -1}], append=True)
        watch = PathWatch(dirs=[os.path.dirname(bbs.dir), self.marker], skip=[bbs.dir])

        front = bbs.telnet_front_end()
        eve = front.call()
        register(eve, "Eve Hostile", "hunter22")
        eve.wait_for("press a key")
        bob = self.reader(front)

        # An on-line message from Eve, typed with the codes in it.
        eve.type("O")
        eve.wait_for("which line?")
        eve.type("2\r")
        eve.wait_for("an empty line ends the text.")
        eve.send_raw(("<O>" + SCREEN_PAYLOAD + payloads[0] + payloads[1] + "<P>\r\r").encode("cp437"))
        eve.wait_for("Your choice:")
        eve.type("S")
        eve.wait_for("Your message has been sent.")
        eve.enter()
        bob.wait_for("<P>")
        self.assertIn("<O><A>", bob.text())
        bob.enter()
        bob.wait_for("press a key")

        # Bob reads the message in the local area.
        bob.type("M")
        bob.wait_for("Your choice:")
        bob.type("A")
        bob.wait_for("Area number")
        bob.type("2\r")
        bob.wait_for("Message area: Local messages (JAM)")
        bob.type("R")
        bob.wait_for("(Q)uit.")
        bob.type("F")
        bob.wait_for("Start at which message")
        bob.type("1\r")
        bob.wait_for("Pause after each message")
        bob.type("Y")
        bob.wait_for("After")
        screen = bob.text()
        for mark in ("Before", "<A>", "<B>", "<C>", "<D>", "`A14:`X60:`G1,1:<E>", "<F>"):
            self.assertIn(mark, screen)
        self.assertNotIn("root:", screen)
        bob.wait_for("(Q)uit:")
        bob.type("Q")
        bob.wait_for("Your choice:")
        bob.type("Q")
        bob.wait_for("press a key")

        # The file listing.
        bob.type("F")
        bob.wait_for("File areas")
        bob.type("L")
        bob.wait_for("(E)dit the tagged files, or Enter to go on")
        self.assertIn(name[:8], bob.text())
        bob.enter()
        bob.wait_for("Your choice:")
        bob.type("Q")
        bob.wait_for("press a key")

        self.assert_only_drawn(bob)
        log_off(bob)
        log_off(eve)
        self.assert_clean(bbs, front, watch, 2)

    # ---- names that aim outside the system, values that hold commands ----

    def test_names_aimed_outside_and_values_with_commands(self):
        bbs = self.make_system()
        watch = PathWatch(dirs=[os.path.dirname(bbs.dir), self.marker], skip=[bbs.dir])
        front = bbs.telnet_front_end()
        eve = front.call()
        # Her city and handle hold shell characters, a macro and a path.
        city = ";touch %s/city;`A14:..\\..\\$(id)" % self.marker
        register(eve, "Eve Shell", "hunter22", city=city, handle="`touch %s/h`" % self.marker)
        eve.wait_for("press a key")
        eve.type("F")
        eve.wait_for("File areas")
        names = ["../../../../../../../etc/passwd", "..\\..\\config.ra", "/etc/passwd", "../../korvix.log",
                 "../*", "$(touch %s/n)" % self.marker, "x;touch %s/n;" % self.marker, "`S:..`touch %s/n`" % self.marker]
        prompts = [("V", "Which file would you like to view?"), ("A", "Name of the archive to look into:"),
                   ("D", "File name or mask to list")]
        for key, prompt in prompts:
            for name in names:
                with self.subTest(key=key, name=name):
                    mark = len(eve.transcript)
                    eve.type(key)
                    eve.wait_for(prompt)
                    eve.type(name + "\r")
                    while True:
                        eve.settle(0.3)
                        if "Your choice:" in eve.row(eve.cursor()[0]):
                            break
                        eve.enter()
                    seen = bytes(eve.transcript[mark:])
                    self.assertNotIn(b"root:", seen)
                    self.assertNotIn(b"Sysop Test", seen)       # config.ra, korvix.log
                    self.assertNotIn(b"KO01", seen)
        eve.type("Q")
        eve.wait_for("press a key")
        # The demo door is given her name and city through door.sys.
        eve.type("D")
        eve.wait_for("Hello, the demo door")
        eve.type("H")
        eve.wait_for("Hello")
        eve.type("Q")
        eve.wait_for("Your choice:")
        eve.type("Q")
        eve.wait_for("press a key")

        bob = front.call()
        register(bob, "Bob Reader", "secret22")
        bob.wait_for("press a key")
        bob.type("W")
        bob.wait_for("Press Enter")
        self.assertIn("Eve Shell", bob.text())
        bob.enter()
        bob.wait_for("press a key")
        log_off(bob)
        log_off(eve)
        self.assert_clean(bbs, front, watch, 2)
        _, user = bbs.user("Eve Shell")
        self.assertEqual(user["Location"].lower(), city[:len(user["Location"])].lower())  # kept as typed


    # ---- uploads: names and descriptions ----

    def test_uploads_named_and_described_with_codes(self):
        bbs = self.make_system()
        watch = PathWatch(dirs=[os.path.dirname(bbs.dir), self.marker], skip=[bbs.dir])
        files_before = PathWatch(dirs=[bbs.path("files")])
        far = tempfile.mkdtemp(prefix="korvix-far-")
        self.addCleanup(shutil.rmtree, far, True)
        os.mkdir(os.path.join(far, "sub"))
        # sz -f sends each name as given: a path with ".." arrives as its
        # last part, shell characters as they are, a name with a colon (a
        # drive) is refused.
        shell = "$(touch %s)x.txt" % os.path.basename(self.marker)
        sent = ["sub/../up.txt", shell, "`S:;a|b&c.txt"]
        stored = sorted(["up.txt", shell])
        for n in sent:
            with open(os.path.join(far, n), "wb") as f:
                f.write(b"upload " + n.encode() + b"\r\n")
        front = bbs.telnet_front_end()
        eve = front.call(telnet_args=("-8", "-E"))
        register(eve, "Eve Uploader", "hunter22")
        eve.wait_for("press a key")
        eve.type("F")
        eve.wait_for("File areas")
        eve.type("U")
        eve.wait_for("Your choice (Enter keeps the one you have, ? for help):")
        eve.type("Z")
        eve.wait_for("Press Enter to continue")
        eve.enter()
        eve.wait_for("(S)tart, (C)hange protocol, or (Q)uit?")
        eve.type("S")
        eve.wait_for("Start your upload now")
        self.assertEqual(eve.hand_terminal_to(["sz", "-f"] + sent, cwd=far), 0)
        eve.wait_for("Please describe each of your uploads.")
        eve.enter()
        described = 0
        while True:
            wait_until(lambda: eve.pump(0.05) is not None and (
                eve.transcript.count(b"Description of") > described or re.search(rb"files? received\.", eve.transcript)),
                what="the next description prompt")
            if eve.transcript.count(b"Description of") == described:
                break
            eve.send_raw(("<%d>\x1b[6n`S:\x0bX\x18touch %s/d\r" % (described, self.marker)).encode())
            described += 1
        self.assertEqual(described, len(stored), eve.dump())
        # The refused one is named to the caller, and in the log.
        shown = re.sub(rb"\x1b\[[0-9;]*[A-Za-z]", b"", bytes(eve.transcript))
        self.assertIn(b"`S:;a|b&c.txt: This file name is not accepted here.", shown)
        self.assertIn("Upload refused [`S:;a|b&c.txt]: the name is not accepted", bbs.log_text())
        eve.enter()
        eve.wait_for("Your choice:")
        uploads = sorted(os.listdir(bbs.path("files", "uploads")))
        self.assertEqual(uploads, stored)
        self.assertEqual([p for p in files_before.changed() if not p.startswith("+" + bbs.path("files", "uploads"))], [])

        # Bob searches the descriptions and sees them drawn, nothing more.
        bob = self.reader(front)
        bob.type("F")
        bob.wait_for("File areas")
        bob.type("K")
        bob.wait_for(re.compile("keyword", re.I))
        bob.type("touch\r")
        bob.wait_for("<0>")
        self.assertIn("`S:", bob.text())
        self.assert_only_drawn(bob)
        bob.hangup()
        eve.hangup()
        self.assert_clean(bbs, front, watch, 2)

if __name__ == "__main__":
    main()
