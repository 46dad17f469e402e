"""A whole call with the sysop at the window (in tmux) and a remote monitor
watching: the caller pages the sysop, the chat request window rings, the
sysop chats (what both type shows as typed, backquotes too; the caller's
Esc goes on, the console's ends the chat) with the chat captured to
CHAT.LOG, then raises the caller's level in the user editor; the status
line and the time left follow, and users.bbs holds the level after the
caller logs off.  The monitor's screen is the caller's screen."""
from korvix_e2e import E2ETestCase, free_port, log_off, logon, main, wait_until


class SysopChatTest(E2ETestCase):
    def test_page_chat_and_edit_the_caller(self):
        bbs = self.make_system()
        bbs.telnet_front_end().register_user("Jane Caller", "hunter22", city="Springfield")
        with open(bbs.path("pagestat.ra"), "w") as f:
            f.write("3")   # the sysop can be paged at any hour
        bbs.set_record("koconfig", MonitorPassword="watch it")
        monitor_base = free_port() - 1
        window, caller = self.make_window_call(bbs, options="-XM -XP%d" % monitor_base)
        logon(caller, "Jane Caller", "hunter22")
        caller.wait_for("press a key")
        monitor = self.make_monitor(monitor_base + 1, "watch it")

        # The page: a reason, then the window rings on the sysop's screen.
        caller.type("P")
        caller.wait_for("why you would like to chat")
        caller.type("Let us talk\r")
        caller.wait_for("Paging the sysop, please wait...")
        window.wait_for("Page request - Jane Caller")
        window.wait_for("Chat request")
        window.send_keys("c")
        caller.wait_for("The sysop is here")

        # Ctrl-A opens the capture (Enter takes CHAT.LOG), then both type.
        window.send_keys("C-a")
        window.wait_for("Capture filename")
        window.send_keys("Enter")
        window.wait_gone("Capture filename")
        window.type("hello `A12: caller")
        window.send_keys("Enter")
        caller.wait_for("hello `A12: caller")
        caller.type("hi `B1: sysop")
        caller.key("esc")
        caller.type(" still here\r")
        window.wait_for("hi `B1: sysop still here")
        caller.wait_for("hi `B1: sysop still here")
        window.send_keys("C-a")
        window.wait_for("Capturelog closed")
        window.wait_gone("Capturelog closed")
        window.send_keys("Escape")
        # The end of the chat, then the menu again at once.
        def chat_ended():
            caller.pump(0.05)
            return b"The chat has ended" in caller.transcript
        wait_until(chat_ended, what="the chat's end")
        caller.wait_for("press a key")

        with open(bbs.path("CHAT.LOG"), encoding="cp437") as f:
            capture = f.read()
        self.assertIn("** Chatting with Jane Caller of Springfield", capture)
        self.assertIn("hello `A12: caller\n", capture)
        self.assertIn("hi `B1: sysop still here\n", capture)
        self.assertIn("Page reason : Let us talk", bbs.log_text())
        self.assertIn("Sysop paged (chatted with user)", bbs.log_text())

        # The monitor follows: its screen is what the caller sees.
        def same_screen():
            monitor.pump(0.1)
            mine, theirs = monitor.rows()[:23], [caller.row(r) for r in range(23)]
            return mine == theirs and not any(caller.row(r) for r in (23, 24))
        wait_until(same_screen, what="the monitor's screen to be the caller's")

        # The editor: Security is the fourteenth field; a new level brings
        # its limits (level 100: 240 minutes a day).
        window.wait_for("Security: 10 ")
        window.send_keys("M-e")
        window.wait_for("Editing user")
        window.send_keys(*(["Down"] * 13), "BSpace", "BSpace", "BSpace")
        window.type("100")
        window.send_keys("Escape")
        window.wait_for("Save made changes?")
        window.send_keys("y")
        window.wait_for("Security: 100")
        screen = window.capture()
        left = int(screen.split("Time: ")[1].split()[0])
        self.assertGreater(left, 200, "the time left follows the level's limits:\n" + screen)

        log_off(caller)
        code, _ = window.wait_exit()
        self.assertEqual(code, 0)
        _, jane = bbs.user("Jane Caller")
        self.assertEqual(jane["Security"], 100)


if __name__ == "__main__":
    main()
