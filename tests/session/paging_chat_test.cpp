// Paging the sysop and chatting, on the memory console with the fake line:
// which page rings and which is counted, the answers of the chat request
// window, what the caller and the capture file get from a chat, the split
// screen with an IEMSI terminal, and the chat's ends.
#include "session/chat.h"

#include <optional>
#include <string>
#include <vector>

#include "foundation/dates.h"
#include "session/logon.h"
#include "session/menu_dispatch.h"
#include "session/paging.h"
#include "session/windows/main_window.h"
#include "terminal/statuspages.h"
#include "tests/session/caller_session_fixture.h"
#include "tests/session/memory_window.h"

namespace korvix {
namespace {

class PagingChatTest : public test::CallerSession {
 protected:
  void SetUp() override {
    CallerSession::SetUp();
    window_.emplace();
    memory_ = window_->console;
    InstallPagingParts();
    InstallChatParts();
    SetPrompts({{1, "Y Yes\xff"}, {2, "N No\xff"}, {69, "The sysop is here."}, {70, "Chatting locally."},
                {71, "Chat ended."}, {107, "Not available now:"}, {108, "Only"}, {109, "pages."},
                {110, "Why?"}, {111, "No answer."}, {112, "Leave a message Y"}, {258, "Press Enter"}});
    PageStatFileName = ShortString(dir_.file("pagestat.ra"));
    config_.MaxPages = 3;
    config_.PageSeconds = 20;
    config_.AskPageReason = true;
    config_.PageMsgArea = 4;
    for (int d = 0; d < 7; ++d) {
      config_.PageStart[d] = "08:00";
      config_.PageEnd[d] = "22:00";
    }
    info_.UserInfo.Location = "Springfield";
    LogonMessages.EnterMessage = [this](uint8_t area, const ShortString& to) {
      messages.push_back(std::to_string(area) + " to " + to.str());
    };
    Chat() = ChatState{};
  }
  void TearDown() override {
    LogonMessages.EnterMessage = nullptr;
    MainWindowHooks = MainWindowHookTable{};
    window_.reset();
    CallerSession::TearDown();
  }
  uint64_t Now() { return clock_->MonotonicMs(); }
  // The menu command of type 11 with the caller's keys arriving as the node
  // waits for them and the sysop's at the times given.
  std::string Page(const std::string& callerKeys, const std::string& options = "Paging the sysop now") {
    com_.Type(callerKeys);
    size_t mark = com_.sent.size();
    bool changed = false;
    ExecuteMenuCommand(11, options, "", changed);
    return Sent(mark);
  }
  std::optional<test::MemoryWindow> window_;
  MemoryConsoleBackend* memory_ = nullptr;
  std::vector<std::string> messages;
};

TEST_F(PagingChatTest, WhoIsPagedAndWhatIsCounted) {
  struct Case {
    std::string name;
    const char* pagestat;      // nullptr: no file
    std::string hoursToday;    // "" keeps 08:00-22:00
    std::string callerKeys;
    const char* logLine;       // nullptr: no page line
    bool rings;
    int counted;
  };
  const Case cases[] = {
      {"an empty reason", "3", "", "\r", nullptr, false, 0},
      {"paging on", "3", "", "Hello\r\rN", "Sysop paged (no response)", true, 1},
      {"no pagestat.ra", nullptr, "", "Hello\r\rN", "Sysop paged (no response)", true, 1},
      {"paging off", "2", "", "Hello\r\rN", "Sysop paged (outside paging hours)", false, 0},
      {"inside the hours", "1", "", "Hello\r\rN", "Sysop paged (no response)", true, 1},
      {"outside the hours", "1", "13:00", "Hello\r\rN", "Sysop paged (outside paging hours)", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.pagestat)
      dir_.write("pagestat.ra", c.pagestat);
    else
      std::remove(dir_.file("pagestat.ra").c_str());
    const int day = GetDayOfWeek();
    config_.PageStart[day] = c.hoursToday.empty() ? "08:00" : c.hoursToday.c_str();
    config_.PageEnd[day] = c.hoursToday.empty() ? "22:00" : "14:00";
    info_.PageCount = 0;
    info_.WantsChat = false;
    const size_t logBefore = log().size();
    const uint64_t start = Now();
    Page(c.callerKeys);
    const std::string logged = log().substr(logBefore);
    if (c.logLine) {
      EXPECT_NE(logged.find(c.logLine), std::string::npos) << logged;
      EXPECT_TRUE(info_.WantsChat);
    } else {
      EXPECT_EQ(logged.find("Sysop paged"), std::string::npos) << logged;
      EXPECT_FALSE(info_.WantsChat);
    }
    // An unanswered ring lasts the ring time.
    EXPECT_EQ(Now() - start >= 20000, c.rings);
    EXPECT_EQ(info_.PageCount.get(), c.counted);
  }
  EXPECT_EQ(dir_.read("pagestat.ra"), "1");
  EXPECT_TRUE(messages.empty()) << "every caller said no to the message";
}

TEST_F(PagingChatTest, TheAnswersOfTheChatRequestWindow) {
  dir_.write("pagestat.ra", "3");
  struct Case {
    std::string name;
    std::string console;  // typed at the window while it rings
    std::string logLine;
    bool offered;         // the caller is offered a message to the sysop
    bool wantsChat;
  };
  const Case cases[] = {
      {"abort", "A", "Sysop paged (aborted at local console)", true, true},
      {"no answer", "", "Sysop paged (no response)", true, true},
      {"chat", "c", "Sysop paged (chatted with user)", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    info_.PageCount = 0;
    info_.WantsChat = false;
    Chat() = ChatState{};
    const size_t logBefore = log().size();
    // The sysop answers once the window rings (the caller has typed the
    // reason by then); in the chat, Esc ends it.
    if (!c.console.empty()) memory_->Type(c.console, Now() + 8000);
    if (c.name == "chat") memory_->Type("\x1b", Now() + 12000);
    std::string seen = Page("My reason\r\rY");
    const std::string logged = log().substr(logBefore);
    EXPECT_NE(logged.find("Page reason : My reason"), std::string::npos) << logged;
    EXPECT_NE(logged.find(c.logLine), std::string::npos) << logged;
    EXPECT_EQ(messages, c.offered ? std::vector<std::string>{"4 to SysOp"} : std::vector<std::string>{});
    EXPECT_EQ(static_cast<bool>(info_.WantsChat), c.wantsChat);
    EXPECT_EQ(WantChatTrayIconActive(), c.wantsChat);
    EXPECT_NE(seen.find("Paging the sysop now"), std::string::npos);
    if (c.name == "chat") {
      EXPECT_NE(seen.find("Chat ended."), std::string::npos);
      EXPECT_EQ(info_.PageCount.get(), 0) << "a chat starts the count again";
    } else {
      EXPECT_NE(seen.find("No answer."), std::string::npos);
      EXPECT_EQ(info_.PageCount.get(), 1);
    }
  }
}

TEST_F(PagingChatTest, TheMostPagesOfACall) {
  dir_.write("pagestat.ra", "3");
  info_.PageCount = 3;
  std::string seen = Page("\r");
  EXPECT_NE(seen.find("Only 3 pages."), std::string::npos) << seen;
  EXPECT_EQ(log().find("Sysop paged"), std::string::npos);
}

// ---- The chat ----

class ChatTest : public PagingChatTest {
 protected:
  // A chat with the caller's and the console's keys at the given times;
  // what the caller was sent.
  std::string RunChat(const std::vector<std::pair<uint64_t, std::string>>& caller,
                      const std::vector<std::pair<uint64_t, std::string>>& console) {
    const uint64_t t0 = Now();
    for (auto& [at, keys] : caller) com_.Feed(keys, t0 + at);
    for (auto& [at, keys] : console) memory_->Type(keys, t0 + at);
    size_t mark = com_.sent.size();
    RunSysopChat();
    return Sent(mark);
  }
};

TEST_F(ChatTest, ALineChatShowsBothSidesAsTypedAndOnlyTheConsolesEscEndsIt) {
  std::string seen = RunChat({{100, "hi `A12: there\x1b"}, {2000, "after esc"}}, {{1000, "ok`B1:"}, {5000, "\x1b"}});
  EXPECT_NE(seen.find("The sysop is here."), std::string::npos);
  EXPECT_NE(seen.find("hi `A12: there"), std::string::npos) << "a backquote is shown as a backquote: " << seen;
  EXPECT_NE(seen.find("ok`B1:"), std::string::npos);
  EXPECT_NE(seen.find("after esc"), std::string::npos) << "the caller's Esc does not end the chat";
  EXPECT_NE(seen.find("Chat ended."), std::string::npos);
  // The sysop's copy of the screen shows the same.
  std::string screen = LocalConsole().ScreenText("\n");
  EXPECT_NE(screen.find("hi `A12: there"), std::string::npos) << screen;
  // The chat leaves a key for the menu that called it, and the state it found.
  EXPECT_FALSE(ChatRunning());
  EXPECT_FALSE(TimeFrozen);
  EXPECT_EQ(SessionState.KeyCount, 1);
  EXPECT_EQ(SessionState.KeyBuffer[0].Ch, 255);
}

TEST_F(ChatTest, TheCaptureHoldsWhatWasTypedAsTheScreenShowsIt) {
  // Ctrl-A opens the capture (Enter takes the name CHAT.LOG), the caller
  // types, erases a letter, ends a line, then types a line longer than the
  // screen; Ctrl-A closes the capture, Esc ends the chat.
  const std::string longLine =
      "the quick brown fox jumps over the lazy dog and keeps on running far beyond the edge";
  RunChat({{1000, "hellp\bo there\r"}, {3000, longLine + "\r"}},
          {{100, "\x01"}, {300, "\r"}, {8000, "\x01"}, {12000, "\x1b"}});
  ASSERT_TRUE(dir_.exists("CHAT.LOG")) << log();
  const std::string capture = dir_.read("CHAT.LOG");
  EXPECT_NE(capture.find("** Capture log file opened at 12:00 on "), std::string::npos) << capture;
  EXPECT_NE(capture.find("** Chatting with " + info_.UserInfo.Name.get().str() + " of Springfield"), std::string::npos)
      << capture;
  EXPECT_NE(capture.find("\r\nhello there\r\n"), std::string::npos) << capture;
  for (char c : capture) {
    if (c == '\r' || c == '\n') continue;
    EXPECT_GE(static_cast<uint8_t>(c), 32) << "no control byte in the capture";
  }
  // The long line breaks where the screen wrapped it, nothing lost.
  std::string joined;
  for (char c : capture) joined += c == '\r' || c == '\n' ? ' ' : c;
  EXPECT_NE(joined.find("keeps on running far"), std::string::npos);
  EXPECT_NE(joined.find("edge"), std::string::npos);
  size_t wrapAt = capture.find("\r\n", capture.find("the quick"));
  EXPECT_LE(wrapAt - capture.find("the quick"), 79u);
  EXPECT_FALSE(Chat().CaptureOpen);
}

TEST_F(ChatTest, ALocalChatOrAnOutsideChatProgram) {
  {
    SCOPED_TRACE("local");
    Local();
    RunSysopChat();
    RefreshScreen(true);
    EXPECT_NE(LocalConsole().ScreenText("\n").find("Chatting locally."), std::string::npos);
  }
  {
    SCOPED_TRACE("outside program");
    ComPortObj = &com_;
    info_.Speed = 38400;
    config_.ExternalChat = "chatprog *N";
    std::vector<std::string> run;
    Hooks.RunExternalProgram = [&](const ShortString& command, bool mailerMode, bool, uint16_t& errorLevel, bool) {
      EXPECT_FALSE(mailerMode);
      run.push_back(command.str());
      errorLevel = 0;
    };
    RunSysopChat();
    EXPECT_EQ(run, std::vector<std::string>{"chatprog *N"});
  }
}

TEST_F(ChatTest, SplitScreenWithAnIemsiTerminal) {
  info_.IemsiSession = true;
  info_.IemsiCapabilities = "ASCII8,CHT,TAB";
  int starts = 0, ends = 0;
  bool acknowledge = true;
  com_.onSend = [&](const std::string& block) {
    if (block.find("**EMSI_CHTF5D4\r") != std::string::npos) {
      ++starts;
      if (acknowledge) com_.Feed("**EMSI_ACKA490", Now());
    }
    if (block.find("**EMSI_TCH3C60\r") != std::string::npos) {
      ++ends;
      if (acknowledge) com_.Feed("**EMSI_ACKA490", Now());
    }
  };
  // The sysop's screen as the split chat last drew it.
  std::string splitRows, splitUpper, splitLower;
  InstallScreenHook([&](const uint8_t* buf) {
    if (!Chat().Split) return;
    splitRows = splitUpper = splitLower = "";
    for (int y = 1; y <= LocalScreenRows; ++y) {
      std::string row;
      for (int x = 0; x < 80; ++x) row.push_back(static_cast<char>(buf[(y - 1) * 160 + x * 2]));
      splitRows += row + "\n";
      if (y < Chat().SeparatorRow) splitUpper += row;
      if (y > Chat().SeparatorRow) splitLower += row;
    }
  });
  std::string seen = RunChat({{12000, "from caller"}}, {{11000, "sysop"}, {20000, "\x1b"}});
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_NE(seen.find("sysop"), std::string::npos) << "the sysop's text goes to the caller";
  EXPECT_EQ(seen.find("from caller"), std::string::npos) << "the caller's own text is not echoed";
  EXPECT_NE(splitRows.find(" Local \x19"), std::string::npos) << splitRows;
  EXPECT_NE(splitRows.find(" Remote \x18"), std::string::npos);
  EXPECT_NE(splitUpper.find("sysop"), std::string::npos) << splitUpper;
  EXPECT_NE(splitLower.find("from caller"), std::string::npos) << splitLower;
  EXPECT_FALSE(Chat().Split);
  InstallScreenHook(nullptr);

  // A terminal that does not answer gets each packet twice; a caller
  // without CHT has a line chat.
  acknowledge = false;
  starts = ends = 0;
  RunChat({}, {{25000, "\x1b"}});
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(ends, 2);
  info_.IemsiCapabilities = "ASCII8";
  starts = 0;
  RunChat({}, {{1000, "\x1b"}});
  EXPECT_EQ(starts, 0);
}

}  // namespace
}  // namespace korvix
