"""The emulator against an independent one (pyte) on thousands of random
streams: text, line ends, cursor moves, clears, line and character
insertion and deletion, colours.  The generator keeps to where the two
agree by design, and the screens (characters and attributes) and cursors
must come out the same.

Where they differ by design, the generator steers clear:
  - no writes in column 80 (this emulator wraps at once, pyte on the next
    character), no TAB, FF, saved positions, J1, K1, SGR 4, 7 or 8,
    AVATAR, and no blink (SGR 5), which pyte does not keep;
  - rows that pyte makes new (scrolling, inserted and deleted lines and
    characters, the rows a screen clear has never touched) are blank in
    pyte's default colours and in the current attribute here: those
    operations are only generated while the attribute is light grey on
    black;
  - pyte puts the cursor in column 1 after inserting or deleting lines, and
    leaves it in place on ESC [ 2 J: a CR or ESC [ H follows them;
  - pyte's line insertion and deletion leave a row as it was when the row
    that should move into it was never written: pyte is fed one operation
    at a time with every row made to exist in between, so that it moves
    blank rows too.
"""
import os
import random
import subprocess
import sys

import pyte

BUILD = os.environ['KORVIX_BUILD']
DUMP = os.path.join(BUILD, 'tests', 'terminal', 'emu_dump')
STREAMS = 2500
SEED = 1994

ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]
PYTE_FG = {'default': 7, 'black': 0, 'red': 4, 'green': 2, 'brown': 6, 'blue': 1, 'magenta': 5, 'cyan': 3,
           'white': 7}
PYTE_BG = dict(PYTE_FG, default=0)
TEXT = bytes([c for c in range(0x20, 0x7F)] + [c for c in range(0xA0, 0x100) if c != 0xAD])


class Gen:
    """Random bytes, with a model of the cursor and attribute to keep the
    stream inside the common ground."""

    def __init__(self, rnd):
        self.r = rnd
        self.out = bytearray()
        self.pieces = []  # where each operation ends
        self.col, self.row, self.attr = 1, 1, 7

    def csi(self, s):
        self.out += b'\x1b[' + s

    def count(self, top=30):
        n = self.r.choice([None, 0, 1, 2, self.r.randint(1, top)])
        return b'' if n is None else str(n).encode(), max(1, n or 1)

    def plain_attr(self):
        if self.attr != 7:
            self.csi(b'0m')
            self.attr = 7

    def sgr(self):
        params = self.r.sample([0, 0, 1, 30, 31, 32, 33, 34, 35, 36, 37, 40, 41, 42, 43, 44, 45, 46, 47],
                               self.r.randint(1, 4))
        if self.r.random() < 0.1:
            self.csi(b'm')
            self.attr = 7
            return
        self.csi(b';'.join(str(p).encode() for p in params) + b'm')
        for p in params:
            if p == 0:
                self.attr = 7
            elif p == 1:
                self.attr |= 8
            elif 30 <= p <= 37:
                self.attr = (self.attr & 0xF8) | ANSI_TO_PC[p - 30]
            elif 40 <= p <= 47:
                self.attr = (self.attr & 0x8F) | (ANSI_TO_PC[p - 40] << 4)

    def step(self):
        r = self.r
        op = r.choices(['text', 'crlf', 'cr', 'lf', 'bs', 'cup', 'move', 'sgr', 'el', 'ed', 'il', 'ich'],
                       weights=[30, 8, 3, 4, 3, 10, 10, 12, 4, 2, 3, 3])[0]
        if op == 'text':
            room = 80 - self.col  # never into column 80
            if room <= 0:
                self.out += b'\r'
                self.col = 1
                return
            n = r.randint(1, min(room, 30))
            self.out += bytes(r.choice(TEXT) for _ in range(n))
            self.col += n
        elif op in ('crlf', 'lf'):
            if self.row == 25:
                self.plain_attr()  # the new bottom row
            self.out += b'\r\n' if op == 'crlf' else b'\n'
            if op == 'crlf':
                self.col = 1
            self.row = min(25, self.row + 1)
        elif op == 'cr':
            self.out += b'\r'
            self.col = 1
        elif op == 'bs':
            self.out += b'\b'
            self.col = max(1, self.col - 1)
        elif op == 'cup':
            row, col = r.randint(0, 30), r.randint(0, 90)
            form = r.randint(0, 3)
            final = r.choice([b'H', b'f'])
            if form == 0:
                self.csi(final)
                row = col = 1
            elif form == 1:
                self.csi(str(row).encode() + final)
                col = 1
            else:
                self.csi(b'%d;%d' % (row, col) + final)
            self.row, self.col = min(25, max(1, row)), min(80, max(1, col))
        elif op == 'move':
            final = r.choice(b'ABCD')
            p, n = self.count()
            self.csi(p + bytes([final]))
            if final == ord('A'):
                self.row = max(1, self.row - n)
            elif final == ord('B'):
                self.row = min(25, self.row + n)
            elif final == ord('C'):
                self.col = min(80, self.col + n)
            else:
                self.col = max(1, self.col - n)
        elif op == 'sgr':
            self.sgr()
        elif op == 'el':
            self.csi(r.choice([b'K', b'0K', b'2K']))
        elif op == 'ed':
            self.plain_attr()
            if r.random() < 0.5:
                self.csi(r.choice([b'J', b'0J']))
            else:
                self.csi(b'2J')
                self.csi(b'H')
                self.col = self.row = 1
        elif op == 'il':
            self.plain_attr()
            _, n = self.count(8)
            self.csi(str(n).encode() + r.choice([b'L', b'M']))  # never a bare ESC [ M: music
            self.out += b'\r'
            self.col = 1
        elif op == 'ich':
            self.plain_attr()
            p, _ = self.count(12)
            self.csi(p + r.choice([b'@', b'P']))


