"""A day on the BBS: one routine that tests/e2e/day_test.py and
bench/bench_day.py both run, sized by its arguments.

`run_day(test, callers, rounds, seconds, seed)` makes a starter system and,
while jamnntpd posts into the JAM echomail area and the sysop pages and
chats with one caller at the window (in tmux), lets `callers` callers call
through the telnet front end at once, round after round (at least `rounds`,
more until `seconds` have passed).  A caller registers on its first call and
logs on after; each call is a random mix, drawn from a `random.Random(seed)`
whose seed is printed, of: reading and replying in the JAM and the Hudson
echomail areas, private mail to the listener (a caller who stays on line
the whole day and answers what pops up on its screen), listing and
searching the general file area, downloading two tagged files with Zmodem
into lrzsz's rz and uploading one with sz (through `telnet -8 -E`), an
on-line message to the listener and the demo door; then the caller logs
off.  Every text posted carries a tag
of its own, so the checks find each exactly once.

`check_day(test, day)` checks what the day left behind (exit codes, the
bases through our reader, jamnntpd and the independent Hudson reader, the
uploads in the catalogue and the download counts, the user files, the
last-read pointers, useron.bbs, taglist.ra, the log).
"""
import os
import random
import re
import shutil
import struct
import sys
import tempfile
import threading
import time

from .common import SOURCE, TIMEOUT, wait_until
from .flows import log_off, logon, register
from .msgbase import jam_name_crc, msgbase

__all__ = ["run_day", "check_day", "Day", "tag_listed_files", "hand_over", "zmodem_download", "zmodem_upload",
           "download_ended", "to_description", "describe_upload"]

ECHO_JAM, LOCAL_JAM, ECHO_HUDSON = 3, 2, 4
HUDSON_BOARD = ECHO_HUDSON
AREA_NAMES = {ECHO_JAM: "Echomail (JAM)", LOCAL_JAM: "Local messages (JAM)", ECHO_HUDSON: "Echomail"}
LISTENER = ("Day Listener", "listen22")
CHATTER = ("Chat Caller", "chatty22")
ACTIONS = ("jam", "hudson", "mail", "files", "download", "upload", "olm", "door")
DOWNLOADED = ("welcome.txt", "rules.txt")  # numbers 1 and 2 of the general files
UPLOAD_AREA = 2                            # where the general files' uploads go
WAIT = 120  # seconds for any one prompt while every node runs at once
PRESS_ENTER = b"Press Enter to continue"
# A new user of the starter system has 45 minutes a day; a call is charged
# the minutes it runs into and a door's minute besides (up to 3 or 4 for a
# call of the day's): a day stops before the callers' time is up.
MAX_ROUNDS = 12


def _hudson_peer():
    sys.path.insert(0, os.path.join(SOURCE, "tests", "messaging"))
    import hudson_peer  # noqa: E402
    return hudson_peer


class Day:
    """What a day did: the system, its front end and what was posted (tag
    -> area, and the tags that are replies to the area's first message)."""

    def __init__(self, seed, callers):
        self.seed = seed
        self.names = ["Day Caller%03d" % i for i in range(callers)]
        self.lock = threading.Lock()
        self.posted = {}      # tag -> area number
        self.replies = set()  # tags posted as replies to message 1
        self.olms = 0
        self.mails = 0
        self.listings = 0
        self.searches = 0
        self.doors = 0
        self.downloads = {}   # caller -> files downloaded
        self.uploads = {}     # file name -> (uploader, bytes)
        self.calls = 0
        self.echo_calls = 0   # calls that posted echomail: they end with errorlevel 4
        self.rounds = 0
        self.errors = {}
        self.took = 0.0

    def messages(self):
        return len(self.posted)

    def summary(self):
        return ("%d calls in %d rounds, %.0f s: %d messages there (%d replies, %d private mails, the rest from "
                "jamnntpd and the peers), %d file listings and %d searches, %d files downloaded, %d uploaded, "
                "%d on-line messages, %d doors" % (
                    self.calls, self.rounds, self.took, self.messages(), len(self.replies), self.mails,
                    self.listings, self.searches, sum(self.downloads.values()), len(self.uploads), self.olms,
                    self.doors))

    def note(self, tag, area, reply=False):
        with self.lock:
            self.posted[tag] = area
            if reply:
                self.replies.add(tag)

    def count(self, what):
        with self.lock:
            setattr(self, what, getattr(self, what) + 1)


