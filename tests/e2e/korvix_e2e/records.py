"""Data files read back and written field by field, the stored form of a
name, and the system log's lines."""
import collections
import re
import struct
import zlib

from . import layouts as _layouts
from .common import pstr

__all__ = ["RECORD_FILES", "read_records", "pack_record", "write_records", "name_key", "LogLine"]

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
        n = min(raw[off], int(kind.lstrip("str")))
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


_NUMBERS = {"u16": "<H", "s16": "<h", "s32": "<i", "u32": "<I"}
# A nested record's width is its record's size (its layout may not reach its end).
_SIZES = {id(layout): size for size, layout in _TYPES.values()}


def _encode(raw, off, kind, value):
    if isinstance(kind, list) or (kind[0] == "b" and kind != "bool"):
        n = _SIZES.get(id(kind)) or _layouts.width(kind)
        data = bytes(value)
        if len(data) != n:
            raise ValueError("%d bytes for a field of %d" % (len(data), n))
        raw[off:off + n] = data
    elif kind in ("u8", "bool"):
        raw[off] = int(value)
    elif kind in _NUMBERS:
        struct.pack_into(_NUMBERS[kind], raw, off, value)
    elif kind == "pw":
        text = value.encode("cp437")
        raw[off:off + 1 + len(text)] = bytes([len(text)]) + text
    else:
        n = int(kind.lstrip("str"))
        raw[off:off + n + 1] = pstr(value, n)


def pack_record(kind, fields=None, base=None):
    """One record of a data file as bytes: base (the bytes of a record to
    start from, zeros when None) with the fields given set, by the names
    read_records gives ("Name", "Address[0].Zone"); a nested record
    ("UserInfo") or a byte run takes bytes of its width as they are.  A name
    the layout does not have raises KeyError."""
    size, layout = _TYPES[kind]
    raw = bytearray(size if base is None else base)
    if len(raw) != size:
        raise ValueError("%s: a base of %d bytes for a record of %d" % (kind, len(raw), size))
    where = {name: (off, k) for off, name, k in _layouts.flatten(layout, wholes=True)}
    for name, value in (fields or {}).items():
        off, k = where[name]
        _encode(raw, off, k, value)
    return bytes(raw)


def write_records(path, kind, records, append=False):
    """Writes (or with append adds) records to a data file: each a dict of
    fields (packed from zeros) or the bytes of a whole record."""
    size = _TYPES[kind][0]
    data = b""
    for r in records:
        rec = pack_record(kind, r) if isinstance(r, dict) else bytes(r)
        if len(rec) != size:
            raise ValueError("%s: a record of %d bytes, not %d" % (kind, len(rec), size))
        data += rec
    with open(path, "ab" if append else "wb") as f:
        f.write(data)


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
