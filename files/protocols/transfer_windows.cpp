/*
 * Draws a transfer's progress on the local console from the figures the protocol object reports.
 * One StatusWindow holds the saved screen, whether the window is up and the last status drawn;
 * TransferStatusHook opens it on a starting call, refreshes it on each later one and closes it on
 * the ending one. That hook also works out TransferCps, which the front end stores with each file.
 * ShowTransferFileList draws its box separately and saves nothing itself, so it relies on the
 * status window having saved the screen first.
 */
#include "files/protocols/transfer_windows.h"


#include "comms/port_status.h"
#include "files/protocols/abstract_protocol.h"
#include "files/protocols/protocol_front_end.h"
#include "files/tag_list.h"
#include "foundation/config.h"
#include "foundation/exitinfo.h"
#include "foundation/rounding.h"
#include "foundation/strings.h"
#include "terminal/console.h"
#include "terminal/screen.h"

namespace korvix {

namespace {

// Indexed by GetProtocol; the readers test for a value below 13 and show an empty name otherwise.
const char* const kTypeNames[] = {"Xmodem", "XmodemCRC", "Xmodem1K",  "Xmodem1KG", "Ymodem",    "YmodemG",  "Zmodem",
                                  "Kermit", "Ascii",     "BPlus",     "UserProt1", "UserProt2", "UserProt3"};
const char* const kCheckNames[] = {"No check ", "Checksum ", "Checksum2", "Crc16    ", "Crc32    ", "CrcKermit"};

constexpr int kBarColumn = 21;
constexpr int kBarWidth = 56;
constexpr uint8_t kFullBlock = 219;
constexpr uint8_t kLightShade = 176;

struct StatusWindow {
  SavedScreen saved;
  bool open = false;
  // The status code last written; 0xFFFF stands for none yet, so the first refresh draws the
  // status line.
  uint16_t lastStatus = 0xFFFF;
};

StatusWindow& Window() {
  static StatusWindow w;
  return w;
}

uint8_t BoxBgColor() { return RaConfig ? RaConfig->BoxBg : 1; }
// The background goes in the high four bits and the foreground in the low four. Without a
// configuration that is 1 and 7, giving 0x17.
uint8_t LabelAttr() { return static_cast<uint8_t>((BoxBgColor() << 4) | ((RaConfig ? RaConfig->BoxFg : 7) & 0x0F)); }
uint8_t ValueAttr() {
  return static_cast<uint8_t>((BoxBgColor() << 4) | ((RaConfig ? RaConfig->ConfigColor1527 : 15) & 0x0F));
}
uint8_t BoxFgColor() { return RaConfig ? RaConfig->BoxFg : 7; }

void Bar(int row, int64_t done, int64_t total) {
  int filled = 0;
  // The product is taken in 64 bits, since a large file times 56 would overflow 32. Half of a file
  // fills 28 of the 56 cells. The result is capped because padded last blocks can carry done past
  // total.
  if (total > 0 && done > 0) filled = static_cast<int>(std::min<int64_t>(kBarWidth, done * kBarWidth / total));
  ShortString bar(static_cast<size_t>(filled), kFullBlock);
  bar.resize(kBarWidth, kLightShade);
  LocalWriteAt(kBarColumn, row, ValueAttr(), bar);
}

void DrawFrame(AbstractProtocol& p) {
  DrawBox(1, 6, 80, 16, BoxFgColor(), BoxBgColor(), Transfermodetype == 0 ? "Downloading" : "Uploading");
  uint8_t label = LabelAttr();
  LocalWriteAt(3, 7, label, "Protocol:");
  LocalWriteAt(3, 8, label, "File name:");
  LocalWriteAt(3, 9, label, "File size:");
  LocalWriteAt(3, 10, label, "Bytes remaining:");
  LocalWriteAt(3, 11, label, "CPS:");
  LocalWriteAt(3, 13, label, "Progress:");
  LocalWriteAt(3, 14, label, "Total:");
  LocalWriteAt(3, 15, label, "Status:");
  LocalWriteAt(39, 10, label, "Time remaining:");
  LocalWriteAt(39, 11, label, "Total errors:");
  // The dividing row is built from the frame's own characters: one at each edge and 78 between
  // them, 80 columns in all.
  const uint8_t* f = FrameStyles[0];
  ShortString sep(1, f[7]);
  sep += ShortString(78, f[1]);
  sep += ShortString(1, f[4]);
  LocalWriteAt(1, 12, BoxBgColor() * 16 + BoxFgColor(), sep);
  uint8_t type = p.GetProtocol();
  uint8_t check = p.GetCheckType();
  ShortString kind = ShortString(type < 13 ? kTypeNames[type] : "") + "/" + (check < 6 ? kCheckNames[check] : "");
  LocalWriteAt(21, 7, ValueAttr(), kind);
}

}  // namespace

bool TransferWindowOpen() { return Window().open; }

void CloseTransferWindow() {
  StatusWindow& w = Window();
  if (!w.open) return;
  // Marking it closed first makes a second call harmless, so both the ending status and
  // DisposeProtocol may close the window.
  w.open = false;
  RestoreScreen(w.saved);
  LocalConsole().Present();
}

ShortString TransferDisplayName(const AbstractProtocol& p) {
  ShortString name = UpCaseStr(p.GetFileName());
  if (name == "MSGTMP.") return "Uploading message text";
  return name;
}

void TransferStatusHook(AbstractProtocol& p, bool starting, bool ending) {
  StatusWindow& w = Window();
  // A starting call while the window is up saves nothing; saving again would store the window
  // itself as the screen to put back.
  if (starting && !w.open) {
    SaveScreen(w.saved);
    w.open = true;
    w.lastStatus = 0xFFFF;
    DrawFrame(p);
  }
  if (!w.open) return;
  uint8_t value = ValueAttr();
  // The check type is known only once the handshake is done.
  uint8_t check = p.GetCheckType();
  LocalWriteAt(21, 7, value,
               PadRight(ShortString(p.GetProtocol() < 13 ? kTypeNames[p.GetProtocol()] : "") + "/" +
                            (check < 6 ? kCheckNames[check] : ""),
                        18));
  // Values are padded to a fixed width so that a shorter one wipes out the longer one before it.
  LocalWriteAt(21, 8, value, PadRight(TransferDisplayName(p), 54));
  int32_t size = p.GetFileSize();
  int32_t remaining = p.GetBytesRemaining();
  int32_t done = p.GetBytesTransferred();
  LocalWriteAt(21, 9, value, PadRight(NumToStr(size), 13));
  LocalWriteAt(21, 10, value, PadRight(NumToStr(remaining) + " (" + NumToStr(p.GetBlockSize()) + ")", 18));
  LocalWriteAt(56, 10, value, FormatMinSec(p.EstimateTransferTime(remaining)) + " mins   ");
  LocalWriteAt(56, 11, value, PadRight(NumToStr(p.GetTotalErrors()), 9));
  Bar(13, done, size);
  if (BatchBytesTotal != 0) {
    // BatchBytesLeft drops only when a file is finished, so the moved part of the current file is
    // added here. With a total of 3000, 2000 left and a file of 2000 that has 500 remaining: 3000
    // - (2000 + 500 - 2000) = 2500.
    int64_t batchDone = static_cast<int64_t>(BatchBytesTotal) -
                        (static_cast<int64_t>(BatchBytesLeft) + remaining - static_cast<int64_t>(size));
    Bar(14, batchDone, BatchBytesTotal);
  } else {
    Bar(14, 0, 0);
  }
  uint16_t code = AsyncStatus;
  if (code != w.lastStatus) {
    w.lastStatus = code;
    // The status texts differ in length, so the line is blanked before the new one is written.
    LocalWriteAt(21, 15, value, ShortString(40, ' '));
    LocalWriteAt(21, 15, value, StatusCodeText(static_cast<uint16_t>(code % 10000)));
  }
  int32_t ticks = p.GetElapsedTics();
  // Bytes before the starting position were not sent in this transfer and would inflate the rate.
  int64_t moved = static_cast<int64_t>(done) - p.GetInitialFilePos();
  // Bytes per second at 18.2 ticks a second, in whole numbers: 9600 bytes in 182 ticks give 9600 *
  // 182 / 1820 = 960.
  TransferCps = ticks > 0 && moved > 0 ? static_cast<uint32_t>(RoundedQuotient(moved * 182, int64_t{ticks} * 10)) : 0;
  LocalWriteAt(21, 11, value, PadRight(NumToStr(TransferCps) + " CPS", 9));
  LocalConsole().Present();
  if (ending) CloseTransferWindow();
}

void ShowTransferFileList(int32_t current) {
  DrawBox(1, 17, 80, 23, BoxFgColor(), BoxBgColor(), "Files");
  int32_t count = TaggingObj().Count();
  ShortString counter = ShortString(" ") + NumToStr(current + 1) + " of " + NumToStr(count) + " files ";
  // Placed so that the text ends in column 79, just inside the corner: " 3 of 12 files " has 15
  // characters and starts in column 65.
  LocalWriteAt(80 - static_cast<int>(counter.size()), 23, BoxBgColor() * 16 + BoxFgColor(), counter);
  // Ten entries fit. From the eleventh on the list scrolls so that the current one comes last: for
  // 12 it shows entries 3 to 12.
  int32_t first = current < 10 ? 0 : current - 9;
  for (int32_t i = 0; i < 10 && first + i < count; ++i) {
    int32_t n = first + i;
    TagRecord e;
    TaggingObj().Get(n, e);
    // Entries run left to right in two columns, so the tenth (i = 9) stands in column 42 of row
    // 22.
    int col = (i % 2 == 0) ? 4 : 42;
    int row = 18 + i / 2;
    LocalWriteAt(col, row, n == current ? ValueAttr() : LabelAttr(), PadRight(TagLongName(e), 35));
  }
  LocalConsole().Present();
}

}  // namespace korvix
