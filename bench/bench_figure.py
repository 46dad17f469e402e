"""The figure lines a benchmark prints for bench.sh's table (the line format
is described in bench/README.md), and, run as a program, the table itself:

    python3 bench_figure.py [FILE...]

reads the output of benchmarks (the files, or standard input), keeps the
figure lines in the order they come and prints them as one table."""
import sys

PREFIX = "FIGURE|"
COLUMNS = ("figure", "value", "anchor (same run)", "ratio", "goal")


def format_number(v, unit=""):
    """"4.33", "0.0606", "61510": three figures, fewer decimals as the
    number grows, never an exponent; then the unit, if any."""
    text = "%.0f" % v if v >= 100 else "%.1f" % v if v >= 10 else "%.2f" % v if v >= 1 else "%.3g" % v
    return text + " " + unit if unit else text


def format_ratio(r):
    """"4.33x"; "-" where the anchor took nothing."""
    return "-" if r == float("inf") else format_number(r) + "x"


def figure(name, value, anchor, ratio, goal=""):
    """Prints one figure line; ratio is a number (value over anchor) or a
    text already written."""
    if not isinstance(ratio, str):
        ratio = format_ratio(ratio)
    fields = [name, value, anchor, ratio, goal]
    for f in fields:
        if "|" in f or "\n" in f:
            raise ValueError("a figure's field holds '|' or a line end: %r" % f)
    print(PREFIX + "|".join(fields), flush=True)


def missing(name, why, goal=""):
    """A figure that could not be taken, and why."""
    figure(name, "-", why, "-", goal)


def read_figures(lines):
    rows = []
    for line in lines:
        line = line.rstrip("\r\n")
        if line.startswith(PREFIX):
            fields = line[len(PREFIX):].split("|")
            rows.append((fields + [""] * len(COLUMNS))[:len(COLUMNS)])
    return rows


def table(rows):
    """The rows under their column heads, each column as wide as its widest
    cell; the ratio right-aligned."""
    widths = [max(len(r[i]) for r in [COLUMNS] + rows) for i in range(len(COLUMNS))]

    def line(cells):
        out = []
        for i, c in enumerate(cells):
            out.append(c.rjust(widths[i]) if i == 3 else c.ljust(widths[i]))
        return "  ".join(out).rstrip()

    return "\n".join([line(COLUMNS), line(["-" * w for w in widths])] + [line(r) for r in rows])


def main(paths):
    lines = []
    if not paths:
        lines = sys.stdin.readlines()
    for p in paths:
        with open(p, errors="replace") as f:
            lines += f.readlines()
    rows = read_figures(lines)
    if rows:
        print(table(rows))
    else:
        print("no figures")


if __name__ == "__main__":
    main(sys.argv[1:])
