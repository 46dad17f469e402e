// The system's settings: config.ra (ConfigRecord), config.kor
// (KoConfigRecord), modem.ra (ModemRecord) and telnet.kor (TelnetRecord).
// A separate configuration program writes them; the node reads each once at
// start-up into its global record (RaConfig, KoConfig, Modem, Telnet, see
// foundation/exitinfo.h) and never writes them back.
//
// Layouts are byte for byte those of the files.  Reserved stretches are
// named ResNNN after their offset and kept as read.  Settings that hold
// 0 = yes, 1 = no, 2 = ask the caller are plain bytes, not booleans.
#pragma once

#include <cstddef>

#include "foundation/datafile_records.h"
#include "foundation/recfields.h"

namespace korvix {

// Gives the settings files a byte-exact shape in memory. Each reader copies the bytes of its file
// straight into the matching global record in one read, with no parsing, so the order and width of
// the fields are the file format itself. The asserts after each record hold that format in place
// at compile time. The readers depend on one another: the modem and telnet paths come from the
// data-file name table, which start-up fills after ReadConfigFiles, and ReadConfigFiles ends by
// passing two ConfigRecord fields on to the system log.
struct ConfigRecord {
  Reserved<565> Res0;
  // This 16-bit field starts at the odd offset 565, which works only because the field types need
  // no alignment. A plain uint16_t here would be padded to 566 and push everything behind it out
  // of step with the file.
  LE16 MinLogonSpeed;
  LE16 MinGraphicsSpeed;
  LE16 MinTransferSpeed;
  // A PStr takes one byte more than its number: 6 bytes here, so Slow300End follows at 571 + 6 =
  // 577. Changing a capacity therefore moves all later fields.
  PStr<5> Slow300Start;
  PStr<5> Slow300End;
  PStr<5> DownloadStart;
  PStr<5> DownloadEnd;
  // Seven entries of 6 bytes, so day d starts at 595 + 6 * d: Wednesday, day 3, is at 613. PageEnd
  // repeats the pattern from 637 and ends at 679.
  PStr<5> PageStart[7];  // Sunday first
  PStr<5> PageEnd[7];
  Reserved<70> Res679;
  LE16 ForcePwdChange;
  // Seven paths of 61 bytes each run from here to ExternalEditor: 751 + 7 * 61 = 1178, where
  // Address starts. Swapping two of them keeps the record's size, and only the offset asserts
  // would notice.
  PStr<60> MenuPath;
  PStr<60> TextPath;
  PStr<60> AttachPath;
  PStr<60> NodelistPath;
  PStr<60> MsgBasePath;
  PStr<60> SysPath;
  PStr<60> ExternalEditor;
  // Ten entries in the 80 bytes from 1178 to 1258, so an AkaRecord must stay 8 bytes wide. A
  // change to that type in its own header breaks the layout here.
  AkaRecord Address[10];
  PStr<30> SystemName;
  LE16 NewSecurity;
  LE16 NewCredit;
  ByteArray<4> NewFlags;
  PStr<60> OriginLine;
  PStr<15> QuoteString;
  PStr<35> SysopName;
  // ApplyLogSettings hands this and LogStyle to the system log. Code that changes either one after
  // start-up has to call it again to pass the new values on.
  PStr<60> LogFileName;
  Bool8 LocalSysopLogon;
  Bool8 AllowRemoteSysop;
  Reserved<1> Res1473;
  Bool8 CheckPwdTrash;
  Reserved<2> Res1475;
  // Signed, unlike the 16-bit fields around it. Turning it into LE16 would keep all offsets and
  // pass the asserts, yet a negative setting would then read as a large positive one.
  SLE16 UploadTimeCredit;
  LE16 InactivityTimeout;
  LE16 LogonTimeLimit;
  LE16 PasswordTries;
  LE16 MaxPages;
  LE16 PageSeconds;
  Bool8 CheckMultiLogon;
  Bool8 HideSysop;
  Bool8 AllowOneWordNames;
  // Three states, so it must not become a Bool8, a change of equal width that the asserts would
  // let through. The zero initialiser matters as well: a file too short to reach this byte leaves
  // it 0, which is a real choice and not a mark for "unset".
  uint8_t MailCheckAtLogon = 0;  // 0/1/2
  Bool8 NewAskHomePhone;
  Bool8 NewAskDataPhone;
  Reserved<1> Res1495;
  Bool8 CtrlXCodes;
  Bool8 FixUploadDates;
  Bool8 FreezeChatTime;
  uint8_t NewAnsi = 0;           // 0/1/2
  uint8_t NewClearScreen = 0;    // 0/1/2
  uint8_t NewPagePausing = 0;    // 0/1/2
  Bool8 AllowMsgUpload;
  // Zero is the active choice here, so a record that was never filled this far means "always", not
  // "off".
  uint8_t NetmailKillSent = 0;   // 0 always, 1 never, 2 ask
  LE16 NetmailCrashSec;
  Reserved<4> Res1506;
  LE16 NetmailCrashAuto;
  Reserved<10> Res1512;
  uint8_t NormalFg = 0;
  uint8_t NormalBg = 0;
  Reserved<2> Res1524;
  // The number in a name like this is the field's offset, as in ConfigWord1540 or ConfigByte3151.
  // Such a field cannot move without its name becoming false.
  uint8_t ConfigColor1526 = 0;
  uint8_t ConfigColor1527 = 0;
  uint8_t StatusFg = 0;
  uint8_t StatusBg = 0;
  uint8_t MailerExitLocal = 0;
  // The exit levels by speed are spread over the record and not sorted as a whole: 9600 is element
  // 4 here, 14400 is element 2 of MailerExit3, 28800 is element 3 of MailerExit2, while 16800 and
  // 115200 have single fields. A lookup has to choose the field first and then the element.
  ByteArray<7> MailerExit;       // 300, 1200, 2400, 4800, 9600, 19200, 38400
  Bool8 MultiLine;
  uint8_t MinPasswordLength = 0;
  LE16 ConfigWord1540;
  uint8_t NewHotkeys = 0;        // 0/1/2
  uint8_t BoxFg = 0;
  uint8_t BoxBg = 0;
  uint8_t MsgTextFg = 0;
  uint8_t MsgTextBg = 0;
  Bool8 LogStyle;
  Reserved<1> Res1548;
  uint8_t NoticeMsgArea = 0;
  Reserved<612> Res1550;
  Bool8 AskPageReason;
  uint8_t PageMsgArea = 0;
  Bool8 ConfigByte2164;
  Reserved<11> Res2165;
  Bool8 ConfigByte2176;
  PStr<40> NamePrompt;
  uint8_t NewFilesAtLogon = 0;   // 0/1/2
  PStr<61> QuoteHeader;          // ends before ProtocolAvail
  // One byte per protocol, found by position: X is at 2281, Q at 2283 and Z at 2286. The order
  // belongs to the file, so a new protocol cannot be slotted in between.
  ByteArray<6> ProtocolAvail;    // X, 1, Q, Y, G, Z
  Reserved<43> Res2287;
  uint8_t LeftBracket = 0;
  uint8_t RightBracket = 0;
  Bool8 NewAskHandle;
  Bool8 NewAskBirthDate;
  LE16 GroupMailSecurity;
  Bool8 OfferDeleteRead;
  Reserved<91> Res2337;
  uint8_t ConfigByte2428 = 0;
  Reserved<2> Res2429;
  // Steers FailedScanAction in files/uploads.h, which also takes the number of the bad-files area
  // from ConfigWord2436. The two settings have to be read together.
  uint8_t ConfigByte2431 = 0;
  Reserved<4> Res2432;
  LE16 ConfigWord2436;
  PStr<60> UploadCheckCmd;
  Reserved<1> Res2499;
  uint8_t NewGroup = 0;
  uint8_t NewAvatar = 0;         // 0/1/2
  uint8_t BadPwdMsgArea = 0;
  PStr<25> SystemLocation;
  Reserved<15> Res2529;
  uint8_t PressEnterSeconds = 0;
  Reserved<41> Res2545;
  uint8_t PromptFg = 0;
  uint8_t PromptBg = 0;
  PStr<40> LanguagePromptText;
  Reserved<62> Res2629;
  uint8_t NewFullScreenViewer = 0;  // 0/1/2
  uint8_t IemsiMode = 0;
  Bool8 IemsiSkipsQuestions;
  // A text of at most one character, not a plain char: it fills the two bytes 2694 and 2695 and
  // can be empty, so its length counts before the character is used.
  PStr<1> InputFillChar;
  Reserved<123> Res2696;
  ByteArray<3> MailerExit3;      // 7200, 12000, 14400
  PStr<60> ExternalChat;
  uint8_t NewFullScreenEditor = 0;  // 0/1/2
  uint8_t DefaultLanguage = 0;
  PStr<41> LanguageQuestion;
  Bool8 DetectTerminal;
  Reserved<1> Res2928;
  uint8_t DefaultDateFormat = 0;
  Reserved<16> Res2930;
  Bool8 ConfigByte2946;
  uint8_t NewSubscriptionDays = 0;
  Reserved<5> Res2948;
  uint8_t InputFieldFg = 0;
  uint8_t InputFieldBg = 0;
  Reserved<72> Res2955;
  PStr<60> SemaphorePath;
  Bool8 ChatCapture;
  PStr<60> FileBasePath;
  Bool8 ConfigByte3150;
  // IsDuplicateUpload compares names without their extension under this setting, so GAME.ZIP and
  // game.arj then count as the same file.
  Bool8 ConfigByte3151;
  PStr<60> CdromTempPath;
  // Two bytes in spite of the singular name: 3213 and 3214, with Res3215 right behind.
  ByteArray<2> ConfigByte3213;
  Reserved<41> Res3215;
  uint8_t MailerExit16800 = 0;
  uint8_t UploaderCredit = 0;
  PStr<200> DefaultFileDesc;
  PStr<200> FileListFormat;
  uint8_t NewUploads = 0;
  LE16 NewUploadKb;
  Reserved<1565> Res3663;
  PStr<60> ArchiveViewer;
  Reserved<41> Res5289;
  uint8_t ConnectOtherExitLevel = 0;
  Reserved<2> Res5331;
  uint8_t BirthDateCheck = 0;
  // The sense is opposite to the bytes where 0 means yes: here 0 leaves the attribute off and 1
  // sets it. Code shared with those settings would turn the answer round.
  uint8_t NewNoEchomailScan = 0;  // non-zero sets the attribute, 2 = ask
  LE16 ConfigWord5335;
  LE16 ReceiptSecurity;
  Bool8 NetmailReceipts;
  // Element i is at 5340 + 2 * i, so the last one, 199, is at 5738 and NewAskSex follows at 5740.
  LE16 NewCombined[200];
  Bool8 NewAskSex;
  Bool8 NewAskAddress;
  uint8_t ConfigByte5742 = 0;     // 0/1/2
  Bool8 CheckPhoneNumbers;
  ByteArray<6> MailerExit2;       // 21600, 24000, 26400, 28800, 57600, 64000
  Bool8 AskTaggedAtLogoff;
  Bool8 HideStatusBar;
  Reserved<1> Res5752;
  uint8_t BlankLoginThreshold = 0;
  PStr<60> ConfigPath5754;
  ByteArray<2> MailerExit4;       // 31200, 33600
  Bool8 ConfigByte5817;
  uint8_t MailerExit115200 = 0;
  // Fills the record up to the file's length: 5819 + 512 = 6331. A new setting placed in this
  // stretch must take its bytes from the reserved count, or the size assert fails.
  Reserved<512> Res5819;
};
// ReadSettingsFile takes the size as a uint16_t, so a settings record has to stay below 65536
// bytes. A file longer than its record is read only up to this size.
static_assert(sizeof(ConfigRecord) == 6331);
// The size alone would miss two fields of equal width trading places, or one growing while a
// reserved stretch shrinks too early. Checking the offsets one by one makes the build fail at the
// field that moved.
static_assert(offsetof(ConfigRecord, MinLogonSpeed) == 565);
static_assert(offsetof(ConfigRecord, MinGraphicsSpeed) == 567);
static_assert(offsetof(ConfigRecord, MinTransferSpeed) == 569);
static_assert(offsetof(ConfigRecord, Slow300Start) == 571);
static_assert(offsetof(ConfigRecord, Slow300End) == 577);
static_assert(offsetof(ConfigRecord, DownloadStart) == 583);
static_assert(offsetof(ConfigRecord, DownloadEnd) == 589);
static_assert(offsetof(ConfigRecord, PageStart) == 595);
static_assert(offsetof(ConfigRecord, PageEnd) == 637);
static_assert(offsetof(ConfigRecord, ForcePwdChange) == 749);
static_assert(offsetof(ConfigRecord, MenuPath) == 751);
static_assert(offsetof(ConfigRecord, TextPath) == 812);
static_assert(offsetof(ConfigRecord, AttachPath) == 873);
static_assert(offsetof(ConfigRecord, NodelistPath) == 934);
static_assert(offsetof(ConfigRecord, MsgBasePath) == 995);
static_assert(offsetof(ConfigRecord, SysPath) == 1056);
static_assert(offsetof(ConfigRecord, ExternalEditor) == 1117);
static_assert(offsetof(ConfigRecord, Address) == 1178);
static_assert(offsetof(ConfigRecord, SystemName) == 1258);
static_assert(offsetof(ConfigRecord, NewSecurity) == 1289);
static_assert(offsetof(ConfigRecord, NewCredit) == 1291);
static_assert(offsetof(ConfigRecord, NewFlags) == 1293);
static_assert(offsetof(ConfigRecord, OriginLine) == 1297);
static_assert(offsetof(ConfigRecord, QuoteString) == 1358);
static_assert(offsetof(ConfigRecord, SysopName) == 1374);
static_assert(offsetof(ConfigRecord, LogFileName) == 1410);
static_assert(offsetof(ConfigRecord, LocalSysopLogon) == 1471);
static_assert(offsetof(ConfigRecord, AllowRemoteSysop) == 1472);
static_assert(offsetof(ConfigRecord, CheckPwdTrash) == 1474);
static_assert(offsetof(ConfigRecord, UploadTimeCredit) == 1477);
static_assert(offsetof(ConfigRecord, InactivityTimeout) == 1479);
static_assert(offsetof(ConfigRecord, LogonTimeLimit) == 1481);
static_assert(offsetof(ConfigRecord, PasswordTries) == 1483);
static_assert(offsetof(ConfigRecord, MaxPages) == 1485);
static_assert(offsetof(ConfigRecord, PageSeconds) == 1487);
static_assert(offsetof(ConfigRecord, CheckMultiLogon) == 1489);
static_assert(offsetof(ConfigRecord, HideSysop) == 1490);
static_assert(offsetof(ConfigRecord, AllowOneWordNames) == 1491);
static_assert(offsetof(ConfigRecord, MailCheckAtLogon) == 1492);
static_assert(offsetof(ConfigRecord, NewAskHomePhone) == 1493);
static_assert(offsetof(ConfigRecord, NewAskDataPhone) == 1494);
static_assert(offsetof(ConfigRecord, CtrlXCodes) == 1496);
static_assert(offsetof(ConfigRecord, FixUploadDates) == 1497);
static_assert(offsetof(ConfigRecord, FreezeChatTime) == 1498);
static_assert(offsetof(ConfigRecord, NewAnsi) == 1499);
static_assert(offsetof(ConfigRecord, NewClearScreen) == 1500);
static_assert(offsetof(ConfigRecord, NewPagePausing) == 1501);
static_assert(offsetof(ConfigRecord, AllowMsgUpload) == 1502);
static_assert(offsetof(ConfigRecord, NetmailKillSent) == 1503);
static_assert(offsetof(ConfigRecord, NetmailCrashSec) == 1504);
static_assert(offsetof(ConfigRecord, NetmailCrashAuto) == 1510);
static_assert(offsetof(ConfigRecord, NormalFg) == 1522);
static_assert(offsetof(ConfigRecord, NormalBg) == 1523);
static_assert(offsetof(ConfigRecord, ConfigColor1526) == 1526);
static_assert(offsetof(ConfigRecord, ConfigColor1527) == 1527);
static_assert(offsetof(ConfigRecord, StatusFg) == 1528);
static_assert(offsetof(ConfigRecord, StatusBg) == 1529);
static_assert(offsetof(ConfigRecord, MailerExitLocal) == 1530);
static_assert(offsetof(ConfigRecord, MailerExit) == 1531);
static_assert(offsetof(ConfigRecord, MultiLine) == 1538);
static_assert(offsetof(ConfigRecord, MinPasswordLength) == 1539);
static_assert(offsetof(ConfigRecord, ConfigWord1540) == 1540);
static_assert(offsetof(ConfigRecord, NewHotkeys) == 1542);
static_assert(offsetof(ConfigRecord, BoxFg) == 1543);
static_assert(offsetof(ConfigRecord, BoxBg) == 1544);
static_assert(offsetof(ConfigRecord, MsgTextFg) == 1545);
static_assert(offsetof(ConfigRecord, MsgTextBg) == 1546);
static_assert(offsetof(ConfigRecord, LogStyle) == 1547);
static_assert(offsetof(ConfigRecord, NoticeMsgArea) == 1549);
static_assert(offsetof(ConfigRecord, AskPageReason) == 2162);
static_assert(offsetof(ConfigRecord, PageMsgArea) == 2163);
static_assert(offsetof(ConfigRecord, ConfigByte2164) == 2164);
static_assert(offsetof(ConfigRecord, ConfigByte2176) == 2176);
static_assert(offsetof(ConfigRecord, NamePrompt) == 2177);
static_assert(offsetof(ConfigRecord, NewFilesAtLogon) == 2218);
static_assert(offsetof(ConfigRecord, QuoteHeader) == 2219);
static_assert(offsetof(ConfigRecord, ProtocolAvail) == 2281);
static_assert(offsetof(ConfigRecord, LeftBracket) == 2330);
static_assert(offsetof(ConfigRecord, RightBracket) == 2331);
static_assert(offsetof(ConfigRecord, NewAskHandle) == 2332);
static_assert(offsetof(ConfigRecord, NewAskBirthDate) == 2333);
static_assert(offsetof(ConfigRecord, GroupMailSecurity) == 2334);
static_assert(offsetof(ConfigRecord, OfferDeleteRead) == 2336);
static_assert(offsetof(ConfigRecord, ConfigByte2428) == 2428);
static_assert(offsetof(ConfigRecord, ConfigByte2431) == 2431);
static_assert(offsetof(ConfigRecord, ConfigWord2436) == 2436);
static_assert(offsetof(ConfigRecord, UploadCheckCmd) == 2438);
static_assert(offsetof(ConfigRecord, NewGroup) == 2500);
static_assert(offsetof(ConfigRecord, NewAvatar) == 2501);
static_assert(offsetof(ConfigRecord, BadPwdMsgArea) == 2502);
static_assert(offsetof(ConfigRecord, SystemLocation) == 2503);
static_assert(offsetof(ConfigRecord, PressEnterSeconds) == 2544);
static_assert(offsetof(ConfigRecord, PromptFg) == 2586);
static_assert(offsetof(ConfigRecord, PromptBg) == 2587);
static_assert(offsetof(ConfigRecord, LanguagePromptText) == 2588);
static_assert(offsetof(ConfigRecord, NewFullScreenViewer) == 2691);
static_assert(offsetof(ConfigRecord, IemsiMode) == 2692);
static_assert(offsetof(ConfigRecord, IemsiSkipsQuestions) == 2693);
static_assert(offsetof(ConfigRecord, InputFillChar) == 2694);
static_assert(offsetof(ConfigRecord, MailerExit3) == 2819);
static_assert(offsetof(ConfigRecord, ExternalChat) == 2822);
static_assert(offsetof(ConfigRecord, NewFullScreenEditor) == 2883);
static_assert(offsetof(ConfigRecord, DefaultLanguage) == 2884);
static_assert(offsetof(ConfigRecord, LanguageQuestion) == 2885);
static_assert(offsetof(ConfigRecord, DetectTerminal) == 2927);
static_assert(offsetof(ConfigRecord, DefaultDateFormat) == 2929);
static_assert(offsetof(ConfigRecord, ConfigByte2946) == 2946);
static_assert(offsetof(ConfigRecord, NewSubscriptionDays) == 2947);
static_assert(offsetof(ConfigRecord, InputFieldFg) == 2953);
static_assert(offsetof(ConfigRecord, InputFieldBg) == 2954);
static_assert(offsetof(ConfigRecord, SemaphorePath) == 3027);
static_assert(offsetof(ConfigRecord, ChatCapture) == 3088);
static_assert(offsetof(ConfigRecord, FileBasePath) == 3089);
static_assert(offsetof(ConfigRecord, ConfigByte3150) == 3150);
static_assert(offsetof(ConfigRecord, ConfigByte3151) == 3151);
static_assert(offsetof(ConfigRecord, CdromTempPath) == 3152);
static_assert(offsetof(ConfigRecord, ConfigByte3213) == 3213);
static_assert(offsetof(ConfigRecord, MailerExit16800) == 3256);
static_assert(offsetof(ConfigRecord, UploaderCredit) == 3257);
static_assert(offsetof(ConfigRecord, DefaultFileDesc) == 3258);
static_assert(offsetof(ConfigRecord, FileListFormat) == 3459);
static_assert(offsetof(ConfigRecord, NewUploads) == 3660);
static_assert(offsetof(ConfigRecord, NewUploadKb) == 3661);
static_assert(offsetof(ConfigRecord, ArchiveViewer) == 5228);
static_assert(offsetof(ConfigRecord, ConnectOtherExitLevel) == 5330);
static_assert(offsetof(ConfigRecord, BirthDateCheck) == 5333);
static_assert(offsetof(ConfigRecord, NewNoEchomailScan) == 5334);
static_assert(offsetof(ConfigRecord, ConfigWord5335) == 5335);
static_assert(offsetof(ConfigRecord, ReceiptSecurity) == 5337);
static_assert(offsetof(ConfigRecord, NetmailReceipts) == 5339);
static_assert(offsetof(ConfigRecord, NewCombined) == 5340);
static_assert(offsetof(ConfigRecord, NewAskSex) == 5740);
static_assert(offsetof(ConfigRecord, NewAskAddress) == 5741);
static_assert(offsetof(ConfigRecord, ConfigByte5742) == 5742);
static_assert(offsetof(ConfigRecord, CheckPhoneNumbers) == 5743);
static_assert(offsetof(ConfigRecord, MailerExit2) == 5744);
static_assert(offsetof(ConfigRecord, AskTaggedAtLogoff) == 5750);
static_assert(offsetof(ConfigRecord, HideStatusBar) == 5751);
static_assert(offsetof(ConfigRecord, BlankLoginThreshold) == 5753);
static_assert(offsetof(ConfigRecord, ConfigPath5754) == 5754);
static_assert(offsetof(ConfigRecord, MailerExit4) == 5815);
static_assert(offsetof(ConfigRecord, ConfigByte5817) == 5817);
static_assert(offsetof(ConfigRecord, MailerExit115200) == 5818);
static_assert(offsetof(ConfigRecord, Res5819) == 5819);

// config.kor.  The remote-monitor password is a length-prefixed text with no
// declared capacity; what follows it is reserved to the end of the record.
struct KoConfigRecord {
  Reserved<253> Res0;
  Bool8 CapitalizeNames;
  // Together with Res255 this forms one stored text: a length of 5 means the characters at offsets
  // 255 to 259, and 0 gives an empty password. Being a single byte, it limits the password to 255
  // characters.
  uint8_t MonitorPasswordLen = 0;
  // Only the length says where the password ends. Storing "abc" over "monday" leaves "abcday" in
  // these bytes with a length of 3, and MonitorPassword returns "abc".
  ByteArray<8190> Res255;  // the password's characters, then reserved

