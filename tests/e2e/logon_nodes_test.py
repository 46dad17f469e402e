"""Logon with real node processes on one system directory: callers handed
over as telnet sockets (-XT -H<fd>), a user who tries two nodes at once,
nodes started with -N-1 at the same moment, and on-line messages that
eight nodes take from their NODE<n>.RA files while senders keep writing."""
import os
import signal
import socket
import subprocess
import threading
import time
import unittest

from korvix_e2e import (BUILD, KORVIX, TIMEOUT, E2ETestCase, main, name_key, pack_record, split_telnet, wait_until,
                        write_records)

SENDER = os.path.join(BUILD, "tests", "e2e", "logon_node_sender")
USERON_SIZE = 214


class Node:
    """A node process with a telnet caller on a socket pair."""

    def __init__(self, test, *args):
        self.test = test
        ours, theirs = socket.socketpair()
        self.sock = ours
        self.data = bytearray()
        self.lock = threading.Lock()
        fd = theirs.fileno()
        self.proc = subprocess.Popen([KORVIX, "-XT", "-H%d" % fd, "-B38400"] + list(args), cwd=test.sys,
                                     env=test.env(), pass_fds=(fd,), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        theirs.close()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        test.addCleanup(self.kill)

    def _read(self):
        while True:
            try:
                chunk = self.sock.recv(65536)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.data += chunk

    def text(self):
        with self.lock:
            return split_telnet(bytes(self.data))[0].decode("cp437")

    def wait_text(self, text, timeout=TIMEOUT, after=0):
        wait_until(lambda: text in self.text()[after:], timeout, "%r on the caller's screen" % text)
        return self.text().index(text, after) + len(text)

    def send(self, text):
        self.sock.sendall(text.encode("cp437"))

    def hang_up(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        try:
            self.sock.close()
        except OSError:
            pass


class LogonNodesTest(E2ETestCase):
    def setUp(self):
        self.bbs = self.make_system()
        self.sys = self.bbs.dir
        self.env, self.path, self.log = self.bbs.env, self.bbs.path, self.bbs.log_text

    def add_user(self, name, password):
        """A user appended to the user file as the node itself appends one:
        the sysop's record with another name, password and security."""
        rec = pack_record("users", {"Name": name, "Handle": "", "PasswordCrc": name_key(password), "Security": 10},
                          base=self.bbs.user_bytes(0))
        write_records(self.path("msgbase", "users.bbs"), "users", [rec], append=True)
        write_records(self.path("msgbase", "usersidx.bbs"), "usersidx",
                      [{"NameCrc": name_key(name), "HandleCrc": name_key("")}], append=True)
        write_records(self.path("msgbase", "lastread.bbs"), "lastread", [{}], append=True)

    def useron_names(self):
        p = self.path("useron.bbs")
        if not os.path.exists(p):
            return {}
        with open(p, "rb") as f:
            data = f.read()
        names = {}
        for i in range(len(data) // USERON_SIZE):
            rec = data[i * USERON_SIZE:(i + 1) * USERON_SIZE]
            if rec[0]:
                names[i + 1] = rec[1:1 + rec[0]].decode("cp437")
        return names

    def log_on(self, node, name, password):
        node.wait_text("full name: ")
        node.send(name + "\r")
        node.wait_text("Password: ")
        node.send(password + "\r")

    # ---- one logon per user ----

    def test_one_user_at_two_nodes_at_once_gets_in_once(self):
        self.add_user("Twin Caller", "twinpass")
        for round_ in range(3):
            a = Node(self, "-N1")
            b = Node(self, "-N2")
            for n in (a, b):
                n.wait_text("full name: ")
            # Both type name and password at the same moment.
            for n in (a, b):
                n.send("twin caller;twinpass\r")
            wait_until(lambda: self.log().count("Attempted to log on to multiple lines") == round_ + 1,
                     what="one node refusing the second logon")
            # The refused node ends its call; the other holds the user.
            wait_until(lambda: a.proc.poll() is not None or b.proc.poll() is not None, what="the refused call")
            time.sleep(0.3)
            self.assertEqual(list(self.useron_names().values()).count("Twin Caller"), 1, self.useron_names())
            self.assertEqual((a.proc.poll() is None) + (b.proc.poll() is None), 1)
            for n in (a, b):
                n.kill()
            self.assertNotIn("twinpass", self.log().lower())

    # ---- -N-1 ----

    def test_nodes_started_with_n_minus_1_at_once_never_share_a_line(self):
        # Fifty pairs: five systems side by side, ten pairs after another in
        # each, both nodes of a pair started at the same moment.
        def pairs(sysdir, rounds, failures):
            env = dict(self.env(), KORVIX=sysdir)
            sem = os.path.join(sysdir, "semaphore")

            def busy():
                return sorted(f for f in os.listdir(sem) if f.startswith("rabusy."))
            for round_ in range(rounds):
                procs = [subprocess.Popen([KORVIX, "-N-1", "-L", "-S"], cwd=sysdir, env=env,
                                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL, start_new_session=True) for _ in range(2)]
                try:
                    wait_until(lambda: len(busy()) >= 2 or any(p.poll() is not None for p in procs),
                             what="both nodes busy")
                    if busy() != ["rabusy.1", "rabusy.2"]:
                        failures.append("%s round %d: %s" % (sysdir, round_, busy()))
                except AssertionError as e:
                    failures.append("%s round %d: %s %s" % (sysdir, round_, e, busy()))
                finally:
                    for p in procs:
                        p.send_signal(signal.SIGTERM)
                    for p in procs:
                        try:
                            p.wait(timeout=10)
                        except subprocess.TimeoutExpired:
                            p.kill()
                            p.wait()
                try:
                    wait_until(lambda: not busy(), what="the busy semaphores removed")
                except AssertionError as e:
                    failures.append(str(e))
                    return

        failures = []
        threads = []
        for k in range(5):
            sysdir = self.make_system().dir
            threads.append(threading.Thread(target=pairs, args=(sysdir, 10, failures)))
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(failures, [])

    # ---- on-line messages ----

    @unittest.skipUnless(os.path.exists(SENDER), "the message sender is not built")
    def test_eight_nodes_get_every_online_message_exactly_once(self):
        nodes = []
        for n in range(1, 9):
            self.add_user("Caller Number%d" % n, "pass%d" % n)
        for n in range(1, 9):
            nodes.append(Node(self, "-N%d" % n))
        for n, node in enumerate(nodes, 1):
            self.log_on(node, "Caller Number%d" % n, "pass%d" % n)
        wait_until(lambda: len(self.useron_names()) == 8, what="eight callers on line")
        # The callers press Enter at every message (and every page) shown.
        done = threading.Event()

        def press_enter(node):
            while not done.is_set():
                try:
                    node.send("\r")
                except OSError:
                    return
                time.sleep(0.02)
        pressers = [threading.Thread(target=press_enter, args=(node,), daemon=True) for node in nodes]
        for t in pressers:
            t.start()
        self.addCleanup(done.set)
        # Eight senders, one per node, each sending a numbered message to
        # every other node once a second for about ten seconds.
        senders = [subprocess.Popen([SENDER, self.sys, str(n), "8", "10"], stdout=subprocess.PIPE)
                   for n in range(1, 9)]
        sent = {}
        for n, s in enumerate(senders, 1):
            out, _ = s.communicate(timeout=60)
            self.assertEqual(s.returncode, 0)
            sent[n] = int(out.split()[0])
        self.assertGreater(sum(sent.values()), 8)
        # Each node shows what waits every three seconds; wait until every
        # message has been shown somewhere, then count.
        def tags(target):
            return ["<%d-%d-%d>" % (sender, target, i)
                    for sender in range(1, 9) if sender != target for i in range(sent[sender])]

        def all_shown():
            for target, node in enumerate(nodes, 1):
                screen = node.text()
                if not all(tag in screen for tag in tags(target)):
                    return False
            return True
        try:
            wait_until(all_shown, timeout=90, what="every message shown", interval=0.05)
        finally:
            time.sleep(1)
            done.set()
        for target, node in enumerate(nodes, 1):
            screen = node.text()
            for tag in tags(target):
                self.assertEqual(screen.count(tag), 1, "%s on node %d" % (tag, target))


if __name__ == "__main__":
    main()
