/*
 * Runs the periodic session check and the RAXIT semaphores against a fake line and a fake clock,
 * so minutes of call time pass without waiting. SetUp starts with ample time and no inactivity
 * limit, and a test then changes the conditions it is about. RunFor alternates CheckSession with
 * half-second steps of the clock; the results are read from the text on line_, the session flags,
 * the log and the scratch directory.
 */
#include <filesystem>

#include "foundation/dates.h"
#include "terminal/output.h"
#include "tests/support/fake_line.h"
#include "tests/session/session_fixture.h"
#include "tests/support/fake_clock.h"

namespace korvix::test {
namespace {

class SessionCheckTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    OpenEnglish();
    ComPortObj = &line_;
    Exitinfo->Speed = 2400;
    RaConfig->PressEnterSeconds = 1;  // the warnings' Enter is a pause here
    ResetDayTimers();
    SessionCheckBusy = false;
    CheckInactivity = true;
    SetInactivityLimit(0);
    Exitinfo->MinutesLeft = 100;
    LimitsInfo->DailyMinutes = 200;
  }
  void TearDown() override {
    // line_ belongs to the fixture, so the pointer is dropped before the base frees the session
    // objects.
    ComPortObj = nullptr;
    SessionTest::TearDown();
  }
  ShortString PromptText(uint16_t nr) {
    ShortString s;
    // Colour codes are off during the fetch so that the plain text can be searched for in what the
    // line received; the flag ends up true whatever it was before.
    PromptColorCodes = false;
    LangObj->GetPrompt(nr, s);
    PromptColorCodes = true;
    return s;
  }
  // Runs the check every half second for at most the given seconds or until
  // it fails.
  void RunFor(int seconds) {
    // The check comes before the step, so RunFor(4) makes at most eight checks and a failed one
    // leaves the clock where it is.
    for (int i = 0; i < seconds * 2 && CheckSession(); ++i) clock_->Advance(500);
  }

  ScopedFakeClock clock_{2026, 12, 21, 12, 0, 0};
  FakeLine line_;
};

TEST_F(SessionCheckTest, RaxitSemaphoresEndOnlyTheirNode) {
  // The whole node number must match: RAXIT1.5 ends node 1 with exit code 5 but leaves nodes 10
  // and 11 running. A matching file is consumed, letter case does not matter, and a directory of
  // that name is ignored.
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    int32_t node;
    int exitCode;  // -1: the node goes on
    std::vector<std::string> left;
  } cases[] = {
      {{"RAXIT12.30"}, {}, 12, 30, {}},
      {{"RAXIT12.30"}, {}, 1, -1, {"RAXIT12.30"}},
      {{"RAXIT1.5"}, {}, 10, -1, {"RAXIT1.5"}},
      {{"RAXIT1.5"}, {}, 11, -1, {"RAXIT1.5"}},
      {{"RAXIT1.5", "RAXIT10.6"}, {}, 1, 5, {"RAXIT10.6"}},
      {{"raxit3.7"}, {}, 3, 7, {}},
      {{}, {"RAXIT4.9"}, 4, -1, {"RAXIT4.9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    std::filesystem::remove_all(dir_.file("sem"));
    std::filesystem::create_directories(dir_.file("sem"));
    for (const std::string& f : c.files) dir_.write(Sem(f), "");
    for (const std::string& d : c.dirs) std::filesystem::create_directories(dir_.file(Sem(d)));
    NodeNumber = c.node;
    int code = -1;
    try {
      CheckRaxitSemaphore();
    } catch (const ProgramHalt& h) {
      code = h.ExitCode;
    }
    EXPECT_EQ(code, c.exitCode);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir_.file("sem")))
      left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left);
  }
}

