/*
 * Runs the port layer against a fake line and a fake clock, so full buffers, lost carriers and
 * timeouts happen on demand. Init works on the global ComPortObj, opening it by number or adopting
 * SavedComHandle, and returns a port object or null; operations then leave their result in the
 * global AsyncStatus, to be read before the next call overwrites it. Tests set the fake's fields
 * first, make a call, then compare the status with what the fake recorded. A port object has to go
 * before ComPortObj is cleared.
 */
#include "comms/port_object.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comms/comobject.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_line.h"

namespace korvix {
namespace {

using test::FakeLine;

class PortObjectTest : public ::testing::Test {
 protected:
  // ComPortObj must be set before Init, which works on it. A SavedComHandle of -1 makes Init open
  // by number instead of adopting a handle.
  void SetUp() override {
    com_.holdsOutput = true;  // the bytes sent wait in the line's buffer as the port layer sees them
    ComPortObj = &com_;
    SavedComHandle = -1;
    AsyncStatus = 0;
    port_.reset(PortObject::Init(0, 16384, 16414));
    ASSERT_NE(port_, nullptr);
  }
  // The port goes first because its destruction closes the com port it was opened on.
  // SavedComHandle is reset because opening stores a handle there, which the next Init would
  // otherwise adopt.
  void TearDown() override {
    port_.reset();
    ComPortObj = nullptr;
    SavedComHandle = -1;
  }

