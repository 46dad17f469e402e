"""A new caller over telnet answers the starter system's NEWUSER
questionnaire; its answer file in the system directory holds the answers,
headed by the caller's name, and the log shows the questionnaire's run.
The yes/no question the caller confirms the details with is the starter
system's YESNO script."""
import re
import unittest

from korvix_e2e import E2ETestCase, mail_check, main


class NewUserQuestionnaire(E2ETestCase):
    def test_answers_reach_the_answer_file(self):
        bbs = self.make_system()
        front = bbs.telnet_front_end()
        caller = front.call()
        # The starter system's new-user questions, then its questionnaire.
        for prompt, answer in [("full name:", b"Jane Caller\r"), ("Language:", b"1\r"), ("spelled correctly", b"Y"),
                               ("ANSI colour", b"Y"), ("Lines on your screen", b"\r"),
                               ("city and country", b"Springfield\r"), ("Choose a handle", b"\r"),
                               ("New password", b"secret22\r"), ("password once more", b"secret22\r"),
                               ("everything correct", b"Y"),
                               ("A few questions for new callers", b""),
                               ("How did you hear about this system?", b"A friend\r"),
                               ("What interests you most here?", b"Chess; \"news\"\r"),
                               ("Do you run a system of your own?", b"y"),
                               ("What is it called?", b"Jane's Board\r"),
                               ("Press Enter to continue", b"\r")]:
            caller.wait_for(prompt)
            caller.send_raw(answer)
        mail_check(caller)
        caller.wait_for("main menu")
        caller.hangup()
        self.assertEqual(front.wait_exits(1), [0])

        with open(bbs.path("newuser.asw"), "rb") as f:
            lines = f.read().decode("cp437").split("\r\n")
        self.assertRegex(lines[0], r"^\*\*\* Jane Caller completed questionaire at \d\d:\d\d on \d\d-\d\d-\d\d \*\*\*$")
        self.assertEqual(lines[1:], ["Heard about us : A friend", "Interests      : Chess; \"news\"",
                                     "Runs a system  : Jane's Board", "-----", ""])
        log = bbs.log_text()
        self.assertIn("Questionnaire newuser initiated:", log)
        self.assertIn("Questionnaire completed", log)
        self.assertLess(log.index("Questionnaire completed"), log.index("Completed new-user procedure"))
        self.assertEqual(bbs.user("Jane Caller")[1]["Name"], "Jane Caller")


if __name__ == "__main__":
    main()
