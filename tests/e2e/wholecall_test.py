"""A whole call as a caller has it, over telnet through the socat front end:
a new caller registers, answers the NEWUSER questionnaire, walks the
menus, changes settings and logs off;
calls again and logs on with the new password.  Afterwards every file the
calls touched is read back field by field."""
import os
import re
import time
import unittest

from korvix_e2e import E2ETestCase, mail_check, main, menu_screen, name_key, log_off, logon, register


def today():
    # The nodes run with TZ=UTC; the records hold MM-DD-YY.
    return time.strftime("%m-%d-%y", time.gmtime())


class WholeCallTest(E2ETestCase):
    def walk_and_log_off(self, caller, city=None, lines=None):
        caller.wait_for("main menu")
        menu_screen(caller, "V", "Korvix/GUI version v0.07")
        menu_screen(caller, "U", "Use of each hour")
        caller.type("S")
        caller.wait_for("Your settings")
        if city:
            caller.type("O")
            caller.wait_for("city and country")
            caller.type(city + "\r")
            caller.wait_for("Your choice:")
        if lines:
            caller.type("L")
            caller.wait_for("Lines on your screen (Enter")
            caller.type(lines + "\r")
            caller.wait_for("Press Enter")
            caller.enter()
            caller.wait_for("Your choice:")
        caller.type("Q")
        caller.wait_for("main menu")
        log_off(caller)

    def test_new_caller_registers_and_calls_again(self):
        bbs = self.make_system()
        front = bbs.telnet_front_end()

        first = front.call()
        register(first, "Jane Caller", "hunter22", city="Springfield", handle="JC",
                 newuser=("A friend", "The games", "Jane's Place"))
        self.walk_and_log_off(first, city="Shelbyville", lines="30")
        self.assertEqual(front.wait_exits(1), [0])

        second = front.call()
        logon(second, "Jane Caller", "HUNTER22")  # passwords are compared without regard to case
        self.walk_and_log_off(second)
        self.assertEqual(front.wait_exits(2), [0, 0])

        users = bbs.records("users")
        self.assertEqual([u["Name"] for u in users], ["Sysop Test", "Jane Caller"])
        jane = users[1]
        expect = {"Location": "Shelbyville", "Handle": "Jc", "PasswordCrc": name_key("hunter22"),
                  "PasswordText": "", "Security": 10, "NoCalls": 2, "ScreenLength": 30, "FirstDate": today(),
                  "LastDate": today(), "UserLanguage": 1}
        self.assertEqual({k: jane[k] for k in expect}, expect)
        self.assertRegex(jane["LastTime"], r"^\d\d:\d\d$")
        # The sysop's record is as the starter system made it.
        self.assertEqual(users[0]["NoCalls"], 0)
        self.assertEqual(users[0]["Security"], 255)

        idx = bbs.records("usersidx")
        self.assertEqual(len(idx), 2)
        self.assertEqual((idx[1]["NameCrc"], idx[1]["HandleCrc"]), (name_key("Jane Caller"), name_key("Jc")))
        lastread = bbs.records("lastread")
        self.assertEqual(len(lastread), 2)
        self.assertEqual(set(v for k, v in lastread[1].items()), {0})

        # Both calls are in today's callers with the call count and the city as
        # the call left them.
        calls = [(c["Name"], c["Line"], c["Baud"], c["Times"], c["City"]) for c in bbs.records("lastcall")]
        self.assertIn(("Jane Caller", 1, 65529, 1, "Shelbyville"), calls)
        self.assertIn(("Jane Caller", 1, 65529, 2, "Shelbyville"), calls)
        sysinfo = bbs.records("sysinfo")[0]
        self.assertEqual((sysinfo["LastCaller"], sysinfo["LastHandle"]), ("Jane Caller", "Jc"))

        # Nobody is on line any more; the file holds whole records only.
        self.assertEqual([u["Name"] for u in bbs.records("useron")], [""])

        # The questionnaire's answers, under the caller's name.
        name = [n for n in os.listdir(bbs.dir) if n.upper() == "NEWUSER.ASW"]
        self.assertEqual(len(name), 1)
        with open(bbs.path(name[0]), "rb") as f:
            answers = f.read().decode("cp437")
        self.assertIn("Jane Caller", answers)
        for line in ("Heard about us : A friend", "Interests      : The games", "Runs a system  : Jane's Place"):
            self.assertIn(line, answers)

        log = [(e.kind, e.text) for e in bbs.log_lines()]
        for line in [(">", "Jane Caller on-line at 65529 BPS"), ("!", "Name not in user file"),
                     (">", "Completed new-user procedure"), (">", "Security level 10, 44 mins today"),
                     ("!", "User requested to terminate call"), ("!", "User off-line")]:
            self.assertIn(line, log)
        self.assertEqual(log.count(("!", "User off-line")), 2)
        self.assertNotIn("hunter22", bbs.log_text())

    def test_each_call_is_counted_once(self):
        # The end of the call and the exit procedure both settle the
        # records; the call is still listed and counted once.
        bbs = self.make_system()
        front = bbs.telnet_front_end()
        caller = front.call()
        logon(caller, "Sysop Test", "secret1")
        caller.wait_for("press a key")
        caller.type("G")
        caller.wait_closed()
        self.assertEqual(front.wait_exits(1), [0])
        self.assertEqual(len(bbs.records("lastcall")), 1)
        self.assertEqual(bbs.records("sysinfo")[0]["TotalCalls"], 1)

    def test_the_welcome_waits_and_the_settings_show_their_values(self):
        bbs = self.make_system()
        front = bbs.telnet_front_end()
        caller = front.call()
        caller.wait_for("full name:")
        caller.type("Sysop Test\r")
        caller.wait_for("Password:")
        caller.type("secret1\r")
        caller.wait_for("Press Enter to continue")
        caller.settle(1)
        welcome = caller.text()
        self.assertIn("Hello, Sysop Test", welcome)
        self.assertNotIn("main menu", welcome)  # the screen stays until Enter
        caller.enter()
        mail_check(caller)
        caller.wait_for("press a key")
        caller.type("S")
        caller.wait_for("Your choice:")
        for row in (r"ANSI colour and graphics +On", r"AVATAR codes +Off", r"Hot keys +On",
                    r"Clearing the screen +On", r"Lines on your screen +24", r"Password"):
            self.assertRegex(caller.text(), row)
        caller.type("C")
        caller.wait_for("Screen clearing is now switched off.")
        caller.enter()
        caller.wait_for(re.compile(r"Clearing the screen +Off"))  # the menu shown again
        caller.wait_for(re.compile(r"(?m)Your choice: *$"))
        caller.type("O")
        caller.wait_for("city and country")
        caller.type("Uppsala\r")
        caller.wait_for(re.compile(r"Location +Uppsala"))
        caller.wait_for(re.compile(r"(?m)Your choice: *$"))
        caller.type("Q")
        caller.wait_for("press a key")
        caller.type("G")
        caller.wait_closed()
        self.assertEqual(front.wait_exits(1), [0])


if __name__ == "__main__":
    main()
