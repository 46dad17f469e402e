"""Every item of every menu of the starter system, as a caller takes them.

`walk_starter_menus(ui, ...)` goes from the main menu through each item of
the main, settings, messages, files, Internet and doors menus and back,
waiting for what the item's text promises (a screen, a list, a prompt, a
sub-menu) and failing when a screen says that something failed or is not
there.  `ui` is a caller's screen: `CallerKeys(caller)` for a telnet caller
or `WindowKeys(tmux)` for the sysop's window of a local call.
"""

import re
import time

__all__ = ["CallerKeys", "WindowKeys", "walk_starter_menus", "FAILURE_TEXTS"]

# What no starter item may say: the node's own texts for something that
# failed, is missing or cannot be done.
FAILURE_TEXTS = re.compile(r"not available|not found|could not|cannot|can't|failed|missing|not there|"
                           r"no such|unknown|not allowed|error", re.IGNORECASE)


class CallerKeys:
    """A telnet caller (Caller) as walk_starter_menus drives it.  A step's
    texts are looked for in what the node sent since the step began (a
    screen still shows the texts of the step before)."""

    def __init__(self, caller):
        self.caller = caller
        self.since = 0

    def mark(self):
        self.caller.pump(0)
        self.since = len(self.caller.transcript)

    def _sent(self):
        data = bytes(self.caller.transcript[self.since:])
        data = re.sub(rb"\xff[\xfb-\xfe].|\xff[\xf0-\xfa]|\x1b\[[0-9;?]*[A-Za-z]|\x16\x01.|\x16\x08..", b"", data)
        return data.decode("cp437")

    def type(self, text):
        self.caller.type(text)

    def enter(self):
        self.caller.enter()

    def esc(self):
        self.caller.key("esc")

    def wait_for(self, what):
        def sent():
            text = self._sent()
            return what.search(text) if isinstance(what, re.Pattern) else what in text
        end = time.monotonic() + self.caller.timeout
        while not sent():
            if self.caller.closed or time.monotonic() >= end:
                raise AssertionError("%r not sent since the step began:\n%s" % (what, self._sent()[-1500:]))
            self.caller.pump(0.05)

    def screen(self):
        return self._sent()


class WindowKeys:
    """The caller's screen in the sysop's window of a local call (Tmux)."""

    def __init__(self, tmux):
        self.tmux = tmux

    def type(self, text):
        for part in re.split(r"(\r)", text):
            if part == "\r":
                self.tmux.send_keys("Enter")
            elif part:
                self.tmux.type(part)

    def enter(self):
        self.tmux.send_keys("Enter")

    def esc(self):
        self.tmux.send_keys("Escape")

    def mark(self):
        pass

    def wait_for(self, what):
        self.tmux.wait_for(what)

    def screen(self):
        return self.tmux.capture()


MAIN = "press a key"
CHOICE = "Your choice:"


def _step(ui, keys, *expect, allow=None):
    """Types keys (text; "\\r" is Enter, "<esc>" Esc) and waits for each
    expected text in turn; the screen then must not say that something
    failed (allow: a pattern of such words the item may say)."""
    ui.mark()
    for part in re.split(r"(<esc>)", keys):
        if part == "<esc>":
            ui.esc()
        elif part:
            ui.type(part)
    for what in expect:
        ui.wait_for(what)
    screen = ui.screen()
    if allow:
        screen = re.sub(allow, "", screen)
    bad = FAILURE_TEXTS.search(screen)
    if bad:
        raise AssertionError("after %r the screen says %r:\n%s" % (keys, bad.group(0), ui.screen()))
    return screen


def _screen_item(ui, key, shows, menu=MAIN, allow=None):
    _step(ui, key, shows, "Press Enter", allow=allow)
    _step(ui, "\r", menu)


def walk_main(ui, paged=("does not answer", "Chat")):
    """The main menu's own items (not the sub-menus)."""
    _screen_item(ui, "W", "Callers on line at")
    _step(ui, "O", "Send a message to which line?")
    _step(ui, "\r", MAIN)
    _step(ui, "L", "Search for a name")
    _step(ui, "\r", "Last call", "Press Enter")
    _step(ui, "\r", MAIN)
    _screen_item(ui, "C", "Last callers of")
    _screen_item(ui, "V", "Korvix/GUI version")
    _screen_item(ui, "U", "Use of each hour")
    _screen_item(ui, "T", "Time allowed each day")
    _step(ui, "P", "why you would like to chat")
    _step(ui, "Just saying hello\r", "Paging the sysop", re.compile("|".join(paged)), "Press Enter",
          allow="does not answer")
    _step(ui, "\r", MAIN)