def expected(stream, pieces):
    screen = pyte.Screen(80, 25)
    feeder = pyte.Stream(screen)
    start = 0
    for end in pieces:
        for y in range(25):
            screen.buffer[y]  # the row exists (blank) from now on
        feeder.feed(stream[start:end].decode('latin-1'))
        start = end
    cells = bytearray(b' \x07' * 2000)
    for y, line in screen.buffer.items():
        if y >= 25:
            continue
        for x, ch in line.items():
            if x >= 80:
                continue
            fg = PYTE_FG[ch.fg] | (8 if ch.bold else 0)
            bg = PYTE_BG[ch.bg]
            cells[(y * 80 + x) * 2] = ch.data.encode('latin-1')[0] if ch.data else 32
            cells[(y * 80 + x) * 2 + 1] = fg | (bg << 4)
    return bytes(cells), screen.cursor.x + 1, screen.cursor.y + 1


def show(cells):
    rows = []
    for y in range(25):
        rows.append(''.join(chr(cells[(y * 80 + x) * 2]) for x in range(80)).rstrip())
    return '\n'.join('%2d|%s' % (i + 1, r) for i, r in enumerate(rows) if r)


def main():
    rnd = random.Random(SEED)
    streams = []
    for _ in range(STREAMS):
        g = Gen(rnd)
        for _ in range(rnd.randint(5, 60)):
            g.step()
            g.pieces.append(len(g.out))
        streams.append((bytes(g.out), g.pieces))
    run = subprocess.run([DUMP, '--streams'], input=b''.join(s.hex().encode() + b'\n' for s, _ in streams),
                         capture_output=True, check=True, timeout=120)
    lines = run.stdout.decode().splitlines()
    if len(lines) != len(streams):
        print('FAIL: %d answers for %d streams' % (len(lines), len(streams)))
        return 1
    failed = 0
    for i, ((stream, pieces), line) in enumerate(zip(streams, lines)):
        hexcells, col, row = line.split()
        ours = bytes.fromhex(hexcells)
        want, wcol, wrow = expected(stream, pieces)
        if ours != want or (int(col), int(row)) != (wcol, wrow):
            failed += 1
            if failed <= 3:
                diff = next((k // 2 for k in range(4000) if ours[k] != want[k]), None)
                where = 'cursor' if diff is None else 'cell column %d row %d' % (diff % 80 + 1, diff // 80 + 1)
                print('FAIL stream %d (%s): %s' % (i, where, stream.hex()))
                print('ours: cursor %s,%s\n%s' % (col, row, show(ours)))
                print('pyte: cursor %d,%d\n%s' % (wcol, wrow, show(want)))
    print('%d passed, %d failed' % (len(streams) - failed, failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
