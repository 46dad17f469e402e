"""korvix-ralc as a sysop runs it: compile, dump and check from the shell."""
import os
import subprocess
import sys
import tempfile

BUILD = os.environ["KORVIX_BUILD"]
SOURCE = os.environ.get("KORVIX_SOURCE") or os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RALC = os.path.join(BUILD, "tools", "ralc", "korvix-ralc")
ENGLISH = os.path.join(SOURCE, "data", "lang", "english.txt")


def run(*args):
    return subprocess.run([RALC, *args], capture_output=True)


def prompt_lines(data):
    return [l for l in data.decode("ascii").splitlines() if l.strip() and not l.lstrip().startswith("#")]


def main():
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory() as tmp:
        ral = os.path.join(tmp, "english.ral")
        txt = os.path.join(tmp, "english.txt")
        ral2 = os.path.join(tmp, "again.ral")

        r = run("compile", ENGLISH, ral)
        check(r.returncode == 0, "compile english.txt: %r" % r.stderr)
        r = run("dump", ral, txt)
        check(r.returncode == 0, "dump: %r" % r.stderr)
        with open(ENGLISH, "rb") as a, open(txt, "rb") as b:
            check(prompt_lines(a.read()) == prompt_lines(b.read()), "dumped prompts differ from english.txt")
        r = run("compile", txt, ral2)
        check(r.returncode == 0, "compile the dump: %r" % r.stderr)
        with open(ral, "rb") as a, open(ral2, "rb") as b:
            check(a.read() == b.read(), "the recompiled file differs")
        r = run("dump", ral)
        with open(txt, "rb") as b:
            check(r.returncode == 0 and r.stdout == b.read(), "dump to standard output")
        check(not any(n.endswith(".tmp") for n in os.listdir(tmp)), "a temporary file was left behind")

        bad = os.path.join(tmp, "bad.txt")
        with open(bad, "w") as f:
            f.write("1 0E \"one\"\n2 0E \"two\n")
        r = run("check", bad)
        check(r.returncode == 1, "a bad source gives exit code 1, got %d" % r.returncode)
        check(b"bad.txt: line 2: prompt 2: the closing double quote is missing" in r.stderr, "error text: %r" % r.stderr)
        r = run("compile", bad, os.path.join(tmp, "bad.ral"))
        check(r.returncode == 1 and not os.path.exists(os.path.join(tmp, "bad.ral")), "no file from a bad source")

        check(run("compile", ENGLISH).returncode == 2, "usage error")
        check(run("dump", os.path.join(tmp, "missing.ral")).returncode == 2, "missing input")

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
