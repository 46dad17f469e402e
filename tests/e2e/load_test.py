"""Many callers at once through one telnet front end, for a few minutes: in
a first round KORVIX_E2E_LOAD_CALLERS new callers (default 50) register at
the same time, then all of them log on again, round after round, until
KORVIX_E2E_LOAD_SECONDS (default 150) have passed (two rounds at the least);
every caller walks the menus and logs off (at most 40 rounds: the new
users' time for the day would run out).  Every call ends with exit code 0,
no record of the shared files is lost or torn, and the system log holds
every call's lines whole.

bench/bench_calls.py runs two rounds of the same load and reports their time
and CPU."""
import os
import threading
import time

from korvix_e2e import E2ETestCase, main, name_key, logon, register, walk

CALLERS = int(os.environ.get("KORVIX_E2E_LOAD_CALLERS", "50"))
SECONDS = float(os.environ.get("KORVIX_E2E_LOAD_SECONDS", "150"))
# A new user of the starter system has 45 minutes a day and every call is
# charged the minute it begins: the rounds stop before the callers' time
# is used up, however fast the calls go.
MAX_ROUNDS = 40
WAIT = 120  # seconds for any one prompt while all the nodes run at once


def run_round(front, names, first_call):
    """Every caller at once; the errors of those that failed."""
    errors = {}

    def one(name):
        caller = front.call(timeout=WAIT)
        try:
            if first_call:
                register(caller, name, "pw" + name.split()[1], city="City " + name.split()[1])
            else:
                logon(caller, name, "pw" + name.split()[1])
            walk(caller)
        except Exception as e:  # reported below with the caller's name
            errors[name] = e
        finally:
            caller.close()

    threads = [threading.Thread(target=one, args=(n,)) for n in names]
    for t in threads:
        t.start()
    for t in threads:
        t.join(WAIT * 10)
    return errors


def run_load(test, callers, seconds=0):
    """Rounds until `seconds` have passed, two at the least; gives the
    system, the front end, the callers' names, the number of rounds and the
    time taken."""
    bbs = test.make_system()
    front = bbs.telnet_front_end()
    names = ["Load Caller%03d" % i for i in range(callers)]
    started = time.monotonic()
    rnd = 0
    while rnd < 2 or (time.monotonic() - started < seconds and rnd < MAX_ROUNDS):
        rnd += 1
        errors = run_round(front, names, rnd == 1)
        test.assertEqual(errors, {}, "round %d" % rnd)
        codes = front.wait_exits(rnd * callers, timeout=WAIT)
        test.assertEqual(codes, [0] * (rnd * callers), "round %d" % rnd)
    return bbs, front, names, rnd, time.monotonic() - started


def check_user_files(test, bbs, names, rounds):
    """Every new user is in the user file once, whole, with its index and
    last-read record, and called `rounds` times; read_records fails on a
    torn record."""
    users = bbs.records("users")
    test.assertEqual(sorted(u["Name"] for u in users), sorted(names + ["Sysop Test"]))
    idx = bbs.records("usersidx")
    lastread = bbs.records("lastread")
    test.assertEqual((len(idx), len(lastread)), (len(users), len(users)))
    for u, i in zip(users, idx):
        test.assertEqual(i["NameCrc"], name_key(u["Name"]), u["Name"])
    for u in users[1:]:
        number = u["Name"].split()[1][len("Caller"):]
        test.assertEqual(u["PasswordCrc"], name_key("pwCaller" + number), u["Name"])
        test.assertEqual(u["Location"], "City Caller" + number)
        test.assertEqual(u["NoCalls"], rounds, u["Name"])


class LoadTest(E2ETestCase):
    def test_many_callers_at_once(self):
        bbs, front, names, rounds, _ = run_load(self, CALLERS, SECONDS)
        calls = rounds * CALLERS

        check_user_files(self, bbs, names, rounds)

        # One lastcall record per call, each caller once a round.  (The file
        # starts again on a new day: a run across midnight keeps today's.)
        lastcall = bbs.records("lastcall")
        if len(lastcall) == calls:
            self.assertEqual(sorted(c["Name"] for c in lastcall), sorted(names * rounds))
        else:
            self.assertLess(len(lastcall), calls)
        self.assertEqual(bbs.records("sysinfo")[0]["TotalCalls"], calls)
        useron = bbs.records("useron")
        self.assertLessEqual(len(useron), CALLERS)
        self.assertEqual({u["Name"] for u in useron}, {""})

        # The log: every line whole, every call's lines there.
        log = bbs.log_lines()
        texts = [e.text for e in log]
        for n in names:
            self.assertEqual(texts.count(n + " on-line at 65529 BPS"), rounds, n)
        self.assertEqual(texts.count("Completed new-user procedure"), CALLERS)
        self.assertEqual(texts.count("User requested to terminate call"), calls)
        self.assertEqual(texts.count("User off-line"), calls)
        # Each call's lines carry its own node number.
        for e in log:
            if e.text.endswith(" on-line at 65529 BPS"):
                self.assertTrue(1 <= e.node <= CALLERS, e)


if __name__ == "__main__":
    main()
