// The transfer's windows on the memory console: the status window over rows
// 6-16 and the batch's file list over rows 17-23, drawn for the sysop only
// and taken away again at the end.
#include "files/protocols/transfer_windows.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "files/protocols/zmodem.h"
#include "terminal/console.h"
#include "terminal/screen.h"
#include "tests/files/transfer_fixture.h"

namespace korvix {
namespace {

using test::ScriptedLine;
using test::TransferSystem;

// Puts the windows on a console held in memory, whose rows are filled with known text first, so
// that a test can tell what a window covers and what comes back when it closes.
class TransferWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<MemoryConsoleBackend>();
    // The console takes over the backend, so this plain pointer is kept for reading the screen and
    // is used only until TearDown detaches the backend.
    mem_ = backend.get();
    LocalConsole().Reset();
    LocalConsole().SetBackend(std::move(backend));
    for (int y = 1; y <= 25; ++y) LocalWriteAt(1, y, 7, ShortString("the caller's row ") + std::to_string(y).c_str());
    LocalConsole().Present();
    DefaultProtocolOptions = 0;
    z_.reset(ZmodemProtocol::Init(line_.port.get()));
    z_->SetPathname("C:\\FILES\\REPORT.ZIP");
    z_->SrcFileLen = 200000;
  }
  void TearDown() override {
    // Needed for tests that end with the window still open, and done while the console still has
    // its backend.
    CloseTransferWindow();
    LocalConsole().SetBackend(nullptr);
    LocalConsole().Reset();
  }
  // The string counts columns from 0, while Attr and Char count from 1: substr(20, ...) starts at
  // column 21.
  std::string Row(int y) const { return mem_->ShownRow(y); }
  uint8_t Attr(int x, int y) const { return mem_->Shown(x, y).Attr; }
  uint8_t Char(int x, int y) const { return mem_->Shown(x, y).Ch; }

  TransferSystem sys_;
  ScriptedLine line_;
  // Declared after line_, so it is destroyed before the port it was made with.
  std::unique_ptr<ZmodemProtocol> z_;
  MemoryConsoleBackend* mem_ = nullptr;
};

TEST_F(TransferWindowsTest, TheStatusWindowAtTheStartMidFileAndAtTheEnd) {
  Transfermodetype = 0;
  TransferStatusHook(*z_, true, false);
  EXPECT_TRUE(TransferWindowOpen());
  EXPECT_NE(Row(6).find(" Downloading "), std::string::npos);
  EXPECT_EQ(Row(7).substr(2, 9), "Protocol:");
  EXPECT_EQ(Row(7).substr(20, 16), "Zmodem/Crc32    ");
  EXPECT_EQ(Row(8).substr(2, 10), "File name:");
  EXPECT_EQ(Row(8).substr(20, 10), "REPORT.ZIP");
  EXPECT_EQ(Row(9).substr(20, 6), "200000");
  EXPECT_EQ(Row(10).substr(20, 15), "200000 (1024)  ");
  EXPECT_EQ(Row(10).substr(38, 15), "Time remaining:");
  EXPECT_EQ(Row(11).substr(38, 13), "Total errors:");
  // Box-drawing characters of code page 437: row 12 is a dividing line joined to both sides, and
  // row 16 starts with the bottom left corner.
  EXPECT_EQ(Char(1, 12), 0xC3);
  EXPECT_EQ(Char(40, 12), 0xC4);
  EXPECT_EQ(Char(80, 12), 0xB4);
  EXPECT_EQ(Row(13).substr(20, 56), std::string(56, '\xb0'));
  EXPECT_EQ(Char(1, 16), 0xC0);
  EXPECT_EQ(Row(5).substr(0, 18), "the caller's row 5");
  EXPECT_EQ(Row(17).substr(0, 19), "the caller's row 17");
  // Labels in the box colours, values in the value colour (on blue).
  EXPECT_EQ(Attr(3, 7), 0x1F);
  // The background is the high digit and the foreground the low one: BoxBg 1 with BoxFg 15 gives
  // 0x1F, and with ConfigColor1527 at 14 gives 0x1E.
  EXPECT_EQ(Attr(21, 8), 0x1E);

  z_->BytesTransferred = 100000;
  z_->BytesRemaining = 100000;
  TransferStatusHook(*z_, false, false);
  EXPECT_EQ(Row(10).substr(20, 15), "100000 (1024)  ");
  // The bar is 56 cells wide, so 100000 of 200000 bytes fill 28 of them.
  EXPECT_EQ(Row(13).substr(20, 56), std::string(28, '\xdb') + std::string(28, '\xb0'));

  TransferStatusHook(*z_, false, true);
  EXPECT_FALSE(TransferWindowOpen());
  for (int y = 6; y <= 16; ++y) EXPECT_EQ(Row(y).substr(0, 17), "the caller's row ") << y;
  // The blank after the 8 shows that no window text is left behind the restored row.
  EXPECT_EQ(Row(8).substr(0, 19), "the caller's row 8 ");
  EXPECT_TRUE(line_.com.sent.empty()) << "the windows are the sysop's only";
}

TEST_F(TransferWindowsTest, UploadsOfMessageTextAreNamedAsSuch) {
  Transfermodetype = 1;
  z_->SetDestDirectory("");
  z_->SetPathname("msgtmp.");
  // The name msgtmp. is replaced by a description on the screen. The transfer is not ended here,
  // so TearDown closes the window.
  TransferStatusHook(*z_, true, false);
  EXPECT_NE(Row(6).find(" Uploading "), std::string::npos);
  EXPECT_EQ(Row(8).substr(20, 22), "Uploading message text");
}

TEST_F(TransferWindowsTest, ABatchOfTwentyFiveShowsFiles16To25WhileThe25thGoes) {
  for (int i = 1; i <= 25; ++i) {
    std::string name = "file" + std::to_string(i) + ".zip";
    sys_.dir.write("files/" + name, "x");
    sys_.Tag("files", name);
  }
  TransferStatusHook(*z_, true, false);
  // The index counts from 0, so 24 is the 25th file. Rows 18 to 22 hold two names each, ten in
  // all, and the last ten up to index 24 start at index 15, FILE16.ZIP. Names run across before
  // they run down.
  ShowTransferFileList(24);
  EXPECT_NE(Row(17).find(" Files "), std::string::npos);
  EXPECT_NE(Row(23).find(" 25 of 25 files "), std::string::npos);
  EXPECT_EQ(Row(18).substr(3, 35), "FILE16.ZIP" + std::string(25, ' '));
  EXPECT_EQ(Row(18).substr(41, 10), "FILE17.ZIP");
  EXPECT_EQ(Row(22).substr(3, 10), "FILE24.ZIP");
  EXPECT_EQ(Row(22).substr(41, 10), "FILE25.ZIP");
  EXPECT_EQ(Attr(42, 22), 0x1E) << "the one being sent";
  EXPECT_EQ(Attr(4, 22), 0x1F);
  // The first ten from the start.
  ShowTransferFileList(3);
  // Index 3 lies within the first ten, so the list starts at FILE1.ZIP, and the bottom line counts
  // it as file 4.
  EXPECT_EQ(Row(18).substr(3, 10), "FILE1.ZIP ");
  EXPECT_NE(Row(23).find(" 4 of 25 files "), std::string::npos);
  TransferStatusHook(*z_, false, true);
  // Row 20 belongs to the file list, so ending the status window takes the list away as well.
  EXPECT_EQ(Row(20).substr(0, 19), "the caller's row 20");
}

}  // namespace
}  // namespace korvix
