// The front end of the built-in protocols: makes the protocol object for
// the caller's protocol letter on the port object, gives it the tagged files
// to send (or the directory to receive into), installs the hooks through
// which it reports progress, asks for the next file, logs each file and
// checks for an abort, runs the transfer, and books the files afterwards.
// The sysop's console shows the transfer's windows meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/shortstring.h"

namespace korvix {

class AbstractProtocol;
struct ProtocolRecord;
struct TagRecord;

// The protocol object of the running transfer; nullptr otherwise.
extern AbstractProtocol* CurrentProtocol;
// Bytes of the batch still to send and in all.
extern uint32_t BatchBytesLeft;
extern uint32_t BatchBytesTotal;
// The rate last shown in the status window.
extern uint32_t TransferCps;
// 0 for a download, 1 for an upload.
extern uint8_t Transfermodetype;

// The files received in the running upload (the upload code empties the
// list before and after).
struct UploadEntry {
  ShortString FileName;
  int32_t Size = 0;
  int32_t Cps = 0;
};
constexpr int kMaxUploads = 100;
extern UploadEntry UploadsRec[kMaxUploads];
extern uint8_t UploadsCount;

// A file the sender offered in the running upload that was not taken: its
// name was refused, a file of that name is there already, or it could not
// be taken otherwise (too large, no room).  The list is emptied when an
// upload starts; the upload code tells the caller afterwards.
enum class UploadRefusal : uint8_t { kName, kThere, kOther };
struct RefusedUpload {
  ShortString FileName;
  UploadRefusal Why = UploadRefusal::kOther;
};
std::vector<RefusedUpload>& RefusedUploads();

// The download bookkeeping the transfer code does for the front end: the
// credit of a sent file (its uploader, the catalogue's download count) and
// erasing the copies of CD-ROM files staged for the transfer.  Both do
// nothing until that code fills them in.
struct TransferBookkeepingHooks {
  std::function<void(const TagRecord& entry)> CreditDownload;
  std::function<void()> EraseStagedCopies;
};
extern TransferBookkeepingHooks TransferBookkeeping;

// Makes CurrentProtocol for the letter (upper-cased): X Xmodem, 1
// Xmodem-1K, Q Xmodem-1K-G, Y Ymodem, G Ymodem-G, Z Zmodem; false when none
// was made.
bool CreateProtocol(uint8_t letter);
void DisposeProtocol();
void RunProtocol(bool transmit);
bool InstallProtocolHooks(bool download, bool messageText);

// Sends the tagged files (download) or receives into receiveDir; Files and
// Kilobytes give what was sent.  A single-file protocol receiving into a
// directory takes the file under ReceiveName, or when that is empty names
// it itself (the first free UPLOAD.nnn there).  Received files go into
// receiveDir once complete, or with HeldInStaging stay in the line's
// staging there (ReceiveStagingDir) for the caller to move in and then
// erase the staging.
enum class ReceivedFiles { IntoDirectory, HeldInStaging };
void RunInternalProtocol(bool withFileId, bool download, bool messageText, const ProtocolRecord& protocol,
                         const ShortString& receiveDir, int32_t& files, int32_t& kilobytes,
                         const ShortString& receiveName = ShortString(),
                         ReceivedFiles received = ReceivedFiles::IntoDirectory);

// The hooks the protocol calls.
bool TransferNextFileHook(AbstractProtocol& p, ShortString& pathname);
void TransferLogHook(AbstractProtocol& p, uint8_t kind);
// The port's abort routine: true ends the transfer.
bool TransferAbortCheck();

// The node-private directory below the upload directory where files are
// received until they are complete.
ShortString ReceiveStagingDir(const ShortString& receiveDir);

// At the start of a node that holds its line: the staging directories of
// this line below every file area's directory, which a node of the line
// that was killed in an upload left, are erased with what they hold, and
// the line's directory of CD-ROM copies below CdromTempPath (what a node
// killed in a download left) is emptied.  Each is logged with '!'.
void ClearLineStaging();

}  // namespace korvix