class _Listener(threading.Thread):
    """A caller who stays at the main menu all day: it presses Enter for
    every on-line message and notice that waits for it, and now and then a
    key that is no item, so the inactivity limit never ends its call."""

    def __init__(self, caller):
        super().__init__(daemon=True)
        self.caller = caller
        self.answered = 0
        self.stop = threading.Event()
        self.error = None

    def run(self):
        try:
            last = time.monotonic()
            while not self.stop.is_set():
                self.caller.pump(0.1)
                waiting = bytes(self.caller.transcript).count(PRESS_ENTER)
                while self.answered < waiting:
                    self.caller.enter()
                    self.answered += 1
                    last = time.monotonic()
                if time.monotonic() - last > 30:
                    self.caller.type("Z")
                    last = time.monotonic()
        except Exception as e:  # reported by check_day
            self.error = e


def _wait_sent(caller, text, mark):
    """Waits until the node has sent text after the transcript's first mark
    bytes (for what a screen shows only for a moment)."""
    def sent():
        caller.pump(0.05)
        return text in caller.transcript[mark:]
    wait_until(sent, WAIT, repr(text))


def _steps(caller, *steps):
    """Each (prompt, keys) in turn: waits for the prompt, types the keys."""
    for prompt, keys in steps:
        caller.wait_for(prompt, WAIT)
        caller.type(keys)


def _choose_area(caller, number):
    caller.type("A")
    caller.wait_for("Area number", WAIT)
    caller.type("%d\r" % number)
    caller.wait_for(re.compile(r"Message area: " + re.escape(AREA_NAMES[number]) + r" . \d+ messages"), WAIT)


def _reply_to_first(day, caller, area, tag):
    """In the messages menu: area `area`, message 1, a reply with tag."""
    _choose_area(caller, area)
    _steps(caller, ("Your choice:", "R"), ("(Q)uit.", "F"), ("Start at which message", "1\r"),
           ("Pause after each message", "Y"), ("(Q)uit:", "R"), ("Change the addressee or the subject", "N"),
           ("Make this message private", "N"), ("Ctrl-Z saves", ""))
    mark = len(caller.transcript)
    caller.type("Reply %s\x1a" % tag)
    _wait_sent(caller, b"Saving the message", mark)
    day.note(tag, area, reply=True)
    caller.wait_for("(Q)uit:", WAIT)
    caller.type("Q")
    caller.wait_for("Your choice:", WAIT)


def _private_mail(day, caller, tag):
    _choose_area(caller, LOCAL_JAM)
    _steps(caller, ("Your choice:", "P"), (re.compile(r"^To:", re.M), LISTENER[0] + "\r"),
           ("Subject:", "Mail %s\r" % tag), ("Change the addressee or the subject", "N"),
           ("Make this message private", "Y"), ("Ctrl-Z saves", ""))
    mark = len(caller.transcript)
    caller.type("Private %s\x1a" % tag)
    _wait_sent(caller, b"Saving the message", mark)
    day.note(tag, LOCAL_JAM)
    day.count("mails")
    caller.wait_for("Your choice:", WAIT)


def _messages(day, caller, todo, tag):
    caller.type("M")
    caller.wait_for("Your choice:", WAIT)
    for what in todo:
        if what == "jam":
            _reply_to_first(day, caller, ECHO_JAM, tag + "j")
        elif what == "hudson":
            _reply_to_first(day, caller, ECHO_HUDSON, tag + "h")
        else:
            _private_mail(day, caller, tag + "m")
    caller.type("Q")
    caller.wait_for("press a key", WAIT)


def _files(day, caller):
    caller.type("F")
    caller.wait_for("Your choice:", WAIT)
    caller.type("L")
    caller.wait_for("(E)dit the tagged files, or Enter to go on", WAIT)
    caller.enter()
    caller.wait_for("Your choice:", WAIT)
    day.count("listings")
    caller.type("K")
    caller.wait_for("Keyword to search for:", WAIT)
    caller.type("house\r")
    caller.wait_for(re.compile(r"rules\.txt", re.I), WAIT)
    caller.wait_for("(E)dit the tagged files, or Enter to go on", WAIT)
    caller.enter()
    caller.wait_for("Your choice:", WAIT)
    day.count("searches")
    caller.type("Q")
    caller.wait_for("press a key", WAIT)


