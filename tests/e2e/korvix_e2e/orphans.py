"""Nodes whose front end died: the test process takes them in as a child
subreaper, so that their ends can still be waited for and their exit codes
read."""
import ctypes
import os
import time

from .common import TIMEOUT

__all__ = ["become_subreaper", "reap_orphan", "child_pids"]

_PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    """From now on, a process below this one whose parent dies becomes a
    child of this process (prctl PR_SET_CHILD_SUBREAPER)."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def reap_orphan(pid, timeout=None):
    """Waits for a process taken in after its parent died; its exit code
    (-n when signal n ended it)."""
    end = time.monotonic() + (TIMEOUT if timeout is None else timeout)
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done == pid:
            return os.waitstatus_to_exitcode(status)
        if time.monotonic() >= end:
            raise AssertionError("process %d did not end" % pid)
        time.sleep(0.02)


def child_pids(pid):
    """The pids of the children of a process."""
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []
