"""The sysop's terminal, for real: a scripted screen shown by tty_demo inside
tmux.  What tmux shows must be the virtual screen (and the panel rows below
it) through the CP437 table, in the 16 colours; keys typed there must come
back with their codes; the clipboard copy and the bell must reach the
terminal; a stop and the shell's fg, and a resize, must redraw; and the terminal must be as it was
after a normal end and after SIGTERM.  The node must not take a terminal
that is the caller's line, nor one it does not have.
"""
import codecs
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

BUILD = os.environ['KORVIX_BUILD']
DEMO = os.path.join(BUILD, 'tests', 'terminal', 'tty_demo')
SOCKET = 'korvix-tty-test-%d' % os.getpid()

# The CP437 glyphs of the control range, written out independently of the
# program's table; 0x80-0xFF come from Python's own cp437 codec.
CONTROL_GLYPHS = ' ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼'
PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]
FAILURES = []


def glyph(b):
    if b < 0x20:
        return CONTROL_GLYPHS[b]
    if b == 0x7F:
        return '⌂'
    if b == 0xFF:
        return '\u00a0'
    return codecs.decode(bytes([b]), 'cp437')


def colour(pc):
    return PC_TO_ANSI[pc & 7] + (8 if pc & 8 else 0)


def check(cond, what):
    if not cond:
        FAILURES.append(what)
        print('FAIL: ' + what)
    return cond


