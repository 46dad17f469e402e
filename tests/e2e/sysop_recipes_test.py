"""The README's sysop recipes ("Running the system: areas, doors,
protocols, menu items, the log"), followed on a new starter system with the
commands as the README writes them, then shown to work by a telnet caller
and the sysop at a local call.

The commands are taken from the README itself: every code line of the
section is a command (a here-document with its lines is one), a line
starting with "#" tells the sysop what to change by hand, and the test does
that change as the line says.  The system lies in bbs/ of a scratch
directory that stands for the checkout (a copy of data/ beside it), so the
commands run there unchanged but for the build's directory (build/release/
is this build) and korvix-mksys's sources (given as this data/, which a
checkout's build takes by itself).
"""
import os
import re
import shutil
import subprocess

from korvix_e2e import (BUILD, KORVIX, SOURCE, CallerKeys, E2ETestCase, logon, log_off, main, read_records,
                        register)

SECTION = "## Running the system: areas, doors, protocols, menu items, the log"
NAME, PASSWORD = "Rita Recipe", "recipes1"

# A door of the test's own: the caller's line is the descriptor *W gives,
# the caller's name line 10 of door.sys.
GAME_DOOR = r"""#!/bin/sh
name=$(sed -n '10p' door.sys | tr -d '\r')
printf '\r\nGame for %s: press a key.\r\n' "$name" >&"$1"
dd bs=1 count=1 <&"$1" >/dev/null 2>&1
printf 'Game over.\r\n' >&"$1"
exit 5
"""

# A new menu of the test's own, reached from the doors menu.
GAMES_MENU = """menu
  prompt "`A14:Games choice: "
item auto  type 0  text "`A11:More games"
item P  type 7  data "sh \\x22$KORVIX/doors/game.sh\\x22 *W"  text "   ^P^  Play again"
item Q  type 3  text "   ^Q^  Back to the doors"
"""


def readme_section():
    with open(os.path.join(SOURCE, "README.md")) as f:
        text = f.read()
    start = text.index(SECTION)
    return text[start:text.index("\n## ", start + 1)]


def readme_commands():
    """The section's code lines, their indentation taken off: commands (a
    here-document and its lines as one) and the "#" lines for the sysop."""
    out, heredoc = [], None
    for line in readme_section().split("\n"):
        m = re.match(r"^ {4,}(\S.*)$", line)
        if heredoc is not None:
            code = line[heredoc[1]:] if line.strip() else ""
            heredoc[0].append(code)
            if code == "EOF":
                out.append("\n".join(heredoc[0]))
                heredoc = None
            continue
        if not m:
            continue
        out.append(m.group(1))
        if "<<'EOF'" in m.group(1):
            heredoc = ([out.pop()], len(line) - len(line.lstrip()))
    return out


