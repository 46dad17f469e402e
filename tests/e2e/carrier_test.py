"""A caller who drops the line: at a menu, in the middle of a line of input,
while the password is being typed, and with a connection reset instead of a
close.  The node notices within seconds, ends with its normal exit code,
writes the user record of a caller who was logged on and clears its line in
useron.bbs."""
import os
import time

from korvix_e2e import E2ETestCase, main, logon


class CarrierTest(E2ETestCase):
    def test_lost_carrier_ends_the_call_and_settles_the_records(self):
        bbs = self.make_system()
        front = bbs.telnet_front_end()
        front.register_user("Jane Caller", "hunter22", city="Springfield")

        def at_menu(caller):
            logon(caller, "Jane Caller", "hunter22")
            caller.wait_for("press a key")

        def in_line_input(caller):
            at_menu(caller)
            caller.type("SO")
            caller.wait_for("city and country")
            caller.type("Shelby")
            caller.wait_for("city and country: Shelby")

        def typing_the_password(caller):
            caller.wait_for("full name:")
            caller.type("Jane Caller\r")
            caller.wait_for("Password:")
            caller.type("hunt")
            caller.wait_for("Password: ****")

        cases = [
            # name, how far the call got, plain socket (reset) or telnet client, logged on
            ("at a menu", at_menu, False, True),
            ("in the middle of line input", in_line_input, False, True),
            ("reset at a menu", at_menu, True, True),
            ("typing the password", typing_the_password, False, False),
        ]
        calls = 1
        for label, reach, reset, logged_on in cases:
            with self.subTest(label):
                _, before = bbs.user("Jane Caller")
                caller = front.raw_call() if reset else front.call()
                reach(caller)
                if logged_on:
                    self.assertEqual(bbs.records("useron")[0]["Name"], "Jane Caller")
                dropped = time.monotonic()
                if reset:
                    caller.hangup(reset=True)
                else:
                    caller.hangup()
                calls += 1
                codes = front.wait_exits(calls)
                self.assertLess(time.monotonic() - dropped, 8, "the node kept the dead line")
                self.assertEqual(codes[-1], 0)

                _, after = bbs.user("Jane Caller")
                self.assertEqual(after["NoCalls"], before["NoCalls"] + (1 if logged_on else 0))
                # A half-typed line is not taken as an answer.
                self.assertEqual(after["Location"], "Springfield")
                self.assertEqual([u["Name"] for u in bbs.records("useron")], [""])
                entries = [e.text for e in bbs.log_lines()]
                self.assertEqual(entries.count("Lost carrier"), calls - 1)
                self.assertIn("User off-line", entries[-3:])
                self.assertFalse(os.path.exists(bbs.path("semaphore", "rabusy.1")))


if __name__ == "__main__":
    main()
