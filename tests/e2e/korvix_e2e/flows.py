"""Flows: the starter system's registration, logon and menus as a caller
goes through them."""

import re

__all__ = ["register", "answer_newuser", "logon", "welcome", "mail_check", "menu_screen", "walk", "log_off"]

# ---- the starter system's logon, as a caller goes through it ----

def _send_keys(caller, *parts):
    # Texts are CP437; bytes go as they are (telnet commands in a field).
    caller.send_raw(b"".join(p if isinstance(p, bytes) else p.encode("cp437") for p in parts))


def register(caller, name, password, city="Springfield", handle="", enter="\r", language="1", newuser=("", "", "")):
    """Answers the starter system's new-user questions (English prompts):
    ANSI yes, 24 lines, then its NEWUSER questionnaire with newuser =
    (how the caller heard of the system, interests, the name of the
    caller's own system or "" for none); newuser=None leaves the
    questionnaire to the test.  enter is what the caller's Enter key sends
    (the telnet client turns "\\r" into CR NUL or CR LF itself).  Every
    answer may be a text or bytes (sent as they are)."""
    steps = [("full name:", (name, enter)), ("Language:", (language, enter)), ("spelled correctly", ("Y",)),
             ("ANSI colour", ("Y",)), ("Lines on your screen", (enter,)), ("city and country", (city, enter)),
             ("Choose a handle", (handle, enter)), ("New password", (password, enter)),
             ("password once more", (password, enter)), ("everything correct", ("Y",))]
    for prompt, keys in steps:
        caller.wait_for(prompt)
        _send_keys(caller, *keys)
    if newuser is not None:
        answer_newuser(caller, *newuser, enter=enter)
        welcome(caller, enter)
        mail_check(caller, enter)


def answer_newuser(caller, heard, interests, own_system, enter="\r"):
    """Answers the starter system's NEWUSER questionnaire."""
    caller.wait_for("How did you hear")
    _send_keys(caller, heard, enter)
    caller.wait_for("What interests you")
    _send_keys(caller, interests, enter)
    caller.wait_for("system of your own")
    _send_keys(caller, "Y" if own_system else "N")
    if own_system:
        caller.wait_for("What is it called")
        _send_keys(caller, own_system, enter)


_NEW_FILES_OR_MENU = re.compile(r"new since your last call|main menu")


def logon(caller, name, password, enter="\r", new_files="N"):
    """Logs an existing user on at the starter system's name prompt and
    passes the welcome screen and the mail check (what the check said is
    returned); a caller who has called before is then asked whether to
    list the new files and answers new_files ("N": the caller is then at
    the main menu; "Y": the new-files listing runs)."""
    caller.wait_for("full name:")
    _send_keys(caller, name, enter)
    caller.wait_for("Password:")
    _send_keys(caller, password, enter)
    welcome(caller, enter)
    said = mail_check(caller, enter)
    if caller.wait_for(_NEW_FILES_OR_MENU).group(0) != "main menu":
        _send_keys(caller, new_files)
    return said


def welcome(caller, enter="\r"):
    """Passes the welcome screen after a logon: it waits for Enter."""
    caller.wait_for("Press Enter to continue")
    _send_keys(caller, enter)


_MAIL_CHECK = re.compile(r"There is no new mail for you|Read your mail now")


def mail_check(caller, enter="\r"):
    """Passes the personal-mail check after the welcome: the "no new mail"
    screen, or the list of mail waiting, where it answers no (the starter
    system's newuser.msg waits for every new caller).  Returns what the
    check said."""
    said = caller.wait_for(_MAIL_CHECK).group(0)
    _send_keys(caller, enter if said.startswith("There") else "N")
    return said


def menu_screen(caller, key, shows, answer=None):
    """At the main menu: takes the item of hot key key, answers its question
    when answer = (prompt, keys) is given, waits for shows and for the
    screen's press-Enter prompt, and gives the screen's text; Enter then
    brings the menu back."""
    caller.type(key)
    if answer:
        caller.wait_for(answer[0])
        _send_keys(caller, answer[1])
    caller.wait_for(shows)
    caller.wait_for("Press Enter")
    screen = caller.text()
    caller.enter()
    caller.wait_for("press a key")
    return screen


def walk(caller):
    """From the main menu: the settings and back, the version and the usage
    screens, then goodbye; returns once the node has closed the line."""
    caller.wait_for("press a key")
    caller.type("S")
    caller.wait_for("Your settings")
    caller.type("Q")
    caller.wait_for("main menu")
    menu_screen(caller, "V", "Korvix/GUI version")
    menu_screen(caller, "U", "Use of each hour")
    caller.type("G")
    caller.wait_closed()


def log_off(caller):
    """Says goodbye at the starter system's main menu (G) and waits until
    the node has closed the line."""
    caller.type("G")
    caller.wait_for("Thanks for calling")
    caller.wait_closed()
