#!/usr/bin/python3
# Draws the starter system's display files into this directory:
#
#   logo.ans  logo.avt  logo.asc     shown before the caller logs on (LOGO)
#   welcome.ans  welcome.asc         after the logon (WELCOME)
#   goodbye.ans  goodbye.asc         when the caller logs off (GOODBYE)
#
# irchelp.asc (the IRC chat's /HELP screen, IRCHELP) is written by hand.
#
# The files are kept in the repository; run this script after changing the
# drawings here:  /usr/bin/python3 make_text.py [DIR]  (DIR: where to write
# them, this directory by default).  korvix-mksys copies them into the
# system's text directory.
#
# Every screen fits in 79 columns and 23 rows, so it shows whole while the
# sysop's status bar takes the last two rows.  Codes the node fills in: Ctrl-F
# A (the caller's name), Ctrl-F P (times called), Ctrl-K O (minutes left),
# Ctrl-K W (node number), Ctrl-K I (time of day); an alignment run of "?" or
# "," before the letter gives the field its width.  The welcome screen ends
# with Ctrl-K ]258 (the press-Enter prompt) and Ctrl-A (wait for Enter).
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = HERE
ESC = "\x1b"
CRLF = "\r\n"

# ---- A block font, five pixels high ----
FONT = {
    "K": ["#   #", "#  # ", "###  ", "#  # ", "#   #"],
    "O": [" ### ", "#   #", "#   #", "#   #", " ### "],
    "R": ["#### ", "#   #", "#### ", "#  # ", "#   #"],
    "V": ["#   #", "#   #", "#   #", " # # ", "  #  "],
    "I": ["###", " # ", " # ", " # ", "###"],
    "X": ["#   #", " # # ", "  #  ", " # # ", "#   #"],
}


def word_pixels(word):
    rows = [""] * 5
    for n, ch in enumerate(word):
        for r in range(5):
            rows[r] += ("" if n == 0 else " ") + FONT[ch][r]
    # two columns a pixel, so the letters come out square
    return ["".join(c * 2 for c in row) for row in rows]


def shadowed(pixels):
    """Rows of (kind) per cell: 'L' letter, 'S' shadow (one down, one right), ' '."""
    h, w = len(pixels), len(pixels[0])
    out = []
    for y in range(h + 1):
        row = []
        for x in range(w + 1):
            if y < h and x < w and pixels[y][x] == "#":
                row.append("L")
            elif 0 < y <= h and 0 < x <= w and pixels[y - 1][x - 1] == "#":
                row.append("S")
            else:
                row.append(" ")
        out.append("".join(row).rstrip())
    return out


# ---- Terminal codes ----
def ansi(*params):
    return ESC + "[" + ";".join(str(p) for p in params) + "m"


PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]


def ansi_attr(attr):
    fg, bg = attr & 15, (attr >> 4) & 7
    p = [0]
    if fg > 7:
        p.append(1)
    p += [30 + PC_TO_ANSI[fg & 7], 40 + PC_TO_ANSI[bg]]
    return ansi(*p)


def avt_attr(attr):
    return "\x16\x01" + chr(attr)


def avt_run(ch, n):
    """A run of one character: the repeat code when it saves bytes."""
    return "\x19" + ch + chr(n) if n > 3 else ch * n


class Screen:
    """Lines of (attribute, text) pieces, written out per terminal kind."""

    def __init__(self):
        self.lines = []

    def line(self, *pieces):
        self.lines.append(list(pieces))

    def ans(self):
        out = ESC + "[0m" + ESC + "[2J" + ESC + "[1;1H"
        attr = None
        for pieces in self.lines:
            for a, text in pieces:
                if a != attr and text.strip(" ") != "":
                    out += ansi_attr(a)
                    attr = a
                out += text
            out += CRLF
        return out + ESC + "[0m"

    def avt(self):
        out = "\x0c"
        attr = None
        for pieces in self.lines:
            for a, text in pieces:
                if a != attr and text.strip(" ") != "":
                    out += avt_attr(a)
                    attr = a
                i = 0
                while i < len(text):
                    j = i
                    while j < len(text) and text[j] == text[i]:
                        j += 1
                    out += avt_run(text[i], j - i)
                    i = j
            out += CRLF
        return out + avt_attr(7)


BLOCK, LIGHT, MEDIUM, DARK = "\xdb", "\xb0", "\xb1", "\xb2"
UPPER, LOWER, DOT = "\xdf", "\xdc", "\xfa"
H, V, TL, TR, BL, BR = "\xc4", "\xb3", "\xda", "\xbf", "\xc0", "\xd9"
CTRL_A, CTRL_F, CTRL_K = "\x01", "\x06", "\x0b"

LETTER_ATTRS = [0x0F, 0x0B, 0x0B, 0x03, 0x03]  # white, light cyan, cyan
SHADOW_ATTR = 0x01
FRAME_ATTR = 0x09
TEXT_ATTR = 0x07
VALUE_ATTR = 0x0E


