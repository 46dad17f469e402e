"""The emulator's screen against a reference renderer: an ANSI picture of 25
rows rendered by ansilove, and the virtual screen that the emulator builds
from the same bytes, written as an 80-column .BIN file and rendered by
ansilove, must give the same pixels.  Both use iCE colours, so a set blink
bit shows as a bright background, as on the sysop's console."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import png_pixels  # noqa: E402

BUILD = os.environ['KORVIX_BUILD']
SOURCE = os.environ.get('KORVIX_SOURCE', os.path.join(os.path.dirname(__file__), '..', '..'))
DUMP = os.path.join(BUILD, 'tests', 'terminal', 'emu_dump')
PICTURE = os.path.join(SOURCE, 'tests', 'terminal', 'data', 'render.ans')


def render(src, out, *extra):
    subprocess.run(['ansilove', '-q', '-i', *extra, '-o', out, src], check=True, timeout=60)
    return png_pixels.rgb(out)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        ans = os.path.join(tmp, 'picture.ans')
        binf = os.path.join(tmp, 'screen.bin')
        with open(PICTURE, 'rb') as f:
            data = f.read()
        with open(ans, 'wb') as f:
            f.write(data)
        with open(binf, 'wb') as f:
            subprocess.run([DUMP, '--bin'], input=data, stdout=f, check=True, timeout=60)
        if os.path.getsize(binf) != 4000:
            print('FAIL: the screen dump is not 25 rows of 80 cells')
            return 1
        reference = render(ans, os.path.join(tmp, 'reference.png'))
        ours = render(binf, os.path.join(tmp, 'ours.png'), '-c', '80')

        w, h, rows = reference
        if (w, h) != (640, 400):
            print('FAIL: the picture is not 80 x 25 cells: %d x %d pixels' % (w, h))
            return 1
        colours = {rows[y][x:x + 3] for y in range(0, h, 4) for x in range(0, w * 3, 24)}
        if len(colours) < 12:
            print('FAIL: the picture shows too little to compare (%d colours)' % len(colours))
            return 1
        if ours[:2] != reference[:2]:
            print('FAIL: sizes differ: %r and %r' % (ours[:2], reference[:2]))
            return 1
        for y in range(h):
            if ours[2][y] != reference[2][y]:
                a, b = ours[2][y], reference[2][y]
                x = next(i for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3]) // 3
                print('FAIL: first different pixel at x=%d y=%d (cell column %d, row %d)' % (x, y, x // 8 + 1, y // 16 + 1))
                return 1
    print('1 passed, 0 failed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
