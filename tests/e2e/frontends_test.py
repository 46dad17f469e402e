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
import subprocess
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
        p = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, start_new_session=True)

        def stop():
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
            p.stderr.close()
        self.addCleanup(stop)
        return p

    @unittest.skipUnless(shutil.which("socat"), "socat missing")
    def test_telnet_bbs_script(self):
        bbs = self.make_system()
        port = free_port()
        env = dict(bbs.env(), KORVIX_BIN=KORVIX)
        self.start(["bash", os.path.join(SOURCE, "scripts", "telnet-bbs.sh"), str(port)], env)
        self.call_through(bbs, port)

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