_LINE_OR_MORE = re.compile(r"which line\?|More: \(C\)ontinue, \(S\)top, \(N\)onstop\?")


_PROTOCOL_OR_START = re.compile(r"Your choice \(Enter keeps the one you have, \? for help\):|"
                                r"\(S\)tart, start and \(L\)og off after it|"
                                r"\(S\)tart, \(C\)hange protocol, or \(Q\)uit\?")


def _zmodem_chosen(caller):
    """A caller who has no protocol yet chooses Zmodem."""
    if caller.wait_for(_PROTOCOL_OR_START, WAIT).group(0).startswith("Your choice"):
        caller.type("Z")
        caller.wait_for("Press Enter to continue", WAIT)
        caller.enter()


def _ended_well(program, code):
    if code != 0:
        raise AssertionError("%s ended with %d" % (program, code))


def _after_transfer(caller, text):
    """The node's line after a transfer: the relay may have handed it to
    the transfer program as that ended, so a while without it on the screen
    is taken as that (the node waits for Enter either way)."""
    try:
        caller.wait_for(text, 15)
    except AssertionError:
        pass


def _download(day, caller, name):
    """Tags numbers 1 and 2 of the general files and gets them with rz."""
    tag_listed_files(caller, "1 2")
    far = tempfile.mkdtemp(prefix="korvix-day-rz-")
    try:
        _ended_well("rz", zmodem_download(caller, ["rz"], far))
        download_ended(caller, len(DOWNLOADED))
        area = day.bbs.path("files", "general")
        for f in DOWNLOADED:
            with open(os.path.join(area, f), "rb") as a, open(os.path.join(far, f), "rb") as b:
                if a.read() != b.read():
                    raise AssertionError("%s arrived changed" % f)
    finally:
        shutil.rmtree(far, True)
    with day.lock:
        day.downloads[name] = day.downloads.get(name, 0) + len(DOWNLOADED)
    caller.type("Q")
    caller.wait_for("press a key", WAIT)


def _upload(day, caller, name, tag, rng):
    """Uploads a file of its own with sz and describes it."""
    caller.type("F")
    caller.wait_for("Your choice:", WAIT)
    far = tempfile.mkdtemp(prefix="korvix-day-sz-")
    number, rnd = re.search(r"Caller(\d+)-(\d+)", tag).groups()
    file_name = "u%03d%02d.bin" % (int(number), int(rnd))  # a DOS name, the catalogue's kind
    data = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 20000)))
    try:
        with open(os.path.join(far, file_name), "wb") as f:
            f.write(data)
        _ended_well("sz", zmodem_upload(caller, ["sz", file_name], far))
    finally:
        shutil.rmtree(far, True)
    describe_upload(caller, "Upload %s" % tag)
    with day.lock:
        day.uploads[file_name] = (name, data)
    caller.type("Q")
    caller.wait_for("press a key", WAIT)


# ---- transfer steps, for other tests too ----

def tag_listed_files(caller, numbers):
    """From the main menu: lists the caller's file area and tags the files
    of those numbers ("1 2"); at the files menu after."""
    caller.type("F")
    _steps(caller, ("Your choice:", "L"), ("(E)dit the tagged files, or Enter to go on", "T"),
           ("numbers or names to tag:", numbers + "\r"))
    caller.wait_gone("numbers or names to tag:", WAIT)
    caller.wait_for("(E)dit the tagged files, or Enter to go on", WAIT)
    caller.enter()
    caller.wait_for("Your choice:", WAIT)


def hand_over(caller, argv, cwd, mark, **hand):
    """Runs argv (rz, sz) on the caller's terminal once the node has said,
    after the transcript's first mark bytes, how to abort the transfer;
    its exit code.  hand: more of Caller.hand_terminal_to's arguments."""
    _wait_sent(caller, b"aborts).", mark)
    return caller.hand_terminal_to(argv, cwd=cwd, after=b"aborts).", **hand)