class SysopRecipesTest(E2ETestCase):

    def setUp(self):
        self.bbs = self.make_system()
        self.root = self.bbs.root
        shutil.copytree(os.path.join(SOURCE, "data"), os.path.join(self.root, "data"))
        self.home = os.path.join(self.root, "home")
        self.far = os.path.join(self.root, "far")
        for d in (self.home, self.far):
            os.mkdir(d)
        self.commands = readme_commands()

    # -- the README's commands --

    def command(self, start):
        """The one README command that starts with start."""
        found = [c for c in self.commands if c.startswith(start)]
        self.assertEqual(len(found), 1, "README commands starting %r: %r" % (start, found))
        return found[0]

    def run_recipe(self, start):
        """Runs the README command starting with start in the checkout's
        place, after the section's export line; gives its output."""
        return self.run_command(self.command(start))

    def run_command(self, cmd):
        cmd = cmd.replace("$PWD/build/release/", BUILD + "/").replace("build/release/", BUILD + "/")
        if "korvix-mksys" in cmd:
            cmd += " --data data"
        script = self.command("export PATH=").replace("$PWD/build/release/", BUILD + "/") + "\n" + cmd + "\n"
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home, "LANG": "C.UTF-8"}
        p = subprocess.run(["bash", "-e", "-c", script], cwd=self.root, env=env, capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, "%s\n%s%s" % (cmd, p.stdout, p.stderr))
        return p.stdout

    def edit_as_noted(self, listing, dump):
        """Does what the "#" lines after the dump command say: copy block
        [a] to the end as [b] (or, without a copy, change [0]) and set the
        fields named.  Gives the fields set."""
        at = self.commands.index(self.command(dump))
        note = ""
        for c in self.commands[at + 1:]:
            if not c.startswith("#"):
                break
            note += " " + c.lstrip("# ")
        copy = re.search(r"copy (?:a block such as |the block )\[(\d+)\] to the end as \[(\d+)\];", note)
        fields = dict(re.findall(r"(\w+)=(\"[^\"]*\"|\d+)", note.split(" set ", 1)[1]))
        self.assertTrue(fields, note)
        self.edit_listing(listing, copy and (int(copy.group(1)), int(copy.group(2))), fields)
        return fields

    def edit_listing(self, listing, copy, fields):
        """Copies block [a] of a listing to its end as [b] (copy = (a, b); or
        changes [0]) and sets fields there, each a line "name=value"."""
        path = os.path.join(self.root, listing)
        with open(path) as f:
            blocks = re.split(r"(?m)^(?=\[\d+\]$)", f.read())
        at = 1
        if copy:
            self.assertEqual(len(blocks) - 1, copy[1], "the new block is the last")
            blocks.append("[%d]\n" % copy[1] + blocks[copy[0] + 1].split("\n", 1)[1])
            at = len(blocks) - 1
        for name, value in fields.items():
            blocks[at], n = re.subn(r"(?m)^%s=.*$" % re.escape(name), lambda _: "%s=%s" % (name, value), blocks[at])
            self.assertEqual(n, 1, name)
        with open(path, "w") as f:
            f.write("".join(blocks))

    # -- the sysop at a local call --

    def local_upload(self, area, there, mask, description):
        """A local call (korvix -L, as run.sh starts it): F, C and the area,
        U, a file of the area's directory (skipped), the path and mask,
        Enter, the description."""
        window = self.make_tmux(self.bbs, cols=100, rows=35)
        env = self.bbs.env(TERM="xterm-256color")
        del env["KORVIX_HEADLESS"]
        window.start([KORVIX, "-L"], env, self.bbs.dir)
        window.wait_for("Password:")
        window.type(self.bbs.sysop_password)
        window.send_keys("Enter")
        window.wait_for("Press Enter to continue")
        window.send_keys("Enter")
        window.wait_for("There is no new mail for you")
        window.send_keys("Enter")
        window.wait_for("main menu")
        window.type("F")
        window.wait_for("List the area's files")
        window.type("C")
        window.wait_for("Area number")
        window.type(str(area))
        window.send_keys("Enter")
        window.wait_for("Your choice:")
        window.type("U")
        window.wait_for("File name or mask:")
        window.type(there)
        window.send_keys("Enter")
        window.wait_for("%s: is here already; skipped." % os.path.basename(there))
        window.type(mask)
        window.send_keys("Enter")
        window.wait_for("Copied: ")
        window.send_keys("Enter")
        window.wait_for("Please describe each of your uploads.")
        window.send_keys("Enter")
        window.wait_for("Description of")
        window.type(description)
        window.send_keys("Enter")
        window.wait_for("1 file received.")
        window.send_keys("Enter")
        window.wait_for("Your choice:")
        window.type("Q")
        window.wait_for("main menu")
        window.type("G")
        code, _ = window.wait_exit()
        self.assertEqual(code, 0)

    def catalogue(self, area):
        hdrs = read_records(self.bbs.path("filebase", "HDR", "fdb%d.hdr" % area), "fdbhdr")
        return [(h["FileName"], h["UploaderName"]) for h in hdrs]

    def test_every_recipe_on_a_new_system(self):
        bbs = self.bbs
        # A message area.
        self.run_recipe("korvix-recdump messages bbs/messages.ra > m.txt")
        chat = self.edit_as_noted("m.txt", "korvix-recdump messages ")
        # A Hudson one beside it: the block of area 1, a board of the base.
        hudson = {"AreaNum": "8", "AreaName": '"Chat (Hudson)"'}
        self.edit_listing("m.txt", (0, 7), hudson)
        self.run_recipe("korvix-recdump --load messages m.txt bbs/messages.ra")
        self.run_recipe("rm bbs/messages.rdx")
        self.assertEqual(self.run_recipe_line("korvix-msgbase list 7"), "")

        # A file area, a file copied into its directory.
        self.run_recipe("korvix-recdump files bbs/files.ra > f.txt")
        new = self.edit_as_noted("f.txt", "korvix-recdump files ")
        self.run_recipe("korvix-recdump --load files f.txt bbs/files.ra")
        self.run_recipe("mkdir bbs/files/")
        copied = re.match(r"cp ~/(\S+) bbs/files/(\w+)/$", self.command("cp ~/")).groups()
        with open(os.path.join(self.home, copied[0]), "w") as f:
            f.write("Copied in by the sysop.\r\n")
        self.run_recipe("cp ~/")
        farea = int(new["AreaNum"])

        # A door and a new menu reached from the doors menu.
        with open(bbs.path("doors", "game.sh"), "w") as f:
            f.write(GAME_DOOR)
        door_item = self.command("item B ")
        with open(os.path.join(self.root, "data", "menus", "games.mnu.txt"), "w") as f:
            f.write(GAMES_MENU)
        with open(os.path.join(self.root, "data", "menus", "doors.mnu.txt"), "a") as f:
            f.write(door_item + "\n" + self.command("item M ") + "\n")
        self.run_recipe("build/release/tools/mksys/korvix-mksys bbs --update")

        # An outside protocol: lrzsz's programs through the README's script.
        self.run_recipe("cat > bbs/lrzsz.sh")
        self.run_recipe("cat > p.txt")
        self.run_recipe("korvix-recdump --load protocol p.txt bbs/protocol.ra")
        self.assertEqual([p["ProtocolName"] for p in bbs.records("protocol", "protocol.ra")], ["Zmodem (lrzsz)"])

        # The sysop enters a file into the new area's catalogue.
        incoming = os.path.join(self.root, "incoming")
        os.mkdir(incoming)
        with open(os.path.join(incoming, "notes.txt"), "w") as f:
            f.write("Notes on the new area.\r\n" * 50)
        self.local_upload(farea, os.path.join(self.home, copied[0]), incoming + "/*.txt", "Sysop notes about recipes")
        self.assertEqual(self.catalogue(farea), [("notes.txt", bbs.sysop_name)])

        # The caller on line 3, the sysop's local call on 1.
        front = bbs.telnet_front_end("-N3")
        caller = front.call(telnet_args=("-8", "-E"))
        register(caller, NAME, PASSWORD)
        caller.wait_for("main menu")
        ui = Steps(caller)

        # The message areas: chosen, posted in, read back.
        ui.step("M", "Read messages")
        for fields in (chat, hudson):
            name = fields["AreaName"].strip('"')
            ui.step("A", "Area number")
            ui.step("%s\r" % fields["AreaNum"], "Message area: " + name)
            ui.step("P", "To:")
            ui.step("All\r", "Subject:")
            ui.step("Recipe post\r", "Change the addressee or the subject")
            ui.step("N", "Ctrl-Z saves")
            ui.step("Posted in %s.\r\x1a" % name, "Saving the message", "Your choice:")
            ui.step("R", "(F)orward")
            ui.step("F", "Start at which message")
            ui.step("1\r", "Pause after each message")
            ui.step("Y", "Posted in %s." % name, "(Q)uit:")
            ui.step("Q", "Your choice:")
        ui.step("Q", "main menu")

        # The file area: its directory, its catalogue, a download and an
        # upload through the outside protocol.
        ui.step("F", "List the area's files")
        ui.step("C", "File areas:", new["AreaName"].strip('"'), "Area number")
        ui.step("%d\r" % farea, "Your choice:")
        ui.step("D", "File name or mask to list")
        ui.step("\r", copied[0], "2 files", "Press Enter")
        ui.step("\r", "Your choice:")
        ui.step("F", "File name or mask to search for")
        ui.step("note*\r", "notes.txt", "Enter to go on")
        ui.step("\r", "Your choice:")
        ui.step("K", "Keyword to search for")
        ui.step("recipes\r", "notes.txt", "Enter to go on")
        ui.step("\r", "Your choice:")
        ui.step("N", "new since your last call")
        ui.step("N", "List the files new since (DD-MM-YY)")
        # Four starter files come first: the page may fill before the end.
        ui.step("01-01-20\r", "notes.txt", re.compile(r"Enter to go on|\(N\)onstop"))
        if "Enter to go on" not in ui.screen():
            ui.step("N", "Enter to go on")
        ui.step("\r", "Your choice:")
        ui.step("L", "notes.txt", "Sysop notes about recipes", "(T)ag")
        ui.step("T", "numbers or names to tag:")
        ui.step("1\r", "(E)dit the tagged files, or Enter to go on")
        ui.step("\r", "Your choice:")
        ui.step("G", "or Enter to go on:")
        ui.step("\r", "Zmodem (lrzsz)", "Your choice (Enter keeps the one you have")
        ui.step("L", "Press Enter to continue")
        ui.step("\r", "(S)tart")
        ui.type("S")
        self.assertEqual(caller.hand_terminal_to(["rz"], cwd=self.far, after=b"aborts)."), 0)
        caller.wait_for("1 file sent.")  # on the screen: it may come before the step's mark
        with open(os.path.join(self.far, "notes.txt"), "rb") as f, open(os.path.join(incoming, "notes.txt"),
                                                                        "rb") as g:
            self.assertEqual(f.read(), g.read())
        ui.step("\r", "Your choice:")
        with open(os.path.join(self.far, "mine.bin"), "wb") as f:
            f.write(os.urandom(5000) + b"\xff" * 300)
        ui.step("U", "(S)tart, (C)hange protocol, or (Q)uit?")
        ui.type("S")
        caller.wait_for("Start your upload now")
        self.assertEqual(caller.hand_terminal_to(["sz", "mine.bin"], cwd=self.far, after=b"aborts)."), 0)
        caller.wait_for("Please describe each of your uploads.")
        ui.step("\r", "Description of")
        ui.step("Came up through lrzsz\r", "1 file received.")
        ui.step("\r", "Your choice:")
        with open(os.path.join(self.far, "mine.bin"), "rb") as f, open(bbs.path("files", "new", "MINE.BIN"),
                                                                       "rb") as g:
            self.assertEqual(f.read(), g.read())
        self.assertEqual(self.catalogue(farea), [("notes.txt", bbs.sysop_name), ("MINE.BIN", NAME)])
        ui.step("Q", "main menu")

        # The door and the new menu.
        ui.step("D", "A game", "More games", "Your choice:")
        ui.step("B", "Game for %s: press a key." % NAME)
        ui.step("x", "Game over.", "Your choice:")
        ui.step("M", "More games", "Games choice:")
        ui.step("P", "Game for %s: press a key." % NAME)
        ui.step("x", "Game over.", "Games choice:")
        ui.step("Q", "A game", "Your choice:")
        ui.step("Q", "main menu")
        log_off(caller)
        self.assertEqual(front.wait_exits(1), [0])

        for fields in (chat, hudson):
            self.assertRegex(self.run_command("korvix-msgbase list " + fields["AreaNum"]),
                             r"^\s+\d+\s.*%s\s+-> All\s+Recipe post\n$" % NAME)  # one message each

        self.check_log(bbs)
        self.check_short_log_style(bbs, front)

    def check_short_log_style(self, bbs, front):
        """LogStyle set as the README says: the next call's lines hold the
        time only, after a "----------" line with the day and the line."""
        self.run_recipe("korvix-recdump config bbs/config.ra > c.txt")
        self.assertEqual(self.edit_as_noted("c.txt", "korvix-recdump config "), {"LogStyle": "1"})
        self.run_recipe("korvix-recdump --load config c.txt bbs/config.ra")
        before = len(bbs.log_text())
        caller = front.call()
        logon(caller, NAME, PASSWORD)
        log_off(caller)
        self.assertEqual(front.wait_exits(2), [0, 0])
        lines = bbs.log_text()[before:].split("\r\n")
        self.assertEqual(lines[0], "")
        self.assertRegex(lines[1], r"^---------- {2}\w{3} \d\d \w{3} \d\d, Korvix/GUI v\S+ line #3$")
        self.assertRegex(lines[2], r"^> \d\d:\d\d:\d\d  %s on-line at 65529 BPS$" % NAME)
        self.assertEqual(lines[-1], "")
        for line in lines[2:-1]:
            self.assertRegex(line, r"^[>!] \d\d:\d\d:\d\d  \S")

    def check_log(self, bbs):
        """The README's reading of the log holds for the lines this call
        left: the shape of its example, the marks, KO03, the two greps."""
        example = re.search(r"`(> \d\d-\w{3} \d\d:\d\d:\d\d KO01 .*)`", readme_section()).group(1)
        self.assertRegex(example, r" on-line at 65529 BPS$")
        lines = bbs.log_lines()   # every line whole
        raw = bbs.log_text().split("\r\n")
        self.assertEqual({l[:1] for l in raw if l}, {">", "!"})
        online = [l for l in lines if l.text == "%s on-line at 65529 BPS" % NAME]
        self.assertEqual([l.node for l in online], [3])
        self.assertEqual({l.node for l in lines}, {1, 3})
        grep_node = self.run_recipe_line("grep KO03 bbs/korvix.log").splitlines()
        self.assertEqual(grep_node, [l for l in raw if re.match(r". \S+ \S+ KO03 ", l)])
        self.assertRegex(grep_node[0], r"^> \d\d-\w{3} \d\d:\d\d:\d\d KO03 %s on-line at 65529 BPS$" % NAME)
        # What a quiet day leaves marked "!" is what the README names.
        paragraph = re.sub(r"\s+", " ", readme_section()[readme_section().index("- The log, "):])
        normal = set(re.findall(r'"([A-Z][a-z][^"]*)"', paragraph.split('"!" what the sysop')[1].split(";")[1]))
        bad = self.run_recipe_line("grep '^!' bbs/korvix.log").splitlines()
        self.assertEqual({l.split(" ", 4)[4] for l in bad}, normal)
        self.assertEqual([l.split(" ", 4)[3:] for l in bad if l.endswith("User off-line")],
                         [["KO01", "User off-line"], ["KO03", "User off-line"]])
        for want in ("Upload [Local]", "Upload [Zmodem (lrzsz)]", "Download [Zmodem (lrzsz)]: NOTES.TXT",
                     "Returned from OS shell, errorlevel 5"):
            self.assertTrue([l for l in lines if l.text.startswith(want)], want)
        # An empty line before each call's first line.
        starts = [i for i, l in enumerate(raw) if l.endswith("on-line at 65529 BPS") or l.endswith(" at 0 BPS")]
        self.assertTrue(starts and all(raw[i - 1] == "" for i in starts), raw)

    def run_recipe_line(self, text):
        """A command the README gives in its text, run as the others."""
        self.assertIn("`%s`" % text, re.sub(r"\n +", " ", readme_section()))
        return self.run_command(text)


class Steps(CallerKeys):
    """A caller's keys and what the screen then shows, in one step."""

    def step(self, keys, *expect):
        self.mark()
        self.type(keys)
        for what in expect:
            self.wait_for(what)


if __name__ == "__main__":
    main()
