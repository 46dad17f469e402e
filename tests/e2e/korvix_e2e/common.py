"""Paths of the build and the sources, the waits and the process helpers
every part of the harness uses."""
import collections
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

__all__ = ["BUILD", "SOURCE", "KORVIX", "MKSYS", "RECDUMP", "TIMEOUT", "SYSOP_NAME", "SYSOP_PASSWORD", "wait_until",
           "pstr", "listening", "free_port", "proc_cpu_seconds", "proc_rss_kb", "split_telnet"]

BUILD = os.environ.get("KORVIX_BUILD", "")
SOURCE = os.environ.get("KORVIX_SOURCE",
                        os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))
KORVIX = os.path.join(BUILD, "app", "korvix")
MKSYS = os.path.join(BUILD, "tools", "mksys", "korvix-mksys")
RECDUMP = os.path.join(BUILD, "tools", "mksys", "korvix-recdump")
TIMEOUT = 20 * float(os.environ.get("KORVIX_E2E_SLOW", "1"))
SYSOP_NAME = "Sysop Test"
SYSOP_PASSWORD = "secret1"


def wait_until(pred, timeout=None, what="condition", interval=0.02):
    """Polls pred() until it returns a true value, which is returned."""
    end = time.monotonic() + (TIMEOUT if timeout is None else timeout)
    while True:
        v = pred()
        if v:
            return v
        if time.monotonic() >= end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(interval)


def pstr(text, capacity):
    """A string field as the records store it: a length byte, the CP437
    text cut to capacity, zeros up to capacity."""
    raw = text.encode("cp437")[:capacity]
    return bytes([len(raw)]) + raw + b"\0" * (capacity - len(raw))


def split_telnet(buf):
    """Telnet commands taken out of a byte stream: (the data, with IAC IAC
    as one 255; what is left of a command not yet whole, to be put before
    the next bytes; the commands, each as bytes)."""
    out = bytearray()
    commands = []
    i = 0
    while i < len(buf):
        b = buf[i]
        if b != 255:
            out.append(b)
            i += 1
            continue
        if i + 1 >= len(buf):
            return bytes(out), bytes(buf[i:]), commands
        c = buf[i + 1]
        if c == 255:
            out.append(255)
            i += 2
        elif c in (251, 252, 253, 254):
            if i + 2 >= len(buf):
                return bytes(out), bytes(buf[i:]), commands
            commands.append(bytes(buf[i:i + 3]))
            i += 3
        elif c == 250:
            end = buf.find(b"\xff\xf0", i)
            if end < 0:
                return bytes(out), bytes(buf[i:]), commands
            commands.append(bytes(buf[i:end + 2]))
            i = end + 2
        else:
            commands.append(bytes(buf[i:i + 2]))
            i += 2
    return bytes(out), b"", commands


def _free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def listening(port, host="127.0.0.1"):
    """Whether something listens on host:port (from /proc/net/tcp)."""
    want = "%s:%04X" % ("".join("%02X" % int(b) for b in reversed(host.split("."))), port)
    with open("/proc/net/tcp") as f:
        return any(cols[1] == want and cols[3] == "0A" for cols in (line.split() for line in f.readlines()[1:]))


def free_port():
    return _free_port()


def _kill(pid, sig=signal.SIGKILL):
    try:
        os.kill(pid, sig)
    except ProcessLookupError:
        pass


def proc_cpu_seconds(pid):
    """User plus system CPU time of a running process, from /proc/<pid>/stat."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def proc_rss_kb(pid):
    """Resident set of a running process in KB, from /proc/<pid>/status."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0