def zmodem_download(caller, argv, cwd, **hand):
    """At the files menu with files tagged: downloads them with Zmodem
    (chosen when the caller has no protocol yet) into argv run in cwd;
    its exit code (see hand_over)."""
    caller.type("G")
    caller.wait_for("or Enter to go on:", WAIT)
    caller.enter()
    _zmodem_chosen(caller)
    caller.wait_for("(S)tart, start and (L)og off after it", WAIT)
    mark = len(caller.transcript)
    caller.type("S")
    return hand_over(caller, argv, cwd, mark, **hand)


def download_ended(caller, files):
    """After a download of that many files: the node's count of them (see
    _after_transfer), Enter; at the files menu after."""
    _after_transfer(caller, "%d file%s sent." % (files, "" if files == 1 else "s"))
    caller.enter()
    caller.wait_for("Your choice:", WAIT)


def zmodem_upload(caller, argv, cwd, **hand):
    """At the files menu: uploads with Zmodem what argv (sz and the
    names) run in cwd sends; its exit code (see hand_over)."""
    caller.type("U")
    _zmodem_chosen(caller)
    caller.wait_for("(S)tart, (C)hange protocol, or (Q)uit?", WAIT)
    mark = len(caller.transcript)
    caller.type("S")
    caller.wait_for("Start your upload now", WAIT)
    return hand_over(caller, argv, cwd, mark, **hand)


def to_description(caller):
    """After a one-file upload: at the prompt for its description."""
    _after_transfer(caller, "Please describe each of your uploads.")
    caller.enter()
    caller.wait_for("Description of", WAIT)


def describe_upload(caller, description):
    """After a one-file upload: describes it; at the files menu after."""
    to_description(caller)
    caller.type(description + "\r")
    caller.wait_for("1 file received.", WAIT)
    caller.enter()
    caller.wait_for("Your choice:", WAIT)


def _online_message(day, caller, line, tag):
    caller.type("O")
    # The callers on line come first, a page at a time when there are many.
    if caller.wait_for(_LINE_OR_MORE, WAIT).group(0) != "which line?":
        caller.type("N")  # nonstop
        caller.wait_for("which line?", WAIT)
    caller.type("%d\r" % line)
    caller.wait_for("an empty line ends the text.", WAIT)
    caller.type("Hello %s\r\r" % tag)
    caller.wait_for("Your choice:", WAIT)
    caller.type("S")
    caller.wait_for("Your message has been sent.", WAIT)
    day.count("olms")
    caller.enter()
    caller.wait_for("press a key", WAIT)


def _door(day, caller, name):
    caller.type("D")
    caller.wait_for("Hello, the demo door", WAIT)
    caller.type("H")
    caller.wait_for("Hello %s, this is the demo door." % name, WAIT)
    caller.type("abc")
    caller.wait_for(re.compile(r"^abc$", re.M), WAIT)
    mark = len(caller.transcript)
    caller.type("Q")
    _wait_sent(caller, b"Goodbye from the demo door.", mark)
    caller.wait_for("Hello, the demo door", WAIT)
    caller.type("Q")
    caller.wait_for("press a key", WAIT)
    day.count("doors")


def _one_call(day, front, rng, name, first, listener_line, rnd, think):
    password = "pw" + name.split()[1]
    todo = [a for a in ACTIONS if rng.random() < 0.5]
    rng.shuffle(todo)
    tag = "D%d-%s-%d" % (day.seed, name.split()[1], rnd)
    caller = front.call(timeout=WAIT, telnet_args=("-8", "-E"))  # 8 bits, no escape: Zmodem passes
    try:
        if first:
            register(caller, name, password, city="City " + name.split()[1])
        else:
            logon(caller, name, password)
        caller.wait_for("press a key", WAIT)
        msgs = [a for a in todo if a in ("jam", "hudson", "mail")]
        done_msgs = False
        for what in todo:
            if think:
                caller.settle(rng.uniform(0, think))  # the caller reads what is there
            if what in ("jam", "hudson", "mail"):
                if not done_msgs:
                    _messages(day, caller, msgs, tag)
                    done_msgs = True
            elif what == "files":
                _files(day, caller)
            elif what == "download":
                _download(day, caller, name)
            elif what == "upload":
                _upload(day, caller, name, tag + "u", rng)
            elif what == "olm":
                _online_message(day, caller, listener_line, tag + "o")
            elif what == "door":
                _door(day, caller, name)
        log_off(caller)
        day.count("calls")
        if "jam" in todo or "hudson" in todo:
            day.count("echo_calls")
    finally:
        caller.close()


