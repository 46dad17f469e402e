# The starter system's display files: the drawing script still draws the
# files that are kept, and korvix-mksys puts every screen (and nothing else
# of data/text/) into the system's text directory.
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("KORVIX_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("KORVIX_BUILD", ".")
TEXT = os.path.join(SOURCE, "data", "text")
SCREENS = {"logo.ans", "logo.asc", "logo.avt", "welcome.ans", "welcome.asc", "goodbye.ans", "goodbye.asc"}
# Written by hand, not by the drawing script: the IRC chat's help.
HAND_MADE = {"irchelp.asc"}


def read(path):
    with open(path, "rb") as f:
        return f.read()


class StarterScreens(unittest.TestCase):
    def test_the_kept_files_are_what_the_script_draws(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, os.path.join(TEXT, "make_text.py"), out], check=True)
            self.assertEqual(set(os.listdir(out)), SCREENS)
            for name in SCREENS:
                self.assertEqual(read(os.path.join(out, name)), read(os.path.join(TEXT, name)), name)

    def test_plain_screens_are_plain(self):
        # A caller without ANSI may have a terminal that knows only ASCII:
        # printable characters, line ends and the node's Ctrl-A/Ctrl-F/Ctrl-K codes.
        for name in SCREENS:
            if name.endswith(".asc"):
                bad = {b for b in read(os.path.join(TEXT, name)) if not (32 <= b < 127 or b in (1, 6, 10, 11, 13))}
                self.assertEqual(bad, set(), name)

    def test_mksys_installs_the_screens(self):
        tool = os.path.join(BUILD, "tools", "mksys", "korvix-mksys")
        if not os.path.exists(tool):
            self.skipTest("korvix-mksys is not built")
        with tempfile.TemporaryDirectory() as tmp:
            system = os.path.join(tmp, "bbs")
            subprocess.run([tool, system, "--sysop-name", "Sam Sysop", "--sysop-password", "Swordfish",
                            "--data", os.path.join(SOURCE, "data")], check=True, stdout=subprocess.DEVNULL)
            installed = os.path.join(system, "text")
            self.assertEqual(set(os.listdir(installed)), SCREENS | HAND_MADE)
            for name in SCREENS | HAND_MADE:
                self.assertEqual(read(os.path.join(installed, name)), read(os.path.join(TEXT, name)), name)


if __name__ == "__main__":
    unittest.main()