def wait_for(pred, what, timeout=15.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        v = pred()
        if v:
            return v
        time.sleep(0.02)
    check(False, 'timed out waiting for ' + what)
    return None


class Tmux:
    def __init__(self, tmp):
        self.conf = os.path.join(tmp, 'tmux.conf')
        self.bell = os.path.join(tmp, 'bell-rang')
        with open(self.conf, 'w') as f:
            f.write('set -g default-terminal tmux-256color\nset -g set-clipboard on\n'
                    'set -g remain-on-exit on\nset -g status off\n'
                    'set -g bell-action any\nset -g monitor-bell on\n'
                    'set-hook -g alert-bell "run-shell \\"touch %s\\""\n' % self.bell)
        self.env = dict(os.environ, LANG='C.UTF-8')
        self.env.pop('TMUX', None)

    def run(self, *args, check_rc=True):
        return subprocess.run(['tmux', '-u', '-L', SOCKET, '-f', self.conf, *args], env=self.env,
                              capture_output=True, check=check_rc, timeout=30).stdout.decode('utf-8', 'replace')

    def fmt(self, target, f):
        return self.run('display', '-p', '-t', target, f).strip()

    def keys(self, target, *keys):
        self.run('send-keys', '-t', target, *keys)

    def capture(self, target):
        return self.run('capture-pane', '-p', '-e', '-N', '-t', target)

    def kill(self):
        subprocess.run(['tmux', '-L', SOCKET, 'kill-server'], env=self.env, capture_output=True, timeout=30)


def parse_capture(text):
    """Rows of (character, fg, bg) with tmux's colour numbers (-1 default)."""
    rows, fg, bg = [], -1, -1
    for line in text.split('\n'):
        cells, i = [], 0
        while i < len(line):
            m = re.match(r'\x1b\[([0-9;]*)m', line[i:])
            if m:
                ps = [int(p) if p else 0 for p in m.group(1).split(';')]
                k = 0
                while k < len(ps):
                    p = ps[k]
                    if p == 0:
                        fg = bg = -1
                    elif 30 <= p <= 37:
                        fg = p - 30
                    elif 90 <= p <= 97:
                        fg = p - 90 + 8
                    elif 40 <= p <= 47:
                        bg = p - 40
                    elif 100 <= p <= 107:
                        bg = p - 100 + 8
                    elif p == 39:
                        fg = -1
                    elif p == 49:
                        bg = -1
                    elif p in (38, 48) and k + 2 < len(ps) and ps[k + 1] == 5:
                        if p == 38:
                            fg = ps[k + 2]
                        else:
                            bg = ps[k + 2]
                        k += 2
                    k += 1
                i += len(m.group(0))
                continue
            if line[i] == '\x1b':  # another sequence: skip it
                m = re.match(r'\x1b(\[[0-9;?]*[A-Za-z]|\][^\x07]*\x07|.)', line[i:])
                i += len(m.group(0)) if m else 1
                continue
            cells.append((line[i], fg, bg))
            i += 1
        rows.append(cells)
    return rows


def read_expect(path):
    with open(path) as f:
        screen_hex, panel_hex = f.read().split('\n')[:2]
    cells = bytes.fromhex(screen_hex)
    screen = [[(cells[(y * 80 + x) * 2], cells[(y * 80 + x) * 2 + 1]) for x in range(80)] for y in range(25)]
    p = bytes.fromhex(panel_hex)
    panel = [[(p[(y * 80 + x) * 2], p[(y * 80 + x) * 2 + 1]) for x in range(80)] for y in range(len(p) // 160)]
    return screen, panel


def compare(shown, rows, top, left, origin_y, origin_x, height, width, what):
    """Terminal rows top.. and columns left.. against rows[origin_y..] of
    expected (char, attr) cells."""
    bad = 0
    for y in range(height):
        srow = shown[top + y] if top + y < len(shown) else []
        for x in range(width):
            ch, attr = rows[origin_y + y][origin_x + x]
            want = (glyph(ch), colour(attr & 15), colour(attr >> 4))
            got = srow[left + x] if left + x < len(srow) else None
            if got != want:
                bad += 1
                if bad <= 3:
                    check(False, '%s: cell %d,%d shows %r, expected %r' % (what, origin_x + x + 1, origin_y + y + 1,
                                                                           got, want))
    return bad == 0


def script_bytes():
    """Every attribute (AVATAR ^V^A), a line of ANSI, the cursor left on row
    23."""
    out = bytearray()
    for bg in range(16):
        out += b'\x16\x08' + bytes([bg + 1, 1])
        for fg in range(16):
            out += b'\x16\x01' + bytes([bg * 16 + fg]) + bytes([ord('A') + fg, ord('a') + fg])
    out += b'\x1b[23;5H\x1b[0;1;33;44m ANSI \x1b[0;37m\xc4\xc4 \x1b[5;31mblink\x1b[0m'
    return bytes(out)


class Demo:
    """tty_demo started from an interactive shell in its own tmux session,
    as a sysop would start the node (job control included)."""

    def __init__(self, tmux, tmp, name, *extra):
        self.tmux, self.tmp, self.name = tmux, tmp, name
        self.log = os.path.join(tmp, name + '.log')
        self.expect = os.path.join(tmp, name + '.expect')
        self.rc = os.path.join(tmp, name + '.rc')
        self.before = os.path.join(tmp, name + '.before')
        self.after = os.path.join(tmp, name + '.after')
        self.clip = os.path.join(tmp, name + '.clip')
        script = os.path.join(tmp, 'script.ans')
        with open(script, 'wb') as f:
            f.write(script_bytes())
        cmd = ('stty -g > %s; %s --script %s --log %s --expect %s --clip %s %s; echo $? > %s; stty -g > %s'
               % (self.before, DEMO, script, self.log, self.expect, self.clip, ' '.join(extra), self.rc, self.after))
        tmux.run('new-session', '-d', '-s', name, '-x', '100', '-y', '30',
                 'env PS1="$ " bash --norc --noprofile -i')
        # One job of the shell: a stop stops all of it, as Ctrl-Z would.
        tmux.keys(name, '-l', "sh -c '%s'" % cmd)
        tmux.keys(name, 'Enter')

    def fmt(self, f):
        return self.tmux.fmt(self.name, f)

    def keys(self, *keys):
        self.tmux.keys(self.name, *keys)

    def capture(self):
        return self.tmux.capture(self.name)

    def lines(self):
        try:
            with open(self.log) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def ready(self):
        for line in self.lines():
            if line.startswith('ready '):
                return int(line.split()[1])
        return None

    def logged(self, entry, start=0):
        return entry in self.lines()[start:]

    def ended(self):
        try:
            with open(self.rc) as f:
                text = f.read().strip()
            with open(self.after) as f:
                after = f.read().strip()
            return (int(text), after) if text and after else None
        except (FileNotFoundError, ValueError):
            return None


def terminal_restored(demo, what):
    ended = wait_for(demo.ended, what + ': the end of the program')
    if not ended:
        return None
    rc, after = ended
    with open(demo.before) as f:
        before = f.read().strip()
    check(after == before, what + ': terminal modes %s, were %s' % (after, before))
    wait_for(lambda: demo.fmt('#{alternate_on}') == '0', what + ': back on the main screen')
    check(demo.fmt('#{cursor_flag}') == '1', what + ': cursor shown again')
    check(demo.fmt('#{keypad_cursor_flag}') == '0', what + ': cursor keys back in normal mode')
    return rc


def screen_shows(demo, what):
    screen, panel = read_expect(demo.expect)

    def matches():
        shown = parse_capture(demo.capture())
        return shown if (compare_quiet(shown, screen, 0, 0, 0, 0, 25, 80)
                         and compare_quiet(shown, panel, 25, 0, 0, 0, len(panel), 80)) else None
    if wait_for(matches, what, timeout=5):
        return True
    shown = parse_capture(demo.capture())
    compare(shown, screen, 0, 0, 0, 0, 25, 80, what)
    compare(shown, panel, 25, 0, 0, 0, len(panel), 80, what + ' (panel)')
    return False


def compare_quiet(shown, rows, top, left, oy, ox, h, w):
    for y in range(h):
        srow = shown[top + y] if top + y < len(shown) else []
        for x in range(w):
            ch, attr = rows[oy + y][ox + x]
            if left + x >= len(srow) or srow[left + x] != (glyph(ch), colour(attr & 15), colour(attr >> 4)):
                return False
    return True


KEYS = [
    (['a'], 'char 97'), (['Z'], 'char 90'), (['-l', 'é'], 'char 130'), (['-l', '─'], 'char 196'),
    (['-l', '☺'], 'char 1'), (['Enter'], 'char 13'), (['BSpace'], 'char 8'), (['Tab'], 'char 9'),
    (['C-a'], 'char 1'), (['Escape'], 'char 27'),
    (['Up'], 'ext 72'), (['Down'], 'ext 80'), (['Left'], 'ext 75'), (['Right'], 'ext 77'),
    (['Home'], 'ext 71'), (['End'], 'ext 79'), (['IC'], 'ext 82'), (['DC'], 'ext 83'),
    (['PPage'], 'ext 73'), (['NPage'], 'ext 81'), (['BTab'], 'ext 15'),
    (['F1'], 'ext 59'), (['F10'], 'ext 68'), (['F12'], 'ext 134'),
    (['M-c'], 'ext 46'), (['M-h'], 'ext 35'),
]


def main():
    with tempfile.TemporaryDirectory() as tmp:
        tmux = Tmux(tmp)
        try:
            run_all(tmux, tmp)
        finally:
            tmux.kill()
    if FAILURES:
        print('%d passed, %d failed' % (0, len(FAILURES)))
        return 1
    print('1 passed, 0 failed')
    return 0


def run_all(tmux, tmp):
    # ---- The screen, the keys, the clipboard ----
    demo = Demo(tmux, tmp, 'main', '--glyphs 18')
    pid = wait_for(demo.ready, 'the demo to start')
    if not pid:
        print(open(demo.log).read() if os.path.exists(demo.log) else 'no log')
        return
    check(demo.fmt('#{alternate_on}') == '1', 'the program runs on the alternate screen')
    screen_shows(demo, 'the scripted screen')

    for keys, entry in KEYS:
        start = len(demo.lines())
        demo.keys(*keys)
        wait_for(lambda: demo.logged(entry, start), '%s to arrive as %s' % (' '.join(keys), entry), timeout=5)

    start = len(demo.lines())
    demo.keys('u')
    wait_for(lambda: demo.logged('updated', start), 'the update')
    screen_shows(demo, 'the updated screen')

    demo.keys('c')
    wait_for(lambda: demo.logged('copied'), 'the clipboard copy')
    screen, _ = read_expect(demo.expect)
    text = ''.join(glyph(ch) for row in screen for ch, _ in row)
    check(wait_for(lambda: tmux.run('show-buffer', check_rc=False) == text, 'the terminal clipboard', timeout=5),
          'the terminal got the screen as its clipboard (OSC 52)')
    with open(demo.clip, encoding='utf-8') as f:
        check(f.read() == text, 'the clipboard file holds the screen')

    demo.keys('b')
    wait_for(lambda: demo.logged('beeped'), 'the beep')
    wait_for(lambda: os.path.exists(tmux.bell), 'the bell to ring on the terminal', timeout=5)

    # ---- Stop and continue (the shell's fg), resize ----
    os.killpg(os.getpgid(pid), signal.SIGTSTP)
    wait_for(lambda: demo.fmt('#{alternate_on}') == '0', 'the terminal given back at a stop')
    check(demo.fmt('#{cursor_flag}') == '1', 'stopped: cursor shown')
    check(demo.fmt('#{keypad_cursor_flag}') == '0', 'stopped: cursor keys in normal mode')
    demo.keys('-l', 'fg')
    demo.keys('Enter')
    wait_for(lambda: demo.fmt('#{alternate_on}') == '1', 'the screen taken again after fg')
    screen_shows(demo, 'the screen redrawn after fg')
    # The cursor keys' mode comes back with the screen, but not always in
    # the same write: a key sent before it arrives in the other form.
    wait_for(lambda: demo.fmt('#{keypad_cursor_flag}') == '1', 'the cursor keys in application mode after fg')
    start = len(demo.lines())
    demo.keys('Up')
    wait_for(lambda: demo.logged('ext 72', start), 'keys after fg', timeout=5)

    tmux.run('resize-window', '-t', demo.name, '-x', '70', '-y', '20')
    wait_for(lambda: demo.logged('resize'), 'the resize to be seen')
    screen, panel = read_expect(demo.expect)
    # The panel keeps the two bottom rows; the view of the screen (18 rows of
    # 70) follows the cursor, which stands after the update on row 25.
    cursor_x, cursor_y = 16, 25
    oy, ox = cursor_y - 18, max(0, cursor_x - 70)
    wait_for(lambda: compare_quiet(parse_capture(demo.capture()), panel, 18, 0, 0, 0, 2, 70) and
             compare_quiet(parse_capture(demo.capture()), screen, 0, 0, oy, ox, 18, 70),
             'the small terminal to show the panel and the part of the screen around the cursor', timeout=5)
    tmux.run('resize-window', '-t', demo.name, '-x', '100', '-y', '30')
    screen_shows(demo, 'the screen after growing back')

    demo.keys('q')
    rc = terminal_restored(demo, 'normal end')
    check(rc == 0, 'normal end: exit code %r' % rc)
    check(demo.logged('bye'), 'normal end: the program ended by itself')

    # ---- SIGTERM ----
    demo = Demo(tmux, tmp, 'term')
    pid = wait_for(demo.ready, 'the second demo to start')
    if pid:
        os.kill(pid, signal.SIGTERM)
        rc = terminal_restored(demo, 'SIGTERM')
        check(rc == 128 + signal.SIGTERM, 'SIGTERM: exit code %r' % rc)

    # ---- Not the caller's line, not without a terminal ----
    demo = Demo(tmux, tmp, 'caller', '--caller-tty')
    ended = wait_for(demo.ended, 'the refusal of the caller\'s line')
    check(ended and ended[0] == 3, 'the caller\'s line refused: exit code %r' % (ended,))
    check(any('caller\'s line' in line for line in demo.lines()), 'the refusal says why: %r' % demo.lines())

    log = os.path.join(tmp, 'notty.log')
    r = subprocess.run([DEMO, '--script', '/dev/null', '--log', log, '--expect', os.path.join(tmp, 'notty.expect')],
                       start_new_session=True, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    check(r.returncode == 3, 'without a terminal: exit code %d' % r.returncode)
    with open(log) as f:
        check('no terminal' in f.read(), 'without a terminal the reason is given')


if __name__ == '__main__':
    sys.exit(main())