  // Declared first, so the fake clock is in place before the line and the port exist and outlasts
  // both.
  test::ScopedFakeClock clock_;
  FakeLine com_;
  std::unique_ptr<PortObject> port_;
};

// The status is the full code. While a protocol runs, the test derives the shorter one from it.
struct StatusCase {
  const char* name;
  std::function<void(PortObject&, FakeLine&)> act;
  uint16_t status;
};

// Each action sets up its own line state. Setting held to capacity makes the output buffer full,
// so a character is refused. PeekChar reports 8911 where the other unsupported calls report 18911,
// so the remainder rule leaves its code unchanged.
const std::vector<StatusCase>& StatusCases() {
  static const std::vector<StatusCase> cases = {
      {"GetChar with a byte", [](PortObject& p, FakeLine& c) { c.Feed("x"); uint8_t ch; p.GetChar(ch); }, 0},
      {"GetChar with nothing received", [](PortObject& p, FakeLine&) { uint8_t ch; p.GetChar(ch); }, 12922},
      {"PutChar refused", [](PortObject& p, FakeLine& c) { c.held = c.capacity; p.PutChar('a'); }, 12921},
      {"PutBlock of nothing", [](PortObject& p, FakeLine&) { uint16_t w; p.PutBlock("", 0, w); }, 18904},
      {"SendBreak", [](PortObject& p, FakeLine&) { p.SendBreak(); }, 18911},
      {"SetFlowChars", [](PortObject& p, FakeLine&) { p.SetFlowCharsTo(17, 19); }, 18911},
      {"PeekChar", [](PortObject& p, FakeLine&) { uint8_t ch; p.PeekChar(ch, 1); }, 8911},
      {"GetBlockDirect with nothing",
       [](PortObject& p, FakeLine&) { char b[4]; uint16_t g; p.GetBlockDirect(b, 4, CharSet(), g); }, 12922},
      {"GetBlockDirect short",
       [](PortObject& p, FakeLine& c) { c.Feed("ab"); char b[4]; uint16_t g; p.GetBlockDirect(b, 4, CharSet(), g); },
       12920},
      {"GetBlockDirect of nothing asked",
       [](PortObject& p, FakeLine&) { char b[1]; uint16_t g; p.GetBlockDirect(b, 0, CharSet(), g); }, 18904},
      {"GetDelimitedString without delimiters or count",
       [](PortObject& p, FakeLine&) { ShortString s; p.GetDelimitedString(s, CharSet(), 0); }, 18904},
      {"GetDelimitedString that does not end",
       [](PortObject& p, FakeLine& c) { c.Feed("abc"); ShortString s; p.GetDelimitedString(s, {'\r'}, 0); }, 12924},
      {"GetDelimitedString of 256 characters",
       [](PortObject& p, FakeLine& c) { c.Feed(std::string(256, 'a')); ShortString s; p.GetDelimitedString(s, {'\r'}, 0); },
       12925},
      {"PutString with no room and no cutting",
       [](PortObject& p, FakeLine& c) {
         // Without cutting and with the real room counted, a string has to fit whole: four
         // characters against three free bytes give 12921.
         p.ClearOption(portopt::kCutToRoom);
         p.SetOption(portopt::kRealOutFree);
         c.held = c.capacity - 3;
         p.PutString("four");
       },
       12921},
  };
  return cases;
}

TEST(PortObjectStatus, CodesAndTheModuloRuleWhileAProtocolRuns) {
  // Static, so the error routine below can reach it without a capture.
  static std::vector<uint16_t> heard;
  for (bool protocol : {false, true}) {
    for (const StatusCase& c : StatusCases()) {
      SCOPED_TRACE(std::string(c.name) + (protocol ? " (protocol)" : ""));
      FakeLine com;
      com.holdsOutput = true;
      ComPortObj = &com;
      SavedComHandle = -1;
      std::unique_ptr<PortObject> port(PortObject::Init(0, 16384, 16414));
      ASSERT_NE(port, nullptr);
      // Cleared after Init, so codes reported while opening are not taken for the action's.
      heard.clear();
      port->PortRec->StatusModulo = protocol;
      port->PortRec->ErrorProc = [](void*, uint16_t code) { heard.push_back(code); };
      // An impossible leftover, so a case expecting 0 passes only if the operation really sets the
      // status.
      AsyncStatus = 777;
      c.act(*port, com);
      // The remainder drops the leading digit of the longer codes: 12922 becomes 2922 and 18904
      // becomes 8904.
      EXPECT_EQ(AsyncStatus, protocol ? c.status % 10000 : c.status);
      if (c.status != 0) {
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.back(), c.status);  // the error routine hears the code as reported
      }
      // The port is destroyed while its line is still in place; com itself goes at the end of the
      // round.
      port.reset();
      ComPortObj = nullptr;
    }
  }
  EXPECT_EQ(StatusCodeText(12921), "No room for new char in buffer");
}

TEST_F(PortObjectTest, PeekAndSentBytes) {
  uint8_t ch = 0;
  port_->PeekChar(ch, 1);
  // Peeking is not supported, and the character comes back as 255 rather than unchanged.
  EXPECT_EQ(ch, 255);
  // Starts at 9 to show that a refused block still sets the count to 0.
  uint16_t w = 9;
  port_->PutBlock("", 0, w);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(com_.sent, "");
  port_->PutString("0123456789");
  EXPECT_EQ(AsyncStatus, 0);
  EXPECT_EQ(com_.sent, "0123456789");
  port_->PutChar('!');
  EXPECT_EQ(com_.sent.back(), '!');
}

TEST_F(PortObjectTest, BufferStatusAsTheProtocolsSeeIt) {
  com_.held = 500;
  // Without kRealOutFree the free room is reported as the largest 16-bit value, so a caller that
  // checks it never holds back.
  EXPECT_EQ(port_->OutBufferFree(), 65535);  // whatever is queued
  EXPECT_EQ(port_->OutBufferUsed(), 500);
  com_.held = 1;
  EXPECT_EQ(port_->OutBufferUsed(), 0);  // one byte left counts as none
  port_->SetOption(portopt::kRealOutFree);
  // The true room counts the single waiting byte that OutBufferUsed has just reported as none.
  EXPECT_EQ(port_->OutBufferFree(), kComBufferSize - 1);
  com_.Feed("abc");
  EXPECT_EQ(port_->InBufferUsed(), 3);
  EXPECT_EQ(port_->InBufferFree(), kComBufferSize - 3);
  port_->FlushInput();
  EXPECT_EQ(port_->InBufferUsed(), 0);
}

// Serves strings and blocks alike. A maxCount of 0 means no count for a string; for a block it is
// the length asked for.
struct DelimCase {
  const char* name;
  const char* input;
  CharSet delims;
  uint16_t setOptions, clearOptions;
  uint8_t maxCount;
  const char* expect;
  uint16_t status;
  size_t left;  // bytes still waiting afterwards
};

// The options of a case (the defaults, its own set and cleared, and the
// ignored case only where it sets it) and its input waiting.
void Arrange(PortObject& port, FakeLine& com, const DelimCase& c) {
  // SetOption adds to what is set, and the rows share one port, so the defaults are put back first
  // in case an earlier row cleared one.
  port.SetOption(DefaultPortOptions);
  port.SetOption(c.setOptions);
  // Ignoring case is cleared unless the row asks for it. If setOptions holds the bit, the mask
  // comes to 0 and the bit stays; otherwise a setting from an earlier row would leak in.
  port.ClearOption(c.clearOptions | (portopt::kIgnoreCase & ~c.setOptions));
  // Rows leave bytes behind, so the input is emptied before the new text is fed.
  com.PurgeInput();
  com.Feed(c.input);
}

TEST_F(PortObjectTest, DelimitedStringsWithAndWithoutTheirOptions) {
  // A dropped delimiter is still taken from the input: both "abc\rdef" rows leave three bytes.
  // With no delimiter found, the partial text is returned with 12924 and nothing is left, but
  // without kReturnPartial the call fails before taking a byte.
  const DelimCase cases[] = {
      {"delimiter kept by default", "abc\rdef", {'\r'}, 0, 0, 0, "abc\r", 0, 3},
      {"delimiter dropped without $0002", "abc\rdef", {'\r'}, 0, portopt::kKeepDelimiter, 0, "abc", 0, 3},
      {"case counts without $0008", "abXcd", {'x'}, 0, 0, 0, "abXcd", 12924, 0},
      {"either case with $0008", "abXcd", {'x'}, portopt::kIgnoreCase, 0, 0, "abX", 0, 2},
      {"the count ends it", "abcdef", {}, 0, 0, 4, "abcd", 0, 2},
      {"short without $0001 fails up front", "ab", {}, 0, portopt::kReturnPartial, 4, "", 12924, 2},
  };
  for (const DelimCase& c : cases) {
    SCOPED_TRACE(c.name);
    Arrange(*port_, com_, c);
    ShortString s;
    port_->GetDelimitedString(s, c.delims, c.maxCount);
    EXPECT_EQ(s, c.expect);
    EXPECT_EQ(AsyncStatus, c.status);
    EXPECT_EQ(com_.pendingIn(), c.left);
  }
}

TEST_F(PortObjectTest, DelimitedBlocksWithAndWithoutTheirOptions) {
  // The rules are those for strings, but a block that falls short reports 12920 instead of 12924.
  const DelimCase cases[] = {
      {"delimiter kept by default", "12\r34", {'\r'}, 0, 0, 10, "12\r", 0, 2},
      {"delimiter dropped without $0002", "12\r34", {'\r'}, 0, portopt::kKeepDelimiter, 10, "12", 0, 2},
      {"either case with $0008", "abQr", {'q'}, portopt::kIgnoreCase, 0, 10, "abQ", 0, 1},
      {"the length ends it", "abcdef", {}, 0, 0, 4, "abcd", 0, 2},
      {"short without $0001 fails up front", "ab", {}, 0, portopt::kReturnPartial, 4, "", 12920, 2},
  };
  for (const DelimCase& c : cases) {
    SCOPED_TRACE(c.name);
    Arrange(*port_, com_, c);
    char buf[16] = {};
    // Starts at 99 so that a count left unset shows up, as it would in the short row, where 0 is
    // expected.
    uint16_t got = 99;
    port_->GetBlock(buf, c.maxCount, c.delims, got);
    EXPECT_EQ(std::string(buf, got), c.expect);
    EXPECT_EQ(AsyncStatus, c.status);
    EXPECT_EQ(com_.pendingIn(), c.left);
  }
}

TEST_F(PortObjectTest, DrainOutputWithoutCarrierEndsAtOnce) {
  com_.held = 1000;
  // The output never shrinks, so nothing but the missing carrier can end the wait. It must end
  // within one tick of 55 ms, without an error.
  com_.drainPerRound = 0;
  com_.carrier = false;
  uint64_t start = GetClock().MonotonicMs();
  port_->DrainOutput(182);
  EXPECT_EQ(AsyncStatus, 0);
  EXPECT_LT(GetClock().MonotonicMs() - start, 55u);
}

TEST_F(PortObjectTest, DrainOutputWaitsForTheOutputOrItsTicks) {
  com_.held = 1000;
  com_.drainPerRound = 100;
  // At 100 bytes a round the 1000 bytes are gone after ten rounds, well inside the 182 ticks.
  port_->DrainOutput(182);
  EXPECT_EQ(AsyncStatus, 0);
  EXPECT_EQ(com_.held, 0);

  com_.held = 1000;
  com_.drainPerRound = 0;  // the caller reads nothing
  uint64_t start = GetClock().MonotonicMs();
  port_->DrainOutput(18);
  EXPECT_EQ(AsyncStatus, 12923);
  // Eighteen ticks of 55 ms are 990 ms. One tick less and two more are accepted, 935 to 1100 ms,
  // since a wait may begin partway through a tick.
  EXPECT_GE(GetClock().MonotonicMs() - start, 18u * 55 - 55);
  EXPECT_LE(GetClock().MonotonicMs() - start, 20u * 55);

  port_->PortRec->StatusModulo = true;
  port_->DrainOutput(2);
  EXPECT_EQ(AsyncStatus, 2923);
  // Switched off again so that the abort below reports its full code.
  port_->PortRec->StatusModulo = false;

  // The output is still stuck, so the hook has to end the wait, and its code differs from that of
  // a timeout.
  port_->SetAbortHook([] { return true; });
  port_->DrainOutput(182);
  EXPECT_EQ(AsyncStatus, 12926);
}

TEST_F(PortObjectTest, TimedSendsWaitForRoomOrGiveUp) {
  // Four bytes fit and two leave per round, so ten bytes can go out only by waiting for room
  // several times.
  com_.capacity = 4;
  com_.drainPerRound = 2;
  uint16_t written = 0;
  port_->PutBlockTimeout("abcdefghij", 10, 91, written);
  EXPECT_EQ(written, 10);
  EXPECT_EQ(com_.sent, "abcdefghij");
  EXPECT_EQ(AsyncStatus, 0);

  // Full and not draining: the wait must run out, and the last byte sent stays the j of the block
  // before.
  com_.held = com_.capacity;
  com_.drainPerRound = 0;
  port_->PutCharTimeout('z', 9);
  EXPECT_EQ(AsyncStatus, 12923);
  EXPECT_EQ(com_.sent.back(), 'j');
  port_->PutStringTimeout("xy", 9);  // stops at the first failure
  EXPECT_EQ(AsyncStatus, 12923);

  com_.drainPerRound = 4;
  port_->PutStringTimeout("xy", 9);
  EXPECT_EQ(AsyncStatus, 0);
  EXPECT_EQ(com_.sent.substr(com_.sent.size() - 2), "xy");

  Timer t;
  // A timer of 0 ticks has run out after the 110 ms, two ticks, that follow.
  StartTimer(t, 0);
  GetClock().SleepMs(110);
  EXPECT_TRUE(port_->TimeoutOrAbort(t));
  // StatusModulo is off, yet the code is 2923, unlike the 12923 of the timed sends above.
  EXPECT_EQ(AsyncStatus, 2923);  // the plain code
}

TEST_F(PortObjectTest, LineModemLinesFlowAndOptions) {
  port_->SetLine(19200, 'E', 7, 1);
  int32_t baud;
  char parity;
  uint8_t data, stop;
  port_->GetLine(baud, parity, data, stop, false);
  EXPECT_EQ(baud, 19200);
  EXPECT_EQ(parity, 'E');
  EXPECT_EQ(data, 7);
  port_->SetLine(0, 'N', 8, 1);  // 0: the stored speed
  // Checks what reached the line: a speed of 0 is replaced by the stored 19200 before it is passed
  // on.
  EXPECT_EQ(std::get<0>(com_.lines.back()), 19200);
  // The last argument chooses the source of the values. With false the ones just set come back;
  // with true the speed is 38400 although 19200 was set last.
  port_->GetLine(baud, parity, data, stop, true);
  EXPECT_EQ(baud, 38400);
  EXPECT_EQ(parity, 'N');
  EXPECT_EQ(data, 8);
  EXPECT_EQ(stop, 1);

  // DTR counts 1 and RTS 2 in the control value, so adding RTS below turns 1 into 3.
  port_->SetModemLines(true, false);
  EXPECT_EQ(port_->GetModemControl(), 1);
  port_->SetRts(true);  // only recorded: DTR stays as it is
  EXPECT_EQ(port_->GetModemControl(), 3);
  EXPECT_EQ(com_.dtr.back(), true);
  bool dtr = false, rts = false;
  com_.carrier = false;
  port_->GetModemLines(dtr, rts);
  EXPECT_FALSE(dtr);  // DTR reports the carrier
  EXPECT_TRUE(rts);

  com_.modemBits = 0xB0;
  com_.lineBits = 0xFF;
  // The call returns all the bits of the line but records those under the mask: 0xB0 with 0x80
  // leaves 0x80. The line status is likewise returned whole and recorded masked.
  EXPECT_EQ(port_->CheckModemStatus(0x80), 0xB0);
  EXPECT_EQ(port_->PortRec->ModemStatus, 0x80);
  EXPECT_EQ(port_->CheckLineStatus(), 0xFF);
  EXPECT_EQ(port_->PortRec->LineStatus, 0xE1);

  // Drops the flow settings recorded so far, so the list below holds just these four calls.
  com_.flow.clear();
  port_->SoftwareFlowOnWith(0, 0, 0x06);
  port_->HardwareFlowOnWith(0, 0, 0);
  port_->HardwareFlowOff();
  port_->SoftwareFlowOff();
  using F = std::tuple<bool, bool, bool>;
  // Switching one kind of flow control keeps the other: the middle value stays true while hardware
  // flow goes on and off, and turns false with the last call.
  EXPECT_EQ(com_.flow, (std::vector<F>{F{true, true, false}, F{false, true, true}, F{false, true, false},
                                       F{false, false, false}}));
  EXPECT_FALSE(port_->SoftwareFlowState());
  EXPECT_FALSE(port_->HardwareFlowState());

  uint16_t before = port_->PortRec->Options;
  port_->SetOption(portopt::kOwnRing);
  port_->ClearOption(portopt::kOwnRing | 0);
  // The bit was not set before, and setting and clearing it leaves the other options as they were.
  EXPECT_EQ(port_->PortRec->Options, before);
  EXPECT_FALSE(port_->UserAbort());
}

// ---- Opening device ports through the port layer ----

class PortLayerTest : public ::testing::Test {
 protected:
  // Makes no port, unlike the fixture above: these tests watch the opening itself and its
  // failures.
  void SetUp() override {
    com_.holdsOutput = true;
    ComPortObj = &com_;
    SavedComHandle = -1;
  }
  void TearDown() override {
    ComPortObj = nullptr;
    SavedComHandle = -1;
  }
  FakeLine com_;
};

TEST_F(PortLayerTest, OpeningByNumberStoresTheHandleAndASavedHandleIsAdopted) {
  std::unique_ptr<PortObject> p(PortObject::Init(2, 16384, 16414));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(com_.opens, 1);
  EXPECT_EQ(com_.adopts, 0);
  // The handle the fake gave is saved, so that a later Init adopts it instead of opening again.
  EXPECT_EQ(SavedComHandle, 42);
  EXPECT_EQ(p->PortNumber, 2);
  EXPECT_EQ(p->PortRec->Options, DefaultPortOptions | kPortOptionMask);
  EXPECT_EQ(p->PortRec->CurBaud, 38400);
  EXPECT_EQ(com_.dtr, std::vector<bool>{true});
  p.reset();
  EXPECT_EQ(com_.closes, 1);

  // With a handle saved, Init takes the adopting path and the port number plays no part: opens
  // stays at 1.
  SavedComHandle = 7;
  p.reset(PortObject::Init(0, 16384, 16414));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(com_.opens, 1);  // no port opened by number
  EXPECT_EQ(com_.adoptedHandle, 7);
}

TEST_F(PortLayerTest, OpenFailuresGiveNoPortObject) {
  com_.openOk = false;
  EXPECT_EQ(PortObject::Init(0, 16384, 16414), nullptr);
  EXPECT_EQ(AsyncStatus, 2950);

  com_.openOk = true;
  com_.adoptOk = false;  // the handle given is not what it should be
  // A handle must be set to reach the refused adoption; with -1 the port would be opened by number
  // and succeed.
  SavedComHandle = 5;
  EXPECT_EQ(PortObject::InitWithLine(0, 115200, 'N', 8, 1, 16384, 16414, DefaultPortOptions), nullptr);
  EXPECT_EQ(AsyncStatus, 2950);

  // With no com object at all the result is the same as for a failed open: null and 2950.
  ComPortObj = nullptr;
  EXPECT_EQ(PortObject::Init(0, 16384, 16414), nullptr);
  EXPECT_EQ(AsyncStatus, 2950);
}

TEST_F(PortLayerTest, AFullDeviceTableRefusesTheNextPortAndClosesTheComPort) {
  std::vector<std::unique_ptr<PortObject>> open;
  // Each port takes the next free device entry, from kFirstDeviceEntry to kPortTableSize
  // inclusive.
  for (int i = kFirstDeviceEntry; i <= kPortTableSize; ++i) {
    open.emplace_back(PortObject::Init(0, 16384, 16414));
    ASSERT_NE(open.back(), nullptr);
    EXPECT_EQ(open.back()->PortRec->TableEntry, i);
  }
  EXPECT_EQ(PortObject::Init(0, 16384, 16414), nullptr);
  EXPECT_EQ(AsyncStatus, 2900);
  // The refused Init closes the com port itself, since it returns no object whose destruction
  // could do so.
  EXPECT_EQ(com_.closes, 1);
  // Destroying a port frees its entry, which the next Init takes over.
  open.pop_back();
  std::unique_ptr<PortObject> again(PortObject::Init(0, 16384, 16414));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->PortRec->TableEntry, kPortTableSize);
  open.clear();
  again.reset();
  // Counts from 1 over the whole table, so it also catches an entry left behind below the device
  // range.
  for (int i = 1; i <= kPortTableSize; ++i) EXPECT_EQ(PortTable[i], nullptr);
}

TEST_F(PortLayerTest, InitWithLineSetsTheLineAndTheOptions) {
  std::unique_ptr<PortObject> p(PortObject::InitWithLine(0, 2400, 'N', 8, 1, 16384, 16414, 0x00A7));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(com_.lines.back(), std::make_tuple(int32_t{2400}, 'N', uint8_t{8}, uint8_t{1}));
  // The options arrive exactly as given, whereas Init combines the defaults with kPortOptionMask.
  EXPECT_EQ(p->PortRec->Options, 0x00A7);
  EXPECT_EQ(p->PortRec->CurBaud, 2400);
}

}  // namespace
}  // namespace korvix