def walk_settings(ui, password):
    _step(ui, "S", "Your settings", CHOICE)
    # Each setting twice: changed and back as it was.  Without ANSI the
    # full-screen editor is kept (Y); without hot keys a choice needs Enter.
    _step(ui, "A", "now switched off", "Press Enter")
    _step(ui, "\r", "Keep it switched on")
    _step(ui, "Y", CHOICE)
    _step(ui, "A", "now switched on", "Press Enter")
    _step(ui, "\r", CHOICE)
    for key in "VCPEFH":
        for again in ("", "\r" if key == "H" else ""):
            _step(ui, key + again, re.compile(r"(is|are) now (switched )?(on|off)|Hot keys are (on|off)", re.I), "Press Enter")
            _step(ui, "\r", CHOICE)
    _step(ui, "L", "Lines on your screen (Enter")
    _step(ui, "\r", "Press Enter")
    _step(ui, "\r", CHOICE)
    _step(ui, "O", "city and country")
    _step(ui, "Springfield\r", CHOICE)
    # The password, changed and changed back.
    for old, new in ((password, password + "x"), (password + "x", password)):
        _step(ui, "W", "Your present password:")
        _step(ui, old + "\r", "New password")
        _step(ui, new + "\r", "once more")
        _step(ui, new + "\r", "has been saved", "Press Enter")
        _step(ui, "\r", CHOICE)
    _step(ui, "Q", MAIN)


def walk_messages(ui):
    _step(ui, "M", "Read messages", CHOICE)
    # A message first, so that reading, scanning and deleting have one.
    _step(ui, "P", "To:")
    _step(ui, "All\r", "Subject:")
    _step(ui, "Starter walk\r", "Change the addressee or the subject")
    _step(ui, "N", "Ctrl-Z saves")
    _step(ui, "Hello from the walk.\r\x1a", "Saving the message", "Send copies")
    _step(ui, "\r", CHOICE)
    _step(ui, "R", "(F)orward")
    _step(ui, "F", "Start at which message")
    _step(ui, "1\r", "Pause after each message")
    _step(ui, "Y", "Hello from the walk.", "(Q)uit:")
    _step(ui, "Q", CHOICE)
    _step(ui, "T", "(Q)uit.")
    _step(ui, "F", "Start at which message")
    _step(ui, "1\r", "Starter walk", "Press Enter")
    _step(ui, "\r", CHOICE)
    _step(ui, "S", "(Q)uit.")
    _step(ui, "F", "Start at which message")
    _step(ui, "1\r", "Mark messages while scanning")
    _step(ui, "N", "Subject :  Starter walk", "No more messages.", "Press Enter")
    _step(ui, "\r", CHOICE)
    _step(ui, "Y", "Looking for your mail", "Press Enter")
    _step(ui, "\r", CHOICE)
    _step(ui, "A", "Area number")
    _step(ui, "2\r", "Message area: Local messages (JAM)")
    _step(ui, "L", "Message areas:", "Echomail (JAM)", "Press Enter")
    _step(ui, "\r", CHOICE)
    _step(ui, "C", "Area numbers to add or remove")
    _step(ui, "\r", CHOICE)
    _step(ui, "B", "(F)orward")
    _step(ui, "F", "Start at which message")
    _step(ui, "1\r", "Pause after each message")
    _step(ui, "Y", "Hello from the walk.", "(Q)uit:")
    _step(ui, "Q", CHOICE)
    _step(ui, "A", "Area number")
    _step(ui, "1\r", "Message area: Local messages ")
    _step(ui, "D", "Number of the message to delete")
    _step(ui, "1\r", "Deleting message 1", "Press Enter")
    _step(ui, "\r", "0 messages", CHOICE)
    _step(ui, "N", "Nodelist browser.")
    _step(ui, "?\r", "Zones of the nodelist", "Zone One", ":")
    _step(ui, "\r", CHOICE)
    _step(ui, "Q", MAIN)