def _chat_with_sysop(test, bbs, out):
    """The window's call: a caller registers, pages, the sysop chats, the
    caller logs off.  Gives the window (its exit code is checked later)."""
    window, caller = test.make_window_call(bbs, options="-N%d" % 250)
    register(caller, *CHATTER)
    caller.wait_for("press a key", WAIT)
    caller.type("P")
    caller.wait_for("why you would like to chat", WAIT)
    caller.type("A day's chat\r")
    window.wait_for("Chat request", WAIT)
    window.send_keys("c")
    caller.wait_for("The sysop is here", WAIT)
    window.type("hello from the sysop")
    window.send_keys("Enter")
    caller.wait_for("hello from the sysop", WAIT)
    caller.type("hello from the caller\r")
    window.wait_for("hello from the caller", WAIT)
    mark = len(caller.transcript)
    window.send_keys("Escape")
    _wait_sent(caller, b"The chat has ended", mark)
    caller.wait_for("press a key", WAIT)
    log_off(caller)
    out("day: the sysop chatted with %s" % CHATTER[0])
    return window


class _Poster(threading.Thread):
    """jamnntpd posting into the JAM echomail area every second or so."""

    def __init__(self, day, peer):
        super().__init__(daemon=True)
        self.day, self.peer = day, peer
        self.stop = threading.Event()
        self.error = None

    def run(self):
        n = 0
        try:
            while not self.stop.wait(1.0):
                n += 1
                tag = "D%d-nntp-%d" % (self.day.seed, n)
                c = self.peer.connect()
                c.cmd("GROUP ECHO")
                status = c.post(["From: Peer <peer@example.org>", "Newsgroups: ECHO", "Subject: News %d" % n],
                                ("Article %s\n" % tag).encode())
                c.close()
                if not status.startswith(b"240"):
                    raise AssertionError("jamnntpd refused the post: %r" % status)
                self.day.note(tag, ECHO_JAM)
        except Exception as e:  # reported by check_day
            self.error = e


