"""The front ends a sysop is given, run as they stand with only the paths,
the user and the port put in: scripts/telnet-bbs.sh (socat), the xinetd
service of data/frontends/ and the systemd socket unit with Accept=yes
(started by systemd-socket-activate, which hands over a connection the way
systemd does).  Through each a caller logs on, reaches the menu and logs
off, on a node that took the first free number."""
import getpass
import os
import re
import shutil
import signal
import socket
import subprocess
import threading
import unittest

from korvix_e2e import KORVIX, SOURCE, E2ETestCase, free_port, listening, logon, main, wait_until

FRONTENDS = os.path.join(SOURCE, "data", "frontends")


def unit_value(path, key):
    with open(path) as f:
        return [line.split("=", 1)[1].strip() for line in f if line.startswith(key + "=")]


class FrontEndTest(E2ETestCase):
    def call_through(self, bbs, port):
        wait_until(lambda: listening(port), what="the front end to listen")
        caller = self.make_caller(port)
        logon(caller, "Sysop Test", "secret1")
        caller.wait_for("press a key")
        caller.type("G")
        caller.wait_closed()
        wait_until(lambda: "User off-line" in bbs.log_text(), what="the end of the call")
        self.assertIn("Sysop Test on-line at 65529 BPS", bbs.log_text())
        self.assertTrue(os.path.isdir(bbs.path("nodes", "node1")))
        wait_until(lambda: [u["Name"] for u in bbs.records("useron")] == [""], what="the line to be free")

    def start(self, argv, env, cwd=None):
        """Starts a front end; its standard output and error are collected
        line by line in p.out and p.err."""
        p = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, start_new_session=True)
        p.out, p.err = [], []
        readers = [threading.Thread(target=lambda f=f, into=into: into.extend(line.decode(errors="replace")
                                                                             for line in f), daemon=True)
                   for f, into in ((p.stdout, p.out), (p.stderr, p.err))]
        for r in readers:
            r.start()

        def stop():
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
            for r in readers:
                r.join(10)
            p.stdout.close()
            p.stderr.close()
        self.addCleanup(stop)
        return p

    @unittest.skipUnless(shutil.which("socat"), "socat missing")
    def test_telnet_bbs_script(self):
        bbs = self.make_system()
        port = free_port()
        env = dict(bbs.env(), KORVIX_BIN=KORVIX)
        p = self.start(["bash", os.path.join(SOURCE, "scripts", "telnet-bbs.sh"), str(port)], env)
        self.call_through(bbs, port)
        # One line for the call on the BBS's terminal, and nothing of socat's.
        line = wait_until(lambda: [l for l in p.err if " node " in l], what="the call's line")
        self.assertRegex(line[0], r"^\d\d:\d\d:\d\d  node 1  127\.0\.0\.1:\d+  exit code 0$")
        self.assertEqual(p.err, line)
        self.assertIn("Korvix telnet BBS on 127.0.0.1:%d" % port, "".join(p.out))

    @unittest.skipUnless(shutil.which("socat"), "socat missing")
    def test_telnet_ports_that_cannot_be_used_are_refused_before_the_bbs_is_announced(self):
        bbs = self.make_system()
        busy = socket.socket()
        busy.bind(("127.0.0.1", 0))
        busy.listen()
        self.addCleanup(busy.close)
        env = dict(bbs.env(), KORVIX_BIN=KORVIX)
        cases = [("0", "a number from 1 to 65535"), ("65536", "a number from 1 to 65535"),
                 ("23x", "a number from 1 to 65535"), (str(busy.getsockname()[1]), "is in use")]
        for port, why in cases:
            for script in (["bash", os.path.join(SOURCE, "scripts", "telnet-bbs.sh"), port],
                           # run.sh refuses the port before it installs or builds anything.
                           ["bash", os.path.join(SOURCE, "run.sh"), "--telnet", port]):
                with self.subTest(script=script[1], port=port):
                    r = subprocess.run(script, env=env, capture_output=True, text=True, timeout=60,
                                       start_new_session=True)
                    self.assertEqual(r.returncode, 1)
                    self.assertEqual(r.stdout, "")
                    self.assertRegex(r.stderr, r"^\S+: .*%s.*\n$" % why)

    @unittest.skipUnless(shutil.which("xinetd"), "xinetd missing")
    def test_xinetd_service(self):
        bbs = self.make_system()
        port = free_port()
        with open(os.path.join(FRONTENDS, "xinetd-korvix")) as f:
            service = f.read()
        service = re.sub(r"(?m)^(\s*server\s*=).*$", r"\1 " + KORVIX, service)
        service = re.sub(r"(?m)^(\s*port\s*=).*$", r"\g<1> %d" % port, service)
        service = re.sub(r"(?m)^(\s*user\s*=).*$", r"\1 " + getpass.getuser(), service)
        service = service.replace("KORVIX=/srv/bbs", "KORVIX=" + bbs.dir)
        self.assertIn("server_args\t= -XT -H0 -N-1 -B65529", service)
        conf = os.path.join(bbs.root, "xinetd.conf")
        with open(conf, "w") as f:
            f.write("defaults\n{\n}\n" + service)
        self.start(["xinetd", "-dontfork", "-f", conf, "-pidfile", os.path.join(bbs.root, "xinetd.pid")],
                   {"PATH": os.environ.get("PATH", "/usr/bin:/bin")})
        self.call_through(bbs, port)

    @unittest.skipUnless(shutil.which("systemd-socket-activate"), "systemd-socket-activate missing")
    def test_systemd_socket_with_accept(self):
        bbs = self.make_system()
        port = free_port()
        socket_unit = os.path.join(FRONTENDS, "korvix-telnet.socket")
        service_unit = os.path.join(FRONTENDS, "korvix-telnet@.service")
        self.assertEqual(unit_value(socket_unit, "Accept"), ["yes"])
        self.assertEqual(unit_value(socket_unit, "ListenStream"), ["127.0.0.1:2323"])
        exec_start = unit_value(service_unit, "ExecStart")[0].split()
        self.assertEqual(exec_start[1:], ["-XT", "-H3", "-N-1", "-B65529"])
        argv = ["systemd-socket-activate", "--accept", "-l", "127.0.0.1:%d" % port]
        for assignment in unit_value(service_unit, "Environment")[0].split():
            argv += ["-E", assignment.replace("=/srv/bbs", "=" + bbs.dir)]
        for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if k in os.environ:
                argv += ["-E", "%s=%s" % (k, os.environ[k])]
        argv += [KORVIX] + exec_start[1:]
        # The unit's working directory is the system directory.
        self.assertEqual(unit_value(service_unit, "WorkingDirectory"), ["/srv/bbs"])
        self.start(argv, {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}, cwd=bbs.dir)
        self.call_through(bbs, port)


if __name__ == "__main__":
    main()