TEST_F(SessionCheckTest, TheTwoMinuteAndOneMinuteWarningsComeOnceEach) {
  // 57 minutes used plus 3 left make exactly the daily 60, so both limits run out together.
  Exitinfo->MinutesLeft = 3;
  LimitsInfo->DailyMinutes = 60;
  Exitinfo->UserInfo.Elapsed = 57;
  SessionState.NextMinuteCharge = GetCurrentSecs() + 60;
  const std::string warning = PromptText(65).str();
  ASSERT_FALSE(warning.empty());
  RunFor(150);
  EXPECT_EQ(line_.Count(warning), 1) << "two minutes";
  EXPECT_TRUE(SessionState.TwoMinuteWarned);
  EXPECT_FALSE(SessionState.OneMinuteWarned);
  // The 120 seconds are an upper bound, as RunFor stops once the check fails. The line still holds
  // the first warning, hence a count of 2.
  RunFor(120);
  EXPECT_EQ(line_.Count(warning), 2) << "one minute";
  EXPECT_TRUE(SessionState.OneMinuteWarned);
  EXPECT_TRUE(SessionEnded);
  EXPECT_EQ(line_.Count(PromptText(64).str()), 1);
  EXPECT_EQ(Exitinfo->UserInfo.Elapsed.get(), 60) << "no minute is charged past the day's limit";
  std::string log = Log();
  EXPECT_NE(log.find("Daily timelimit exceeded"), std::string::npos);
  EXPECT_NE(log.find("User off-line"), std::string::npos);
}

TEST_F(SessionCheckTest, AnUnlimitedCallerIsNeverWarned) {
  LimitsInfo->DailyMinutes = 32767;
  Exitinfo->MinutesLeft = 32767;
  RunFor(300);
  EXPECT_FALSE(SessionEnded);
  EXPECT_FALSE(SessionState.TwoMinuteWarned);
}

TEST_F(SessionCheckTest, InactivityWarnsOnlyAboveThirtySeconds) {
  for (uint16_t limit : {30, 31}) {
    SCOPED_TRACE(limit);
    // Both limits share one fixture, so the first round's end state and sent text are cleared.
    // Forty seconds outlast either limit: 30 gives only prompt 66, 31 gives warning 67 as well.
    SessionEnded = false;
    ResetEndCall();
    line_.sent.clear();
    SessionState.InactivityWarned = false;
    SetInactivityLimit(limit);
    ResetInactivityTimer();
    RunFor(40);
    EXPECT_TRUE(SessionEnded);
    EXPECT_EQ(line_.Count(PromptText(67).str()), limit > 30 ? 1 : 0);
    EXPECT_EQ(line_.Count(PromptText(66).str()), 1);
  }
  EXPECT_NE(Log().find("Inactivity timeout"), std::string::npos);
}

TEST_F(SessionCheckTest, AKeyAfterTheInactivityWarningRestartsIt) {
  SetInactivityLimit(60);
  ResetInactivityTimer();
  RunFor(40);
  FlushOutBlock();
  EXPECT_EQ(line_.Count(PromptText(67).str()), 1);
  // The two runs add up to 80 seconds, past the limit of 60; without this restart the session
  // would end.
  ResetInactivityTimer();  // the caller pressed a key
  RunFor(40);
  FlushOutBlock();
  EXPECT_EQ(line_.Count(PromptText(67).str()), 2);
  EXPECT_FALSE(SessionEnded);
}

TEST_F(SessionCheckTest, LostCarrierOnlyEndsTheSession) {
  line_.carrier = false;
  EXPECT_FALSE(CheckSession());
  EXPECT_TRUE(SessionEnded);
  EXPECT_FALSE(TerminateCallDone);
  EXPECT_FALSE(CheckSession());
}

TEST_F(SessionCheckTest, OnlineMessagesAreShownAndErasedUnlessEmpty) {
  SessionState.OnlineMessagesOn = true;
  dir_.write(Sem("NODE1.RA"), "");
  RunFor(4);
  EXPECT_TRUE(dir_.exists(Sem("NODE1.RA"))) << "an empty file stays";
  dir_.write(Sem("NODE1.RA"), "Hello from node 2\r\n");
  RunFor(4);
  FlushOutBlock();
  // Removing the file and emptying it both count as erased.
  EXPECT_TRUE(!dir_.exists(Sem("NODE1.RA")) || dir_.read(Sem("NODE1.RA")).empty());
  EXPECT_EQ(line_.Count("Hello from node 2"), 1);
  EXPECT_TRUE(SessionState.OnlineMessagesOn);
}

TEST_F(SessionCheckTest, NothingButTheCarrierBeforeTheCallIsPrepared) {
  SessionCheckBusy = true;
  // One second would run out well within the ten if the busy flag did not hold the check back.
  SetInactivityLimit(1);
  ResetInactivityTimer();
  RunFor(10);
  EXPECT_FALSE(SessionEnded);
}

}  // namespace
}  // namespace korvix::test