def centre(text, width=79):
    return " " * ((width - len(text)) // 2)


def logo():
    art = shadowed(word_pixels("KORVIX"))
    width = max(len(r) for r in art)
    pad = centre("x" * width)
    scr = Screen()
    scr.line()
    scr.line((FRAME_ATTR, pad + LOWER * width))
    scr.line()
    for y, row in enumerate(art):
        pieces = [(TEXT_ATTR, pad)]
        for kind in row:
            if kind == "L":
                pieces.append((LETTER_ATTRS[min(y, 4)], BLOCK))
            elif kind == "S":
                pieces.append((SHADOW_ATTR, MEDIUM))
            else:
                pieces.append((TEXT_ATTR, " "))
        scr.line(*pieces)
    scr.line()
    scr.line((FRAME_ATTR, pad + UPPER * width))
    tag = "a bulletin board system"
    scr.line((0x03, centre(tag) + tag))
    scr.line()
    node = "node " + CTRL_K + "W  " + DOT + "  " + CTRL_K + "I"
    scr.line((0x08, centre("node 1  .  12:00") + node))
    scr.line()

    plain = ["", pad + "=" * width, ""]
    for row in art[:-1]:  # the shadow's last row stays out: plain text has no shading
        plain.append(pad + "".join("#" if k == "L" else " " for k in row).rstrip())
    plain += ["", pad + "=" * width, centre(tag) + tag, "",
              centre("node 1  -  12:00") + "node " + CTRL_K + "W  -  " + CTRL_K + "I", ""]
    return scr, CRLF.join(plain) + CRLF


def boxed(title, body, width=56):
    """A framed box; body lines are lists of (attr, text, visible width)."""
    left = centre("x" * (width + 2))
    scr = Screen()
    plain = []
    scr.line()
    plain.append("")
    label = " " + title + " "
    top = TL + H * 2 + label + H * (width - 2 - len(label)) + TR
    scr.line((TEXT_ATTR, left), (FRAME_ATTR, top))
    plain.append(left + "+--" + label + "-" * (width - 2 - len(label)) + "+")
    for pieces in body:
        used = sum(w for _, _, w in pieces)
        row = [(TEXT_ATTR, left), (FRAME_ATTR, V)]
        prow = left + "|"
        for a, text, _ in pieces:
            row.append((a, text))
            prow += text
        row.append((TEXT_ATTR, " " * (width - used)))
        row.append((FRAME_ATTR, V))
        prow += " " * (width - used) + "|"
        scr.line(*row)
        plain.append(prow)
    scr.line((TEXT_ATTR, left), (FRAME_ATTR, BL + H * width + BR))
    plain.append(left + "+" + "-" * width + "+")
    scr.line()
    plain.append("")
    return scr, CRLF.join(plain) + CRLF


def field(code, letter, width, align="?"):
    return code + align * width + letter


def welcome():
    name = field(CTRL_F, "A", 35)
    calls = field(CTRL_F, "P", 6)
    left = field(CTRL_K, "O", 9)
    node = field(CTRL_K, "W", 3)
    body = [
        [],
        [(TEXT_ATTR, "  Hello, ", 9), (VALUE_ATTR, name, 35)],
        [],
        [(TEXT_ATTR, "  Calls so far      ", 20), (VALUE_ATTR, calls, 6)],
        [(TEXT_ATTR, "  Minutes left      ", 20), (VALUE_ATTR, left, 9)],
        [(TEXT_ATTR, "  You are on node   ", 20), (VALUE_ATTR, node, 3)],
        [],
    ]
    scr, plain = boxed("Welcome", body)
    # The screen stays until the caller presses Enter (the press-Enter
    # prompt of the caller's language, then the wait), as the menu that
    # follows clears it.
    wait = centre("Press Enter to continue") + CTRL_K + "]258" + CTRL_A
    scr.line((VALUE_ATTR, wait))
    return scr, plain + wait + CRLF


def goodbye():
    name = field(CTRL_F, "A", 35)
    body = [
        [],
        [(TEXT_ATTR, "  Thanks for calling,", 21)],
        [(TEXT_ATTR, "  ", 2), (VALUE_ATTR, name, 35)],
        [],
        [(TEXT_ATTR, "  Come back soon.", 17)],
        [],
    ]
    scr, plain = boxed("Goodbye", body)
    fade = LIGHT * 8 + MEDIUM * 8 + DARK * 8 + BLOCK * 8 + DARK * 8 + MEDIUM * 8 + LIGHT * 8
    scr.line((FRAME_ATTR, centre(fade) + fade))
    scr.line()
    return scr, plain


def write(name, text):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(text.encode("latin-1"))


def main():
    global OUT
    if len(sys.argv) > 1:
        OUT = sys.argv[1]
    scr, plain = logo()
    write("logo.ans", scr.ans())
    write("logo.avt", scr.avt())
    write("logo.asc", plain)
    scr, plain = welcome()
    write("welcome.ans", scr.ans())
    write("welcome.asc", plain)
    scr, plain = goodbye()
    write("goodbye.ans", scr.ans())
    write("goodbye.asc", plain)


if __name__ == "__main__":
    main()