def run_day(test, callers, rounds=2, seconds=0, seed=None, think=0, out=print):
    """The day; gives a Day with bbs, front, window, peer and its counts.
    Rounds go on until `seconds` have passed (MAX_ROUNDS at the most);
    before each step of a call the caller waits up to `think` seconds."""
    seed = random.randrange(1 << 30) if seed is None else seed
    out("day: seed %d (KORVIX_E2E_DAY_SEED=%d repeats this day)" % (seed, seed))
    day = Day(seed, callers)
    rng = random.Random(seed)
    bbs = test.make_system()
    with open(bbs.path("pagestat.ra"), "w") as f:
        f.write("3")  # the sysop can be paged at any hour
    day.bbs = bbs
    hp = _hudson_peer()
    hp.post(bbs.path("msgbase"), HUDSON_BOARD, b"Hudson Peer", b"All", b"Hudson thread",
            ("First D%d-hudson\r" % seed).encode())
    day.note("D%d-hudson" % seed, ECHO_HUDSON)
    peer = test.make_jamnntpd([("ECHO", bbs.path("msgbase", "jam", "echo")),
                               ("LOCAL", bbs.path("msgbase", "jam", "local"))])
    day.peer = peer
    c = peer.connect()
    c.cmd("GROUP ECHO")
    c.post(["From: Peer <peer@example.org>", "Newsgroups: ECHO", "Subject: JAM thread"],
           ("First D%d-jam\n" % seed).encode())
    c.close()
    day.note("D%d-jam" % seed, ECHO_JAM)

    front = bbs.telnet_front_end()
    day.front = front
    listener = front.call(timeout=WAIT)
    register(listener, *LISTENER)
    listener.wait_for("press a key", WAIT)
    wait_until(lambda: any(u["Name"] == LISTENER[0] for u in bbs.records("useron")), WAIT, "the listener on line")
    line = next(u["Line"] for u in bbs.records("useron") if u["Name"] == LISTENER[0])
    day.listener = _Listener(listener)
    day.listener.start()

    poster = _Poster(day, peer)
    poster.start()
    chat = {}

    def chat_call():
        try:
            chat["window"] = _chat_with_sysop(test, bbs, out)
        except Exception as e:
            chat["error"] = e
    chatter = threading.Thread(target=chat_call, daemon=True)
    chatter.start()

    started = time.monotonic()
    rngs = {n: random.Random(rng.random()) for n in day.names}
    while day.rounds < rounds or (time.monotonic() - started < seconds and day.rounds < MAX_ROUNDS):
        day.rounds += 1
        errors = {}

        def one(name, rnd=day.rounds):
            try:
                _one_call(day, front, rngs[name], name, rnd == 1, line, rnd, think)
            except Exception as e:  # reported below with the caller's name
                errors[name] = e
        threads = [threading.Thread(target=one, args=(n,)) for n in day.names]
        for t in threads:
            t.start()
        for t in threads:
            t.join(WAIT * 20)
        for name, e in sorted(errors.items()):
            out("day: round %d, %s: %s" % (day.rounds, name, e))
        test.assertEqual(sorted(errors), [], "round %d" % day.rounds)
        out("day: round %d done, %.0f s" % (day.rounds, time.monotonic() - started))
    day.took = time.monotonic() - started

    chatter.join(WAIT * 5)
    test.assertNotIn("error", chat)
    day.window = chat["window"]
    poster.stop.set()
    poster.join(30)
    test.assertIsNone(poster.error)
    # The listener has had every on-line message and notice sent to it.
    wait_until(lambda: bytes(listener.transcript).count(b"Message from") >= day.olms
               and bytes(listener.transcript).count(b"wrote a message to you in") >= day.mails, WAIT,
               "the listener's messages")
    day.listener.stop.set()
    day.listener.join(30)
    test.assertIsNone(day.listener.error)
    listener.settle(1)  # the menu waits again (the messages scrolled it away)
    log_off(listener)
    listener.close()
    out("day: " + day.summary())
    return day


def _tags(text):
    return re.findall(rb"D\d+-[A-Za-z0-9]+-\d+[jhm]?o?|D\d+-(?:hudson|jam)", text)