def walk_files(ui, far=None, first_call=False):
    _step(ui, "F", "List the area's files", CHOICE)
    _step(ui, "L", "Files available for download", "welcome.txt", "Enter to go on")
    _step(ui, "\r", CHOICE)
    _step(ui, "K", "Keyword to search for")
    _step(ui, "house rules\r", "rules.txt", "Enter to go on")
    _step(ui, "\r", CHOICE)
    _step(ui, "F", "File name or mask to search for")
    _step(ui, "sysop*\r", "sysop.txt", "Enter to go on")
    _step(ui, "\r", CHOICE)
    # New files since the last call (a first call: every file), then since
    # a date.
    _step(ui, "N", "new since your last call")
    said = _step(ui, "Y", "New files -", re.compile("Enter to go on|Press Enter"))
    if first_call and "welcome.txt" not in said:
        raise AssertionError("a first call's new files leave out welcome.txt:\n" + said)
    _step(ui, "\r", CHOICE)
    _step(ui, "N", "new since your last call")
    _step(ui, "N", "List the files new since (DD-MM-YY)")
    _step(ui, "01-01-20\r", "welcome.txt", "Enter to go on")
    _step(ui, "\r", CHOICE)
    _step(ui, "E", "The tag list is empty.", "File name or mask:")
    _step(ui, "rules.txt\r", "Tag this file?")
    # The exact name found: tagged, and asked whether to look for more.
    said = _step(ui, "Y", "Look for more files of that name")
    if "have been tagged" in said:
        raise AssertionError("tagged without the question for more:\n" + said)
    _step(ui, "N", "1 files have been tagged", "Press Enter")
    _step(ui, "\r", "Your tagged files:", "rules.txt", "Enter to go on")
    if far is None:
        _step(ui, "C", "Clear the whole tag list")
        _step(ui, "Y", "The tag list is empty.")
    _step(ui, "\r", CHOICE)
    if far is not None:
        # The tagged file down with Zmodem into rz.
        caller = ui.caller
        _step(ui, "G", "or Enter to go on:")
        _step(ui, "\r", "Enter keeps the one you have")
        _step(ui, "Z", "Press Enter")
        _step(ui, "\r", "(S)tart")
        ui.type("S")
        if caller.hand_terminal_to(["rz"], cwd=far) != 0:
            raise AssertionError("rz failed")
        caller.wait_for("sent.")
        _step(ui, "\r", CHOICE)
    # The upload's start prompt (the upload itself is the transfer tests').
    _step(ui, "U", "(S)tart, (C)hange protocol, or (Q)uit?")
    _step(ui, "Q", "No files were received.", "Press Enter")
    _step(ui, "\r", CHOICE)
    _step(ui, "V", "Which file would you like to view?")
    _step(ui, "rules.txt\r", "Be kind to the other callers", "Press Enter")
    if hasattr(ui, "caller"):
        # The file's lines (LF alone between them) start at the left margin.
        rows = ui.caller.text().splitlines()
        for line in ("1. Be kind to the other callers", "2. Upload only what you may share."):
            if not any(r.startswith(line) for r in rows):
                raise AssertionError("%r not at the left margin:\n%s" % (line, ui.caller.text()))
    _step(ui, "\r", CHOICE)
    _step(ui, "D", "File name or mask to list")
    _step(ui, "\r", "welcome.txt", "4 files", "Press Enter")
    _step(ui, "\r", CHOICE)
    _step(ui, "C", "File areas:", "Uploads", "Area number")
    _step(ui, "1\r", CHOICE)
    # The archive of the starter's texts shows what it holds.
    _step(ui, "A", "Name of the archive to look into")
    _step(ui, "starter.zip\r", "Contents of", "welcome.txt", "rules.txt", "sysop.txt", "Press Enter")
    _step(ui, "\r", CHOICE)
    _step(ui, "Q", MAIN)


def walk_internet(ui, irc, telnet_host):
    """The Internet menu: the IRC chat joins #korvix on the server of this
    machine (when irc), the telnet item reaches telnet_host ("host:port",
    a TelnetHost whose script says HOST READY and echoes a line)."""
    _step(ui, "I", "IRC chat", CHOICE)
    if irc:
        _step(ui, "C", "#korvix")
        _step(ui, "/QUIT\r", CHOICE)
    if telnet_host:
        _step(ui, "T", "Host to connect to:")
        _step(ui, telnet_host + "\r", "HOST READY")
        _step(ui, "hello host\r", "GOT:hello host")
        _step(ui, "<esc>", CHOICE)
    _step(ui, "Q", MAIN)


def walk_doors(ui):
    _step(ui, "D", "Hello, the demo door", CHOICE)
    _step(ui, "H", ", this is the demo door.", "Q goes back to the BBS")
    _step(ui, "abc", "abc")
    _step(ui, "Q", "Goodbye from the demo door.", CHOICE)
    _step(ui, "Q", MAIN)


def walk_starter_menus(ui, password, irc=True, telnet_host=None, far=None, first_call=False):
    """From the main menu through every starter item and back to it.  With
    far (a directory; a telnet caller only) the files menu downloads the
    tagged file into it with rz; first_call: the caller has not called
    before, so every file is new since the last call."""
    ui.wait_for(MAIN)
    walk_main(ui)
    walk_settings(ui, password)
    walk_messages(ui)
    walk_files(ui, far, first_call)
    walk_internet(ui, irc, telnet_host)
    walk_doors(ui)
