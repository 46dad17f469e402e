"""A second Hudson message-base program, written from the format's tables
alone (msghdr.bbs, msgtxt.bbs, msgidx.bbs, msgtoidx.bbs, msginfo.bbs), for
the tests: it reads every message of a base and posts messages as another
node would, under the same lock (byte 406 of msginfo.bbs)."""
import os
import struct

from korvix_e2e import ofd_lock

HDR = struct.Struct("<10H BB H BBB 6s 9s 36s 36s 73s")
INFO = struct.Struct("<3H200H")
assert HDR.size == 187 and INFO.size == 406

DELETED, NET_PENDING, NETMAIL, PRIVATE, RECEIVED, ECHO_PENDING, LOCAL = 1, 2, 4, 8, 16, 32, 64


def _pstr(raw):
    return raw[1:1 + min(raw[0], len(raw) - 1)]


def _mkpstr(data, cap):
    data = data[:cap]
    return bytes([len(data)]) + data + b"\0" * (cap - len(data))


def _files(d):
    return {n: os.path.join(d, n + ".bbs") for n in ("msghdr", "msgtxt", "msgidx", "msgtoidx", "msginfo")}


def read_info(d):
    with open(_files(d)["msginfo"], "rb") as f:
        v = INFO.unpack(f.read(406))
    return {"LowMsg": v[0], "HighMsg": v[1], "TotalMsgs": v[2], "ActiveMsgs": list(v[3:])}


def read_base(d):
    """Every index record as a dict: the header's fields, the addressee of
    msgtoidx.bbs and the text (bytes)."""
    f = _files(d)
    def whole(name):
        with open(f[name], "rb") as fh:
            return fh.read()
    idx, toidx, hdr, txt = whole("msgidx"), whole("msgtoidx"), whole("msghdr"), whole("msgtxt")
    out = []
    for i in range(len(idx) // 3):
        num, board = struct.unpack_from("<HB", idx, i * 3)
        h = HDR.unpack_from(hdr, i * 187)
        start, blocks = h[4], h[5]
        text = b"".join(_pstr(txt[(start + b) * 256:(start + b + 1) * 256]) for b in range(blocks))
        out.append({
            "rec": i, "idx_num": num, "idx_board": board, "to_idx": _pstr(toidx[i * 36:(i + 1) * 36]),
            "MsgNum": h[0], "PrevReply": h[1], "NextReply": h[2], "StartBlock": start, "NumBlocks": blocks,
            "DestNet": h[6], "DestNode": h[7], "OrigNet": h[8], "OrigNode": h[9], "DestZone": h[10],
            "OrigZone": h[11], "Cost": h[12], "MsgAttr": h[13], "NetAttr": h[14], "Board": h[15],
            "PostTime": _pstr(h[16]), "PostDate": _pstr(h[17]), "WhoTo": _pstr(h[18]), "WhoFrom": _pstr(h[19]),
            "Subject": _pstr(h[20]), "text": text,
        })
    return out


def live(d, board):
    return [m for m in read_base(d) if m["idx_num"] != 0xFFFF and m["idx_board"] == board
            and not m["MsgAttr"] & DELETED]


def post(d, board, who_from, who_to, subject, text, date=b"01-02-25", time=b"10:30", msg_attr=LOCAL,
         net_attr=0):
    """Stores a message as another Hudson program would; returns its number."""
    f = _files(d)
    info_fd = os.open(f["msginfo"], os.O_RDWR)
    try:
        ofd_lock(info_fd, 406, 1, wait=True)
        info = list(INFO.unpack(os.pread(info_fd, 406, 0)))
        blocks = [text[i:i + 255] for i in range(0, len(text), 255)] or [b""]
        txt_size = os.path.getsize(f["msgtxt"])
        start = txt_size // 256
        rec = os.path.getsize(f["msghdr"]) // 187
        info[1] += 1
        info[2] += 1
        info[2 + board] += 1
        num = info[1]
        with open(f["msgtxt"], "r+b") as t:
            t.seek(start * 256)
            t.write(b"".join(_mkpstr(b, 255) for b in blocks))
        h = HDR.pack(num, 0, 0, 0, start, len(blocks), 0, 0, 0, 0, 0, 0, 0, msg_attr, net_attr, board,
                     _mkpstr(time, 5), _mkpstr(date, 8), _mkpstr(who_to, 35), _mkpstr(who_from, 35),
                     _mkpstr(subject, 72))
        for name, data, size in (("msghdr", h, 187), ("msgtoidx", _mkpstr(who_to, 35), 36),
                                 ("msgidx", struct.pack("<HB", num, board), 3)):
            with open(f[name], "r+b") as g:
                g.seek(rec * size)
                g.write(data)
        os.pwrite(info_fd, INFO.pack(*info), 0)
        return num
    finally:
        os.close(info_fd)