def check_day(test, day):
    bbs, seed = day.bbs, day.seed
    calls = day.rounds * len(day.names) + 1  # and the listener's
    # A node ends with errorlevel 4 after a call that posted echomail (for
    # the mailer to pack it), with 0 after any other.
    codes = day.front.wait_exits(calls, timeout=WAIT)
    test.assertEqual(sorted(codes), [0] * (calls - day.echo_calls) + [4] * day.echo_calls)
    code, _ = day.window.wait_exit()
    test.assertEqual(code, 0)
    listener = bytes(day.listener.caller.transcript)
    test.assertEqual(listener.count(b"Message from"), day.olms)
    test.assertEqual(listener.count(b"wrote a message to you in"), day.mails)

    want = {a: sorted(t for t, x in day.posted.items() if x == a) for a in (ECHO_JAM, LOCAL_JAM, ECHO_HUDSON)}

    # JAM, through our own reader: every message once; replies linked to 1.
    for area in (ECHO_JAM, LOCAL_JAM):
        listing = msgbase("list", str(area), env=bbs.env())
        numbers = [int(m) for m in re.findall(rb"^ *#?(\d+)", listing, re.M)]
        seen = []
        for n in numbers:
            dump = msgbase("dump", str(area), str(n), env=bbs.env())
            tags = _tags(dump)
            test.assertTrue(tags, dump)
            seen.append(tags[-1].decode())
            if tags[-1].decode() in day.replies:
                test.assertIn(b"Replies: to 1,", dump)
        test.assertEqual(sorted(seen), want[area], "area %d" % area)

    # jamnntpd lists exactly the JAM echomail messages.
    c = day.peer.connect()
    status = c.cmd("GROUP ECHO")
    count = int(status.split()[1])
    test.assertEqual(count, len(want[ECHO_JAM]))
    first_mid = None
    got = []
    for n in range(1, count + 1):
        status, lines = c.multi("ARTICLE %d" % n)
        test.assertTrue(status.startswith(b"220"), status)
        text = b"\n".join(lines)
        tag = _tags(text)[-1].decode()
        got.append(tag)
        if n == 1:
            first_mid = next(l for l in lines if l.startswith(b"Message-ID: ")).split(b": ", 1)[1]
        if tag in day.replies:
            test.assertIn(b"References: " + first_mid, lines)
    c.close()
    test.assertEqual(sorted(got), want[ECHO_JAM])

    # The independent Hudson reader reads the Hudson base.
    hp = _hudson_peer()
    msgs = hp.live(bbs.path("msgbase"), HUDSON_BOARD)
    tags = [_tags(m["text"])[-1].decode() for m in msgs]
    test.assertEqual(sorted(tags), want[ECHO_HUDSON])
    first = msgs[0]["MsgNum"]
    for m, t in zip(msgs, tags):
        if t in day.replies:
            test.assertEqual(m["PrevReply"], first, t)
    info = hp.read_info(bbs.path("msgbase"))
    test.assertEqual(info["ActiveMsgs"][HUDSON_BOARD - 1], len(msgs))

    # The user files: whole and in step.
    names = day.names + [LISTENER[0], CHATTER[0]]
    users = bbs.records("users")
    test.assertEqual(sorted(u["Name"] for u in users), sorted(names + ["Sysop Test"]))
    idx = bbs.records("usersidx")
    test.assertEqual(len(idx), len(users))
    from .records import name_key
    for u, i in zip(users, idx):
        test.assertEqual(i["NameCrc"], name_key(u["Name"]), u["Name"])
    test.assertEqual(len(bbs.records("lastread")), len(users))
    for u in users:
        if u["Name"] in day.names:
            test.assertEqual(u["NoCalls"], day.rounds, u["Name"])
    for base in ("echo", "local"):
        p = bbs.path("msgbase", "jam", base + ".jlr")
        if not os.path.exists(p):
            continue
        with open(p, "rb") as f:
            jlr = f.read()
        test.assertEqual(len(jlr) % 16, 0)
        recs = [struct.unpack_from("<4I", jlr, i) for i in range(0, len(jlr), 16)]
        test.assertEqual(len({r[1] for r in recs}), len(recs), "one pointer a user in " + base)
        for crc, user_id, last, high in recs:
            test.assertLess(user_id, len(users))
            test.assertEqual(crc, jam_name_crc(users[user_id]["Name"].encode("cp437")), base)
    test.assertEqual({u["Name"] for u in bbs.records("useron")}, {""})
    if os.path.exists(bbs.path("taglist.ra")):
        test.assertEqual(os.path.getsize(bbs.path("taglist.ra")) % 50, 0)
        bbs.records("tag", bbs.path("taglist.ra"))

    # Every upload in the catalogue once, with its file and its uploader;
    # every download counted once in the caller's record and the file's.
    hdrs = bbs.records("fdbhdr", bbs.path("filebase", "HDR", "fdb%d.hdr" % UPLOAD_AREA))
    listed = [h["FileName"].lower() for h in hdrs]
    test.assertEqual(sorted(n for n in listed if n in day.uploads), sorted(day.uploads))
    for h in hdrs:
        if h["FileName"].lower() in day.uploads:
            who, data = day.uploads[h["FileName"].lower()]
            test.assertEqual(h["UploaderName"], who)
            with open(bbs.path("files", "uploads", h["FileName"]), "rb") as f:
                test.assertEqual(f.read(), data, h["FileName"])
    for u in users:
        test.assertEqual(u["Downloads"], day.downloads.get(u["Name"], 0), u["Name"])
    general = {h["FileName"].lower(): h for h in bbs.records("fdbhdr", bbs.path("filebase", "HDR", "fdb1.hdr"))}
    times = sum(day.downloads.values()) // len(DOWNLOADED)
    for f in DOWNLOADED:
        test.assertEqual(general[f]["DownloadCount"], times, f)

    # The log: every line whole, every call there.
    texts = [e.text for e in bbs.log_lines()]
    for n in day.names:
        test.assertEqual(texts.count(n + " on-line at 65529 BPS"), day.rounds, n)
    test.assertEqual(texts.count("User off-line"), calls + 1)  # and the window's call
