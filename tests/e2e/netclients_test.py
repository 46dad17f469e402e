"""Whole calls over the real telnet client through the network clients of
the Internet menu: the IRC chat on ngircd beside a bot (a nick in use, the
channel list, messages both ways, /QUIT back to the menu) and a telnet
session to a script behind inetutils telnetd (a line both ways, a cursor
key passed on, Esc alone back to the menu)."""
import tempfile
import unittest

from korvix_e2e import E2ETestCase, IrcBot, IrcServer, TelnetHost, logon, main, wait_until

HOST_SCRIPT = """#!/bin/sh
echo "HOST READY"
read line
echo "GOT:$line"
read second
echo "SECOND:$second" | cat -v
sleep 60
"""


@unittest.skipUnless(IrcServer.available() and TelnetHost.available(), "ngircd, telnetd or socat missing")
class NetworkClientsTest(E2ETestCase):
    def peer_root(self):
        root = tempfile.mkdtemp(prefix="korvix-peers-")
        self.addCleanup(__import__("shutil").rmtree, root, True)
        return root

    def system_with(self, irc_port, telnet_port):
        # The Internet menu's items, pointed at this test's servers.
        extra = ('item X\n  type 100\n  data "/SERVER=127.0.0.1:%d /CHANNEL=#demo /CHANLIST=irc.ctl"\n'
                 '  text "   ^X^  Test IRC"\n'
                 'item Y\n  type 101\n  data "/SERVER=127.0.0.1:%d"\n  text "   ^Y^  Test host"\n'
                 % (irc_port, telnet_port))
        return self.make_system(data_files={"menus/internet.mnu.txt": extra})

    def test_irc_chat_and_telnet_session_from_the_internet_menu(self):
        root = self.peer_root()
        irc = IrcServer(root)
        self.addCleanup(irc.stop)
        host = TelnetHost(root, HOST_SCRIPT)
        self.addCleanup(host.stop)
        bot = IrcBot(irc.port, "bot")
        self.addCleanup(bot.close)
        bot.send("JOIN #demo")
        bot.expect(" 366 ")
        # Someone already has the nick the sysop's name gives.
        squatter = IrcBot(irc.port, "Sysop_Te")
        self.addCleanup(squatter.close)

        bbs = self.system_with(irc.port, host.port)
        front = bbs.telnet_front_end()
        caller = front.call()
        logon(caller, "Sysop Test", "secret1")
        caller.wait_for("press a key")
        caller.type("I")
        caller.wait_for("Test IRC")
        caller.type("X")
        caller.wait_for("That nickname is taken")
        caller.type("Jane\r")
        bot.expect("JOIN :#demo")
        caller.wait_for("*** Jane (")
        status = wait_until(lambda: [u for u in bbs.records("useron") if u["Name"] == "Sysop Test"],
                            what="the caller's useron record")
        self.assertEqual(status[0]["Status"], 6)

        bot.send("PRIVMSG #demo :hello from the bot")
        caller.wait_for("<bot> hello from the bot")
        caller.type("hi bot\r")
        bot.expect("PRIVMSG #demo :hi bot")
        caller.wait_for("<Jane> hi bot")
        caller.type("/JOIN #demo,#secret\r")
        caller.wait_for("That channel is not open to you.")
        mark = len(caller.transcript)
        caller.type("/QUIT\r")
        bot.expect("QUIT")
        wait_until(lambda: caller.pump(0.05) is not None and b"Your choice:" in caller.transcript[mark:],
                   what="the menu after /QUIT")
        self.assertNotIn("#SECRET", caller.text())

        caller.type("Y")
        caller.wait_for("HOST READY")
        caller.type("hello host\r")
        caller.wait_for("GOT:hello host")
        caller.key("up")
        caller.type("x\r")
        caller.wait_for("SECOND:^[[Ax")
        # Esc alone ends the session; the menu comes back.
        mark = len(caller.transcript)
        caller.key("esc")
        wait_until(lambda: caller.pump(0.05) is not None and b"Your choice:" in caller.transcript[mark:],
                   what="the menu after Esc")
        caller.type("Q")
        caller.wait_for("press a key")
        caller.type("G")
        caller.wait_closed()
        self.assertEqual(front.wait_exits(1), [0])
        log = [(e.kind, e.text) for e in bbs.log_lines()]
        self.assertIn((">", "Telnet to 127.0.0.1, port %d" % host.port), log)


if __name__ == "__main__":
    main()