  // Being static, it takes no room in the record. It names the array type a second time, so it has
  // to change along with Res255.
  static constexpr size_t kMonitorPasswordRoom = sizeof(ByteArray<8190>);
  // The password, its length byte clamped to the record.
  ShortString MonitorPassword() const;
  // Stores the password (at most 255 characters); later bytes are left alone.
  void SetMonitorPassword(const ShortString& pw);
};
// 255 + 8190 = 8445. The methods above add nothing to the size because they are not virtual; a
// virtual one would put a hidden pointer into the record and shift the fields.
static_assert(sizeof(KoConfigRecord) == 8445);
static_assert(offsetof(KoConfigRecord, CapitalizeNames) == 253);
static_assert(offsetof(KoConfigRecord, MonitorPasswordLen) == 254);
static_assert(offsetof(KoConfigRecord, Res255) == 255);

// Filled by ReadModemConfig in a single read. An empty file changes nothing, so ComPort keeps its
// initial 0 and the node runs in local mode.
struct ModemRecord {
  uint8_t ComPort = 0;  // 0 = no modem: local mode
  uint8_t InitTries = 0;
  Reserved<2> Res2;
  LE16 CharDelay;
  // Four bytes at offset 6, not a multiple of four, so this too relies on a type without
  // alignment.
  SLE32 LockedSpeed;
  Reserved<1> Res10;
  Bool8 SpeedLocked;
  Bool8 AutoAnswer;
  Bool8 OffHookOnExit;
  PStr<70> InitString1;
  PStr<70> InitString2;
  PStr<70> OffHookString;
  PStr<40> OkResponse;
  Reserved<41> Res268;
  // The connect texts lie 41 bytes apart and rise in speed up to Connect38400. A second group
  // starts at 859 and puts 31200 and 33600 after 64000, so a text's position does not rank its
  // speed.
  PStr<40> Connect300;
  PStr<40> Connect1200;
  PStr<40> Connect2400;
  PStr<40> Connect4800;
  PStr<40> Connect7200;
  PStr<40> Connect9600;
  PStr<40> Connect12000;
  PStr<40> Connect14400;
  PStr<40> Connect16800;
  PStr<40> Connect19200;
  PStr<40> Connect38400;
  PStr<40> ConnectOther;
  PStr<20> RingResponse;
  PStr<20> AnswerString;
  PStr<15> ErrorFreeTag;
  PStr<40> Connect21600;
  PStr<40> Connect24400;
  PStr<40> Connect26400;
  PStr<40> Connect28800;
  PStr<40> Connect57600;
  PStr<40> Connect64000;
  PStr<40> Connect31200;
  PStr<40> Connect33600;
  PStr<40> Connect115200;
  Reserved<59> Res1228;
};
static_assert(sizeof(ModemRecord) == 1287);
static_assert(offsetof(ModemRecord, InitTries) == 1);
static_assert(offsetof(ModemRecord, CharDelay) == 4);
static_assert(offsetof(ModemRecord, LockedSpeed) == 6);
static_assert(offsetof(ModemRecord, SpeedLocked) == 11);
static_assert(offsetof(ModemRecord, AutoAnswer) == 12);
static_assert(offsetof(ModemRecord, OffHookOnExit) == 13);
static_assert(offsetof(ModemRecord, InitString1) == 14);
static_assert(offsetof(ModemRecord, InitString2) == 85);
static_assert(offsetof(ModemRecord, OffHookString) == 156);
static_assert(offsetof(ModemRecord, OkResponse) == 227);
static_assert(offsetof(ModemRecord, Connect300) == 309);
// Connect38400 is the eleventh text, ten steps of 41 bytes after Connect300. This one check also
// catches a changed width in any of the texts between them, which have no assert of their own; two
// of them swapped would pass.
static_assert(offsetof(ModemRecord, Connect38400) == 309 + 10 * 41);
static_assert(offsetof(ModemRecord, ConnectOther) == 760);
static_assert(offsetof(ModemRecord, RingResponse) == 801);
static_assert(offsetof(ModemRecord, AnswerString) == 822);
static_assert(offsetof(ModemRecord, ErrorFreeTag) == 843);
static_assert(offsetof(ModemRecord, Connect21600) == 859);
// Covers the second group in the same way: eight steps from 859 give 1187, and the last text ends
// at 1228, where the reserved tail begins.
static_assert(offsetof(ModemRecord, Connect115200) == 859 + 8 * 41);
static_assert(offsetof(ModemRecord, Res1228) == 1228);

// Holds one named setting between two reserved stretches: 272 + 61 + 275 = 608 bytes.
struct TelnetRecord {
  Reserved<272> Res0;
  // Reading copies the text unchanged, so "*N" is still in it. Code that needs the directory has
  // to put the node number in first.
  PStr<60> NodeDirTemplate;  // "*N" stands for the node number
  Reserved<275> Res333;
};
static_assert(sizeof(TelnetRecord) == 608);
static_assert(offsetof(TelnetRecord, NodeDirTemplate) == 272);

// ---- Readers (start-up, in this order: ReadConfigFiles, InitDataFileNames,
// ReadTelnetConfig, ReadModemConfig) ----

// Reads config.ra and config.kor into RaConfig and KoConfig: from the current
// directory when config.ra is there, else from the system directory.  Hands
// the log-file name and line style to the system log.  A file that cannot be
// opened is fatal; a short file leaves the rest of the record as it was.
void ReadConfigFiles();
// The directory ReadConfigFiles reads from: '' (the current directory) when
// config.ra is there, else the system directory with a backslash ('' too
// when none is set).
ShortString ConfigFilesDir();
// Reads modem.ra and telnet.kor (paths from the data-file name table).
void ReadModemConfig();
// Does nothing when Telnet is null, without even opening the file. Otherwise the file must exist,
// since a failed open ends the program, and TelnetFileName must already be set, which is why
// InitDataFileNames comes first.
void ReadTelnetConfig();

// Gives the system log the configured log-file name (for this node) and line
// style.  ReadConfigFiles calls it; start-up calls it again when the node
// number changes after the configuration was read.
void ApplyLogSettings();

}  // namespace korvix
