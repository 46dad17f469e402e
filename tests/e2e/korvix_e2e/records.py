"""Data files read back field by field, the stored form of a name, and the
system log's lines."""
import collections
import re
import zlib

from . import layouts as _layouts

__all__ = ["RECORD_FILES", "read_records", "name_key", "LogLine"]

# useron.bbs: one 214-byte record per line (not in the record tool's types).
_TYPES = {name: (size, layout) for name, size, layout in _layouts.TYPES}
_TYPES["useron"] = (214, _layouts.USERON)

# Where the starter system keeps each file (paths relative to the system).
RECORD_FILES = {
    "users": "msgbase/users.bbs", "usersidx": "msgbase/usersidx.bbs", "lastread": "msgbase/lastread.bbs",
    "sysinfo": "sysinfo.bbs", "timelog": "timelog.bbs", "lastcall": "lastcall.bbs", "useron": "useron.bbs",
    "config": "config.ra", "koconfig": "config.kor", "modem": "modem.ra", "telnet": "telnet.kor",
    "limits": "limits.ra", "language": "language.ra", "events": "events.ra", "messages": "messages.ra",
    "files": "files.ra", "protocol": "protocol.ra", "exitinfo": "exitinfo.bbs",
}


def _decode(kind, raw, off):
    import struct
    if kind in ("u8", "bool"):
        return raw[off]
    if kind == "u16":
        return struct.unpack_from("<H", raw, off)[0]
    if kind == "s16":
        return struct.unpack_from("<h", raw, off)[0]
    if kind == "s32":
        return struct.unpack_from("<i", raw, off)[0]
    if kind == "u32":
        return struct.unpack_from("<I", raw, off)[0]
    if kind == "pw":
        return raw[off + 1:off + 1 + raw[off]].decode("cp437")
    if kind[0] == "s":
        n = min(raw[off], int(kind[1:]))
        return raw[off + 1:off + 1 + n].decode("cp437")
    return bytes(raw[off:off + int(kind[1:])])


def read_records(path, kind):
    """The records of a data file as dicts of field name -> value: numbers as
    ints, strings as str (CP437), byte runs as bytes.  Arrays and nested
    records are named as the record tool lists them ("Address[0].Zone").
    A file that ends inside a record raises AssertionError (a torn record)."""
    size, layout = _TYPES[kind]
    with open(path, "rb") as f:
        data = f.read()
    if len(data) % size:
        raise AssertionError("%s: %d bytes after the last whole %s record" % (path, len(data) % size, kind))
    fields = list(_layouts.flatten(layout))
    out = []
    for i in range(len(data) // size):
        raw = data[i * size:(i + 1) * size]
        out.append({name: _decode(k, raw, off) for off, name, k in fields})
    return out


_CP437_UPPER = {0x81: 0x9A, 0x82: 0x90, 0x84: 0x8E, 0x86: 0x8F, 0x87: 0x80, 0x91: 0x92, 0x94: 0x99, 0xA4: 0xA5}


def name_key(text):
    """The stored check value of a name or password: CRC-32 without the
    final complement of the text upper-cased by the CP437 pairs, as the
    signed 32-bit number the records hold."""
    up = bytes(b - 32 if 0x61 <= b <= 0x7A else _CP437_UPPER.get(b, b) for b in text.encode("cp437"))
    v = (~zlib.crc32(up)) & 0xFFFFFFFF
    return v - (1 << 32) if v >= 1 << 31 else v



LogLine = collections.namedtuple("LogLine", "kind day month time node text")
_LOG_RE = re.compile(r"^(.) (\d\d)-(\w{3}) (\d\d:\d\d:\d\d) KO(\d+) (.*)$")
