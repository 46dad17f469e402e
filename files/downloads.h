// The download command: sends the caller the tagged files under the
// download hours, the minimum speed, the files' passwords and the download
// limits, by a local copy (a local call) or with the caller's protocol, and
// books every file sent: the caller's counters and credit, the catalogue's
// last-download date and count, and the uploader's credit.  Files of CD-ROM
// areas (and of areas kept on an FTP server) are staged first into a
// directory of this node's own below CdromTempPath.
#pragma once

#include <cstdint>

#include "foundation/shortstring.h"

namespace korvix {

struct ProtocolRecord;
struct TagRecord;

// This node's who-is-online status is 1 (a transfer) for the life of the
// object, and back to 0 on every way out.
class TransferUseronStatus {
 public:
  TransferUseronStatus();
  ~TransferUseronStatus();
  TransferUseronStatus(const TransferUseronStatus&) = delete;
  TransferUseronStatus& operator=(const TransferUseronStatus&) = delete;
};

// The area a transfer command's options name (their first word, when it is
// a number), else the caller's file area.
uint16_t AreaOfOptions(const ShortString& options);
// The directory tag Index (from 0) is sent from: its TagFilePaths entry,
// else its area's directory (with a backslash; '' for neither).
ShortString TagSourceDirectory(int32_t index, const TagRecord& entry);

// The command (menu types 32, 48, 55, 59 and the reader's attaches).
void DownloadFiles(const ShortString& options, bool allAreas, bool tagFromOptions, bool byPath, bool editTags,
                   bool free);

// Asks the passwords of the tagged files that have one; a file whose
// password was wrong is untagged.
void AskFilePasswords();
// Books one sent file: the caller's record, the catalogue's header and the
// uploader's credit.
void CreditDownload(const TagRecord& entry);
// Untags every entry marked Sent.
void RemoveSentTags();
// A local call: copies the tagged files to a directory the sysop names.
bool CopyTaggedFilesLocally(int32_t& files, int32_t& kilobytes);
// Copies the files of CD-ROM areas into the staging directory (or fetches
// those of FTP-backed areas) and points their TagFilePaths entries there.
void StageRemoteFiles();
// Erases what StageRemoteFiles put into the staging directory.
void EraseStagedCopies();
// This node's staging directory below CdromTempPath ('' when none is set).
ShortString StagingDirectory();
// FileBasePath + "FILE_ID." + the node number, with the first description
// line of every tagged catalogue file.
void MakeFileIdList();
ShortString FileIdListName();
// A remote call: chooses the protocol, sends, and on request logs off after.
bool SendTaggedFiles(int32_t& files, int32_t& kilobytes);

// The protocol choice of a transfer: the caller's default protocol (asked
// when it has none) after prompt 629, then the question (prompt Question)
// answered with the keys of prompt 199.  The answer: 0 start, 1 start and
// log off afterwards (only with LogOffKey; else that key does nothing), 2
// quit (also when the call ended); the third key chooses again.  When the
// caller has no protocol and none can be chosen, the caller is told, the
// log says so, and the answer is 2.
int ChooseTransferProtocol(uint16_t question, bool logOffKey, ProtocolRecord& protocol);

// After a transfer: ten seconds to stop the log-off ("S") or hurry it ("!").
void LogOffCountdown();

}  // namespace korvix
