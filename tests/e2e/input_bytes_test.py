"""What a caller's terminal sends besides the keys: Enter as CR LF or CR NUL,
backspace as BS or DEL, telnet offers of window size and terminal type in
the middle of a line.  A new caller registers through each of them; the
fields of the new user record hold exactly what was meant.  The byte after
an Enter's CR is never a key of the next question (the tag editor's)."""
import re
import time

from korvix_e2e import (SYSOP_NAME, SYSOP_PASSWORD, E2ETestCase, answer_newuser, logon, mail_check, main, name_key,
                        register, welcome)

IAC, SB, SE, WILL = b"\xff", b"\xfa", b"\xf0", b"\xfb"
NAWS, TTYPE = b"\x1f", b"\x18"
WINDOW_SIZE = IAC + WILL + NAWS + IAC + SB + NAWS + b"\x00\x50\x00\x19" + IAC + SE
TERMINAL_TYPE = IAC + WILL + TTYPE + IAC + SB + TTYPE + b"\x00ANSI" + IAC + SE


def printable(rec):
    """The string fields of a record that hold anything but printable text."""
    return {k: v for k, v in rec.items() if isinstance(v, str) and any(ord(c) < 32 or c in "\x7f\xa0" for c in v)}


class InputBytesTest(E2ETestCase):
    def test_enter_backspace_and_offers_never_land_in_a_field(self):
        cases = [
            # name, caller kind, what Enter sends, name typed, city typed, handle typed, stored handle
            ("telnet client, Enter as CR LF, DEL", "crlf", "\r", "Jane Caller", "Springfielx\x7fd", "JC", "Jc"),
            ("telnet client, Enter as CR NUL, BS", "crnul", "\r", "Jim Caller", "Springfiel\bld", "Jimbo", "Jimbo"),
            ("plain socket, CR NUL, offers inside fields", "raw", b"\r\x00",
             (b"Joe " + WINDOW_SIZE + b"Raw"), (b"Spring" + TERMINAL_TYPE + b"field"), b"J" + WINDOW_SIZE + b"R",
             "Jr"),
            ("plain socket, bare CR, BS and DEL", "raw", b"\r", b"Jo Bare", b"Springx\x08fielz\x7fd", b"", "Jo Bare"),
        ]
        for label, kind, enter, name, city, handle, stored_handle in cases:
            with self.subTest(label):
                bbs = self.make_system()
                front = bbs.telnet_front_end()
                caller = front.raw_call() if kind == "raw" else front.call()
                if kind == "crlf":
                    caller.wait_for("full name:")
                    caller.telnet_command("toggle crlf")
                register(caller, name, "hunter22", city=city, handle=handle, enter=enter)
                caller.wait_for("main menu")
                caller.hangup()
                self.assertEqual(front.wait_exits(1), [0])

                plain_name = name if isinstance(name, str) else name.replace(WINDOW_SIZE, b"").decode()
                recno, user = bbs.user(plain_name)
                self.assertEqual(recno, 1)
                self.assertEqual(user["Location"], "Springfield")
                self.assertEqual(user["Handle"], stored_handle)
                self.assertEqual(user["ScreenLength"], 24)
                self.assertEqual(user["PasswordCrc"], name_key("hunter22"))
                self.assertEqual(printable(user), {})
                idx = bbs.records("usersidx")[recno]
                self.assertEqual(idx["NameCrc"], name_key(plain_name))
                self.assertEqual(idx["HandleCrc"], name_key(stored_handle))

    def test_the_byte_after_enter_answers_no_question(self):
        # The tag editor reads a name, then single keys: "Tag this file?",
        # "Look for more files of that name?".  Enter as each kind of
        # terminal sends it: `telnet -8 -E` (CR NUL), the client told to
        # send CR LF (-E takes its escape key away, so without -E), and a
        # plain socket's bare CR and CR NUL.
        cases = [("telnet -8 -E, CR NUL", "crnul", "\r"), ("telnet -8, CR LF", "crlf", "\r"),
                 ("plain socket, CR NUL", "raw", b"\r\x00"), ("plain socket, bare CR", "raw", b"\r")]
        bbs = self.make_system()
        front = bbs.telnet_front_end()
        for label, kind, enter in cases:
            with self.subTest(label):
                args = ("-8", "-E") if kind == "crnul" else ("-8",)
                caller = front.raw_call() if kind == "raw" else front.call(telnet_args=args)
                if kind == "crlf":
                    caller.wait_for("full name:")
                    caller.telnet_command("toggle crlf")
                logon(caller, SYSOP_NAME, SYSOP_PASSWORD, enter=enter)
                caller.wait_for("main menu")
                mark = [0]

                def step(keys, *expect):
                    mark[0] = len(caller.transcript)
                    for k in keys:
                        caller.send_raw(k) if isinstance(k, bytes) else caller.type(k)
                    for what in expect:
                        end = time.monotonic() + caller.timeout
                        while not re.search(what, bytes(caller.transcript[mark[0]:])):
                            self.assertLess(time.monotonic(), end, "%r not sent:\n%s" % (what, caller.dump()))
                            caller.pump(0.05)
                    return bytes(caller.transcript[mark[0]:])

                step(["F"], rb"Your choice:")
                step(["E"], rb"File name or mask:")
                step(["rules.txt", enter], rb"Tag this file\?")
                said = step(["Y"], rb"Look for more files of that name")
                self.assertNotIn(b"have been tagged", said)
                said = step(["N"], rb"1 files have been tagged", rb"Press Enter")
                self.assertEqual(said.count(b"Tag this file?"), 0, said)
                step([enter], rb"Your tagged files:", rb"rules\.txt", rb"Enter to go on")
                step(["C"], rb"Clear the whole tag list")
                step(["Y"], rb"The tag list is empty\.")
                step([enter], rb"Your choice:")
                caller.type("Q")
                caller.wait_for("main menu")
                caller.type("G")
                caller.wait_closed() if kind != "raw" else caller.hangup()
        front.wait_exits(len(cases))

    def test_a_line_typed_ahead_in_one_burst_arrives_whole(self):
        # A pasted password, or a fast typist: every key of the line is
        # waiting before the node has echoed the first.  P and S among them
        # are the caller's text, not the pause and stop keys of the output.
        bbs = self.make_system()
        front = bbs.telnet_front_end()
        caller = front.call()
        for prompt, keys in [("full name:", "Pat Sparks\r"), ("Language:", "1\r"), ("spelled correctly", "Y"),
                             ("ANSI colour", "Y"), ("Lines on your screen", "\r"),
                             ("city and country", "Sun Prairie, Wisconsin\r"), ("Choose a handle", "\r"),
                             ("New password", "SpringParkPass9\r"), ("password once more", "SpringParkPass9\r")]:
            caller.wait_for(prompt)
            caller.type(keys)
        caller.wait_for("everything correct")
        caller.type("Y")
        answer_newuser(caller, "Saw it in a Sunday paper", "", "")
        welcome(caller)
        mail_check(caller)
        caller.wait_for("main menu")
        caller.hangup()
        front.wait_exits(1)
        _, user = bbs.user("Pat Sparks")
        self.assertEqual(user["Location"], "Sun Prairie, Wisconsin")
        self.assertEqual(user["PasswordCrc"], name_key("SpringParkPass9"))


if __name__ == "__main__":
    main()
