"""A node on a modem line: the line is a pty whose far end is a scripted
modem, and the caller dials in by connecting inetutils telnet to the
modem's port.  The node initialises the modem, answers the ring, takes the
speed from CONNECT 115200/ARQ and the caller logs on; a modem that never
answers its initialisation ends the node with exit code 1 after the tries
modem.ra allows."""
from korvix_e2e import E2ETestCase, free_port, logon, log_off, main, wait_until

MODEM = dict(ComPort=1, InitTries=1, CharDelay=0, AutoAnswer=1, InitString1="ATZ|", OkResponse="OK",
             RingResponse="RING", AnswerString="ATA|", ErrorFreeTag="ARQ", Connect2400="CONNECT 2400",
             Connect115200="CONNECT 115200", ConnectOther="CONNECT FAX")


class ModemLineTest(E2ETestCase):
    def test_a_caller_dials_in_and_logs_on(self):
        bbs = self.make_system()
        bbs.telnet_front_end().register_user("Jane Caller", "hunter22")
        bbs.set_record("koconfig", MonitorPassword="watch it")
        for label, init in [("init string", "ATZ|"), ("no init strings", "")]:
            with self.subTest(label):
                modem = self.make_modem(connect="CONNECT 115200/ARQ")
                bbs.set_record("modem", **dict(MODEM, InitString1=init))
                base = free_port() - 1
                node = bbs.start("-N1", "-XM", "-XP%d" % base, KORVIX_COM1=modem.device)
                if init:
                    wait_until(lambda: modem.count("ATZ") == 1, what="the modem's initialisation")
                caller = self.make_caller(modem.port)
                try:
                    logon(caller, "Jane Caller", "hunter22")
                except AssertionError as e:
                    raise AssertionError("%s\nmodem: %r (alive %r), node: %r\n%s" % (e, modem.commands, modem._thread.is_alive(), node.poll(),
                                                                       bbs.log_text()[-600:]))
                caller.wait_for("press a key")
                # Status page 1, through the remote monitor: the speed and the
                # error-correction tag.
                monitor = self.make_monitor(base + 1, "watch it")
                monitor.page(1)
                monitor.wait_frame(6)
                self.assertIn("Jane Caller of Springfield at 115200/ARQ BPS", monitor.status[1])
                monitor.close()
                log_off(caller)
                self.assertEqual(node.wait(timeout=20), 0)
                self.assertEqual(modem.commands, (["ATZ"] if init else []) + ["ATA"],
                                 "nothing is sent for empty strings, the ring is answered once")
                last = bbs.records("lastcall")[-1]
                self.assertEqual(last["Name"], "Jane Caller")
                self.assertEqual(last["Baud"], 11520, "115200 is kept as 11520")
                log = bbs.log_text()
                self.assertIn("Jane Caller on-line", log)
                modem.stop()

    def test_a_modem_that_never_answers_ends_the_node_with_one(self):
        bbs = self.make_system()
        for tries in (0, 3):
            with self.subTest(tries=tries):
                modem = self.make_modem(replies={})
                bbs.set_record("modem", **dict(MODEM, InitTries=tries))
                node = bbs.start("-N1", KORVIX_COM1=modem.device)
                self.assertEqual(node.wait(timeout=30), 1)
                self.assertEqual(modem.count("ATZ"), tries + 1)
                self.assertIn("The modem did not answer its initialisation, aborting", bbs.log_text())
                modem.stop()


if __name__ == "__main__":
    main()
