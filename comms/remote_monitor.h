// The remote monitor's server.  A monitor client connects over TCP, sends its
// password, and from then on watches the node's screen (whole screens,
// changed rows, the cursor, beeps, the status lines) and drives it (keys for
// the caller, sysop keys, status pages, a full redraw).  One client at a
// time; everything is polled from the main thread, nothing waits on it.
//
// Wire format: every frame starts with a 4-byte header, byte 0 the type and
// bytes 1 to 3 by type; sizes are 16-bit, high byte first.  Screen cells are
// two bytes (character, attribute), row by row, 80 cells a row.
//
//   server to client                     client to server
//   1  whole screen  size hi, lo, 0      2  key         the key
//   3  cursor        col, row, attr      5  status page the page
//   4  beep          0, 0, 0             7  sysop key   the scan letter
//   6  status        page, len1, len2    11 password    length L, then L bytes
//   8  one row       size hi, lo, row    12 redraw
//   9  end of rows   0, 0, 0
//   10 connected     0, 0, 0
//
// The frames of the two directions are built and taken apart here without
// I/O (MonitorFrameReader, the Monitor*Frame builders); RemScrnObj does the
// socket side on a tTcpServer and leaves what the frames ask of the session
// (a status page, a sysop key, a redraw) to the routines in Actions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "comms/tcp_server.h"
#include "foundation/shortstring.h"

namespace korvix {

// After this many wrong passwords the next one shuts the server down for the
// rest of the process.
constexpr uint8_t kMaxMonitorTries = 3;
// Cells of the screen copy the server compares (the virtual screen's size).
constexpr size_t kMonitorScreenBytes = 32768;
constexpr int kMonitorRowBytes = 160;
// Changed rows from which a refresh sends the whole screen instead.
constexpr int kMonitorWholeScreenRows = 10;
constexpr size_t kMonitorKeyQueue = 100;

enum MonitorFrameType : uint8_t {
  kMonitorScreen = 1,
  kMonitorKey = 2,
  kMonitorCursor = 3,
  kMonitorBeep = 4,
  kMonitorStatusPage = 5,
  kMonitorStatus = 6,
  kMonitorSysopKey = 7,
  kMonitorRow = 8,
  kMonitorEndOfRows = 9,
  kMonitorConnected = 10,
  kMonitorPassword = 11,
  kMonitorRedraw = 12,
};

// One frame from a client: its header bytes and, for a password, the bytes
// that follow it.
struct MonitorFrame {
  uint8_t Type = 0;
  uint8_t B1 = 0, B2 = 0, B3 = 0;
  std::string Payload;
};

// Collects what a client sends into whole frames.  A frame is handed out
// only once all of it is there, so a header or a password split over several
// sends simply waits for the next poll.
class MonitorFrameReader {
 public:
  void Feed(const void* data, size_t len);
  // Takes the oldest whole frame; false when none is complete yet.
  bool Next(MonitorFrame& frame);
  size_t Buffered() const { return buf_.size(); }
  void Clear() { buf_.clear(); }

 private:
  std::string buf_;
};

// The frames the server sends.
std::string MonitorHeader(uint8_t type, uint8_t b1 = 0, uint8_t b2 = 0, uint8_t b3 = 0);
// Type 1 with the first rows * 160 bytes of cells.
std::string MonitorScreenFrame(const uint8_t* cells, int rows);
// Type 8 with the 160 bytes of one row (1-based).
std::string MonitorRowFrame(int row, const uint8_t* rowCells);
// Type 6: the page and the two lines (each cut to 80 characters).
std::string MonitorStatusFrame(uint8_t page, const ShortString& line1, const ShortString& line2);

// What the frames of a client ask of the session.  Unset entries do nothing.
struct MonitorActions {
  // Type 5: shows the status page locally (the session's status bar then
  // hands the server the page's lines through SetStatus).
  std::function<void(uint8_t page)> ShowStatusPage;
  // Type 7: the sysop key of a scan letter, as a local key.
  std::function<void(uint8_t scanLetter)> SysopKey;
  // Type 12: the screen is refreshed (the server then sends all of it).
  std::function<void()> Redraw;
  // Frames of any other type.
  std::function<void(const MonitorFrame& frame)> OtherFrame;
};

class RemScrnObj {
 public:
  RemScrnObj();
  ~RemScrnObj();
  RemScrnObj(const RemScrnObj&) = delete;
  RemScrnObj& operator=(const RemScrnObj&) = delete;

  // Listens on port of bindAddress (as the socket layer stores addresses;
  // 0 every address).  False, with error saying why, when the listener
  // could not be set up: accepts then find nobody.
  bool Listen(uint16_t port, uint32_t bindAddress, ShortString& error);
  uint16_t ListenPort() const;

  // True while a client is connected.  Otherwise tries one accept without
  // waiting; never again once the server was shut down.
  bool AcceptConnection();
  // The password the client must send (each client gets the current one).
  void SetPassword(const ShortString& password);
  void SendConnected();

  // Reads what the client sent and acts on one whole frame.
  void HandleIncoming();

  // The keys the client typed for the caller (100 at most; a full queue
  // loses its oldest key).  ReadKey answers 0 when none waits.
  bool KeyAvailable() const { return keyCount_ > 0; }
  uint8_t ReadKey();

  // The status page and its two lines, for the next status frame.
  void SetStatus(uint8_t page, const ShortString& line1, const ShortString& line2);

  // Called with the virtual screen by every refresh: sends the rows that
  // changed since the last call (the whole screen from ten rows on, or after
  // a redraw request), then the cursor, then serves the client.
  void ScreenDiff(const uint8_t* screen, int rows, uint8_t cursorCol, uint8_t cursorRow, uint8_t attr);

  void SendBeep();
  void SendScreen(const uint8_t* screen, int rows);
  void SendLine(int row, const uint8_t* rowCells);
  void SendCursor(uint8_t col, uint8_t row, uint8_t attr);
  void SendEndOfLines();
  void SendStatus();

  // Something was written to the console outside the virtual screen.
  void NoteScreenChanged() { screenChanged_ = true; }
  bool ScreenChanged() const { return screenChanged_; }

  bool Connected() const { return connected_; }
  bool Authenticated() const { return authenticated_; }
  // More than kMaxMonitorTries wrong passwords were given.
  bool ShutDown() const { return wrongPasswords_ > kMaxMonitorTries; }
  uint32_t BytesReceived() const { return bytesReceived_; }
  uint32_t BytesSent() const { return bytesSent_; }

  MonitorActions Actions;

 private:
  void SendData(const std::string& bytes);
  void DropClient();
  // Takes everything the socket has into the reader; false when the
  // connection is gone.
  bool ReceiveWaiting();
  void CheckPassword(const std::string& received);
  void Act(const MonitorFrame& frame);
  void AddKey(uint8_t key);

  uint8_t statusPage_ = 0;
  ShortString statusLines_[2];
  ShortString password_;
  uint8_t wrongPasswords_ = 0;
  uint32_t bytesReceived_ = 0, bytesSent_ = 0;
  bool authenticated_ = false;
  tTcpServer server_;
  uint8_t keys_[kMonitorKeyQueue] = {};
  size_t keyCount_ = 0;
  bool connected_ = false;
  bool screenChanged_ = false;
  bool sendWholeScreen_ = false;
  bool handling_ = false;
  MonitorFrameReader reader_;
  std::unique_ptr<uint8_t[]> oldScreen_;
};

}  // namespace korvix
