"""Decodes a PNG file into rows of RGB pixels, for comparing pictures pixel
by pixel with no imaging library: zlib and the five scanline filters.
Palette, grey and RGB(A) images of bit depths up to 8, not interlaced."""
import struct
import zlib


def _paeth(a, b, c):
    pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def rgb(path):
    """(width, height, rows): each row the RGB bytes of its pixels."""
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError(path + ': not a PNG file')
    pos, idat, palette = 8, b'', []
    while pos < len(data):
        n, = struct.unpack('>I', data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b'IHDR':
            w, h, depth, ctype, _, _, interlace = struct.unpack('>IIBBBBB', body)
        elif kind == b'PLTE':
            palette = [bytes(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b'IDAT':
            idat += body
    if interlace:
        raise ValueError(path + ': interlaced')
    raw = zlib.decompress(idat)
    chans = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    bpp = max(1, chans * depth // 8)
    stride = (w * chans * depth + 7) // 8
    rows, prev, p = [], bytearray(stride), 0
    for _ in range(h):
        f, line = raw[p], bytearray(raw[p + 1:p + 1 + stride])
        p += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                line[i] = (line[i] + _paeth(a, b, c)) & 255
        prev = line
        if ctype == 3:
            per, mask = 8 // depth, (1 << depth) - 1
            px = [palette[(line[x // per] >> (8 - depth * (x % per + 1))) & mask] for x in range(w)]
        elif ctype in (0, 4):
            px = [bytes([line[x * bpp]] * 3) for x in range(w)]
        else:
            px = [bytes(line[x * chans:x * chans + 3]) for x in range(w)]
        rows.append(b''.join(px))
    return w, h, rows
