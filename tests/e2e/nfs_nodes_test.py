"""Nodes on two machines, played on this one by two NFS mounts of one
export: nfs-ganesha (started by the test, ended by its pid) exports a
directory on 127.0.0.1 over NFSv4.1, and the test mounts it twice, each
mount with caches of its own (nosharecache), as two machines would.
Through the two mounts, eight writers post into a JAM and a Hudson base at
once (tests/messaging/msgbase_nodes_test.py), and new callers register at
once through two telnet front ends, one on each mount (the load test's
first round).  Where this machine cannot serve or mount NFS (no NFS client
in the kernel, not root, no server), the test skips and says why."""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "messaging"))
from korvix_e2e import E2ETestCase, System, TIMEOUT, free_port, main, wait_until  # noqa: E402
from load_test import check_user_files, run_round  # noqa: E402
from msgbase_nodes_test import eight_writers_at_once  # noqa: E402

GANESHA = shutil.which("ganesha.nfsd") or "/usr/bin/ganesha.nfsd"
MOUNT_NFS = shutil.which("mount.nfs") or "/sbin/mount.nfs"
CALLERS = int(os.environ.get("KORVIX_E2E_NFS_CALLERS", "16"))


def _kernel_filesystems():
    try:
        with open("/proc/filesystems") as f:
            return {line.split()[-1] for line in f if line.strip()}
    except OSError:
        return set()


def why_no_nfs():
    """Why this machine cannot mount an NFS export of its own, or None."""
    if os.geteuid() != 0:
        return "mounting NFS needs root"
    if "nfs4" not in _kernel_filesystems():
        if shutil.which("modprobe"):
            subprocess.run(["modprobe", "nfsv4"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if "nfs4" not in _kernel_filesystems():
            return "this kernel has no NFSv4 client (no nfs4 in /proc/filesystems and no module for it)"
    if not os.path.exists(MOUNT_NFS):
        return "mount.nfs missing (nfs-common): scripts/install-deps.sh installs it"
    if not os.path.exists(GANESHA):
        return "ganesha.nfsd missing (nfs-ganesha, nfs-ganesha-vfs): scripts/install-deps.sh installs them"
    return None


class Ganesha:
    """nfs-ganesha exporting one directory as /korvix on 127.0.0.1 (NFSv4
    only, no grace period, so locks are granted from the start)."""

    def __init__(self, root, export):
        self.port = free_port()
        conf = os.path.join(root, "ganesha.conf")
        self.log = os.path.join(root, "ganesha.log")
        pidfile = os.path.join(root, "ganesha.pid")
        recovery = os.path.join(root, "recovery")
        os.makedirs(recovery)
        with open(conf, "w") as f:
            f.write("NFS_CORE_PARAM {\n  Bind_addr = 127.0.0.1;\n  NFS_Port = %d;\n  Protocols = 4;\n"
                    "  Enable_NLM = false;\n  Enable_RQUOTA = false;\n}\n" % self.port)
            f.write("NFSv4 {\n  Graceless = true;\n  RecoveryBackend = fs;\n  RecoveryRoot = \"%s\";\n}\n" % recovery)
            f.write("EXPORT {\n  Export_Id = 1;\n  Path = \"%s\";\n  Pseudo = /korvix;\n  Access_Type = RW;\n"
                    "  Squash = No_Root_Squash;\n  Protocols = 4;\n  SecType = sys;\n  FSAL { Name = VFS; }\n}\n"
                    % export)
        self.proc = subprocess.Popen([GANESHA, "-F", "-f", conf, "-L", self.log, "-p", pidfile],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            wait_until(lambda: self.proc.poll() is not None or self._answers(), TIMEOUT,
                       "ganesha to listen on port %d" % self.port)
        except AssertionError:
            self.stop()
            raise AssertionError("ganesha.nfsd does not listen:\n" + self.log_text())
        if self.proc.poll() is not None:
            raise AssertionError("ganesha.nfsd ended at its start:\n" + self.log_text())

    def _answers(self):
        # It listens on a v4-mapped IPv6 socket, which /proc/net/tcp leaves out.
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
            return True
        except OSError:
            return False

    def log_text(self):
        try:
            with open(self.log, errors="replace") as f:
                return f.read()[-3000:]
        except OSError:
            return ""

    def stop(self):
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.kill(self.proc.pid, signal.SIGKILL)
                self.proc.wait()


class NfsNodesTest(E2ETestCase):
    def setUp(self):
        reason = why_no_nfs()
        if reason:
            self.skipTest(reason)
        self.root = tempfile.mkdtemp(prefix="korvix-nfs-")
        self.addCleanup(shutil.rmtree, self.root, True)
        export = os.path.join(self.root, "export")
        os.makedirs(export)
        server = Ganesha(self.root, export)
        self.addCleanup(server.stop)
        # Two machines' mounts of the export: hard, no local locks, caches
        # of their own.
        self.mounts = []
        for name in ("machine-a", "machine-b"):
            point = os.path.join(self.root, name)
            os.makedirs(point)
            done = subprocess.run(["mount", "-t", "nfs4", "-o",
                                   "vers=4.1,port=%d,hard,nosharecache,lookupcache=positive" % server.port,
                                   "127.0.0.1:/korvix", point], capture_output=True, text=True)
            if done.returncode != 0:
                self.fail("mounting the export failed: %s\n%s" % (done.stderr, server.log_text()))
            self.addCleanup(subprocess.run, ["umount", "-f", point], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
            self.mounts.append(point)

    def test_eight_writers_through_two_mounts(self):
        views = [os.path.join(point, "bases") for point in self.mounts]
        os.makedirs(views[0])
        wait_until(lambda: os.path.isdir(views[1]), TIMEOUT, "the directory on the other mount")
        eight_writers_at_once(self, views)

    def test_new_callers_register_at_once_through_two_mounts(self):
        system = System(os.path.join(self.mounts[0], "system"))
        self.addCleanup(system.cleanup)
        other = system.seen_from(os.path.join(self.mounts[1], "system", "bbs"))
        wait_until(lambda: os.path.isdir(other.dir), TIMEOUT, "the system on the other mount")
        fronts = [system.telnet_front_end(), other.telnet_front_end()]
        names = ["Load Caller%03d" % i for i in range(CALLERS)]
        halves = [names[0::2], names[1::2]]
        errors = {}

        def one_front(front, these):
            errors.update(run_round(front, these, True))

        threads = [threading.Thread(target=one_front, args=(f, h)) for f, h in zip(fronts, halves)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, {})
        for front, these in zip(fronts, halves):
            self.assertEqual(front.wait_exits(len(these), timeout=120), [0] * len(these))
        # Each machine sees every user once, whole.
        check_user_files(self, system, names, 1)
        time.sleep(1)  # past the attribute cache of the other mount
        check_user_files(self, other, names, 1)
        # No caller is left on a line in useron.bbs.
        self.assertEqual({u["Name"] for u in system.records("useron")}, {""})


if __name__ == "__main__":
    main()
