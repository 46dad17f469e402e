"""A day on the BBS at the size CI runs: KORVIX_E2E_DAY_CALLERS callers at
once (default 8) for KORVIX_E2E_DAY_ROUNDS rounds (default 2), each call a
random mix drawn from KORVIX_E2E_DAY_SEED (a new seed when unset; the seed
is printed), while jamnntpd posts and the sysop chats at the window.  The
day and its checks are korvix_e2e.day's; bench/bench_day.py runs the full
day."""
import os

from korvix_e2e import E2ETestCase, main
from korvix_e2e.day import check_day, run_day


class DayTest(E2ETestCase):
    def test_a_day_on_the_bbs(self):
        seed = os.environ.get("KORVIX_E2E_DAY_SEED")
        day = run_day(self, int(os.environ.get("KORVIX_E2E_DAY_CALLERS", "8")),
                      rounds=int(os.environ.get("KORVIX_E2E_DAY_ROUNDS", "3")),
                      seed=int(seed) if seed else None)
        check_day(self, day)


if __name__ == "__main__":
    main()
