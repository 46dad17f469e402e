"""The sysop's window, in tmux, while a telnet caller is on: the status lines
show the caller; closing the window asks first; Hangup, or closing after a
yes, ends the call the normal way; the terminal is restored afterwards."""
from korvix_e2e import E2ETestCase, main, logon


class SysopWindowTest(E2ETestCase):
    def test_the_window_shows_the_caller_and_ends_the_call(self):
        bbs = self.make_system()
        front = bbs.telnet_front_end()
        front.register_user("Jane Caller", "hunter22", city="Springfield")

        for label, keys in [("Hangup", ["M-h"]), ("Close, then yes", ["M-x", "y"])]:
            with self.subTest(label):
                _, before = bbs.user("Jane Caller")
                # One connection, taken over by a node in the window's
                # terminal.
                window, caller = self.make_window_call(bbs)
                logon(caller, "Jane Caller", "hunter22")
                caller.wait_for("press a key")
                window.wait_for("Jane Caller of Springfield at telnet")
                screen = window.capture()
                self.assertIn("(Node 1)", screen)
                self.assertIn("Security: 10", screen)
                self.assertIn("main menu", screen)  # the caller's screen, snooped

                # Closing asks first; no keeps the call.
                window.send_keys("M-x")
                window.wait_for("Are you sure you want to terminate?")
                window.send_keys("n")
                window.wait_gone("Are you sure")
                caller.type("V")
                caller.wait_for("Korvix/GUI version")
                caller.enter()
                caller.wait_for("press a key")
                self.assertFalse(window.ended())

                window.send_keys(*keys[:1])
                if len(keys) > 1:
                    window.wait_for("Are you sure you want to terminate?")
                    window.send_keys(*keys[1:])
                code, stty = window.wait_exit()
                self.assertEqual(code, 0)
                caller.wait_closed()
                # The terminal is as it was: canonical input and echo.
                self.assertRegex(stty, r"(^|\s)icanon(\s|$)")
                self.assertRegex(stty, r"(^|\s)echo(\s|$)")

                _, after = bbs.user("Jane Caller")
                self.assertEqual(after["NoCalls"], before["NoCalls"] + 1)
                self.assertEqual([u["Name"] for u in bbs.records("useron")], [""])
                self.assertEqual(bbs.log_lines()[-1].text, "User off-line")


if __name__ == "__main__":
    main()
