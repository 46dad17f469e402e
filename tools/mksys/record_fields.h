// Field lists of the data-file records, for printing a record field by field
// and for building one again from such a listing (korvix-recdump).  Each
// VisitFields names every field of a record in offset order, reserved
// stretches included, and hands it to a visitor with one overload per field
// type.
#pragma once

#include <string>

#include "files/fdb_records.h"
#include "files/tag_list.h"
#include "foundation/config.h"
#include "foundation/datafile_records.h"
#include "foundation/exitinfo.h"
#include "foundation/recfields.h"
#include "foundation/userfile.h"
#include "messaging/hudson_records.h"
#include "messaging/jam_records.h"
#include "messaging/nodelist_records.h"

namespace korvix::recdump {

// Visits T[N] element by element as "name[i]".
template <typename V, typename T, size_t N>
void VisitArray(V& v, const std::string& name, T (&arr)[N]) {
  // N is deduced from the array, so the count follows the declaration in the record. An array of
  // three gives name[0] to name[2], and the element type picks the visitor's overload.
  for (size_t i = 0; i < N; ++i) v(name + "[" + std::to_string(i) + "]", arr[i]);
}

// Relies on the enclosing function calling its parameters r, v and p. The stringised member name
// becomes the name in the listing, so renaming a member of a record struct also changes the text
// format: a listing with the old name then fails to load. With p empty KF(Zone) gives "Zone", with
// p "Address[3]." it gives "Address[3].Zone".
#define KF(f) v(p + #f, r.f)
// For members that are plain C arrays: Printer and Loader have no overload for T[N], so KF would
// not compile on them.
#define KA(f) VisitArray(v, p + #f, r.f)

// Stands above the ConfigRecord overload, which calls it for the nested addresses: ordinary name
// lookup inside a template sees only the overloads declared before it. The record is taken by
// non-const reference because Loader writes into the fields through the same list that Printer
// reads.
template <typename V>
void VisitFields(AkaRecord& r, V& v, const std::string& p = "") {
  KF(Zone); KF(Net); KF(Node); KF(Point);
}

// A member left out of a list like this one goes unnoticed in both directions: Printer shows no
// line for it, and Loader keeps the bytes it was given, which are zero when korvix-recdump builds
// a file. That is why the Res members are visited too. A member listed twice breaks a full load,
// because the first visit takes the value and the second finds it missing.
template <typename V>
void VisitFields(ConfigRecord& r, V& v, const std::string& p = "") {
  KF(Res0); KF(MinLogonSpeed); KF(MinGraphicsSpeed); KF(MinTransferSpeed);
  KF(Slow300Start); KF(Slow300End); KF(DownloadStart); KF(DownloadEnd);
  KA(PageStart); KA(PageEnd); KF(Res679); KF(ForcePwdChange);
  KF(MenuPath); KF(TextPath); KF(AttachPath); KF(NodelistPath); KF(MsgBasePath); KF(SysPath);
  KF(ExternalEditor);
  // The elements are records, not fields, so VisitArray cannot hand them to the visitor; each goes
  // through the AkaRecord list with its own prefix. Without the prefix the ten would share the
  // names Zone, Net, Node and Point. For i = 3 the last name is "Address[3].Point". The bound 10
  // is written out here, so it has to change together with the length of Address.
  for (int i = 0; i < 10; ++i) VisitFields(r.Address[i], v, p + "Address[" + std::to_string(i) + "].");
  KF(SystemName); KF(NewSecurity); KF(NewCredit); KF(NewFlags); KF(OriginLine); KF(QuoteString);
  KF(SysopName); KF(LogFileName); KF(LocalSysopLogon); KF(AllowRemoteSysop); KF(Res1473);
  KF(CheckPwdTrash); KF(Res1475); KF(UploadTimeCredit); KF(InactivityTimeout); KF(LogonTimeLimit);
  KF(PasswordTries); KF(MaxPages); KF(PageSeconds); KF(CheckMultiLogon); KF(HideSysop);
  KF(AllowOneWordNames); KF(MailCheckAtLogon); KF(NewAskHomePhone); KF(NewAskDataPhone);
  KF(Res1495); KF(CtrlXCodes); KF(FixUploadDates); KF(FreezeChatTime); KF(NewAnsi);
  KF(NewClearScreen); KF(NewPagePausing); KF(AllowMsgUpload); KF(NetmailKillSent);
  KF(NetmailCrashSec); KF(Res1506); KF(NetmailCrashAuto); KF(Res1512); KF(NormalFg); KF(NormalBg);
  KF(Res1524); KF(ConfigColor1526); KF(ConfigColor1527); KF(StatusFg); KF(StatusBg);
  KF(MailerExitLocal); KF(MailerExit); KF(MultiLine); KF(MinPasswordLength); KF(ConfigWord1540);
  KF(NewHotkeys); KF(BoxFg); KF(BoxBg); KF(MsgTextFg); KF(MsgTextBg); KF(LogStyle); KF(Res1548);
  KF(NoticeMsgArea); KF(Res1550); KF(AskPageReason); KF(PageMsgArea); KF(ConfigByte2164);
  KF(Res2165); KF(ConfigByte2176); KF(NamePrompt); KF(NewFilesAtLogon); KF(QuoteHeader);
  KF(ProtocolAvail); KF(Res2287); KF(LeftBracket); KF(RightBracket); KF(NewAskHandle);
  KF(NewAskBirthDate); KF(GroupMailSecurity); KF(OfferDeleteRead); KF(Res2337); KF(ConfigByte2428);
  KF(Res2429); KF(ConfigByte2431); KF(Res2432); KF(ConfigWord2436); KF(UploadCheckCmd); KF(Res2499);
  KF(NewGroup); KF(NewAvatar); KF(BadPwdMsgArea); KF(SystemLocation); KF(Res2529);
  KF(PressEnterSeconds); KF(Res2545); KF(PromptFg); KF(PromptBg); KF(LanguagePromptText);
  KF(Res2629); KF(NewFullScreenViewer); KF(IemsiMode); KF(IemsiSkipsQuestions); KF(InputFillChar);
  KF(Res2696); KF(MailerExit3); KF(ExternalChat); KF(NewFullScreenEditor); KF(DefaultLanguage);
  KF(LanguageQuestion); KF(DetectTerminal); KF(Res2928); KF(DefaultDateFormat); KF(Res2930);
  KF(ConfigByte2946); KF(NewSubscriptionDays); KF(Res2948); KF(InputFieldFg); KF(InputFieldBg);
  KF(Res2955); KF(SemaphorePath); KF(ChatCapture); KF(FileBasePath); KF(ConfigByte3150);
  KF(ConfigByte3151); KF(CdromTempPath); KF(ConfigByte3213); KF(Res3215); KF(MailerExit16800);
  KF(UploaderCredit); KF(DefaultFileDesc); KF(FileListFormat); KF(NewUploads); KF(NewUploadKb);
  KF(Res3663); KF(ArchiveViewer); KF(Res5289); KF(ConnectOtherExitLevel); KF(Res5331);
  KF(BirthDateCheck); KF(NewNoEchomailScan); KF(ConfigWord5335); KF(ReceiptSecurity);
  // NewCombined gets one line per element, so a partial listing can set NewCombined[0] alone and
  // leave the others as they were.
  KF(NetmailReceipts); KA(NewCombined); KF(NewAskSex); KF(NewAskAddress); KF(ConfigByte5742);
  KF(CheckPhoneNumbers); KF(MailerExit2); KF(AskTaggedAtLogoff); KF(HideStatusBar); KF(Res5752);
  KF(BlankLoginThreshold); KF(ConfigPath5754); KF(MailerExit4); KF(ConfigByte5817);
  KF(MailerExit115200); KF(Res5819);
}

template <typename V>
void VisitFields(KoConfigRecord& r, V& v, const std::string& p = "") {
  // MonitorPasswordLen is loaded like any field, but the readable password is not a field: Extras
  // in record_text.cpp adds it as a "MonitorPassword" line, and LoadRecord drops that line again.
  // Editing it in a listing therefore changes nothing; the length and the bytes have to be edited.
  KF(Res0); KF(CapitalizeNames); KF(MonitorPasswordLen); KF(Res255);
}

template <typename V>
void VisitFields(ModemRecord& r, V& v, const std::string& p = "") {
  // LockedSpeed and SpeedLocked are two different members. Both names are known to the loader, so
  // values swapped between them are reported only if one does not fit its field.
  KF(ComPort); KF(InitTries); KF(Res2); KF(CharDelay); KF(LockedSpeed); KF(Res10); KF(SpeedLocked);
  KF(AutoAnswer); KF(OffHookOnExit); KF(InitString1); KF(InitString2); KF(OffHookString);
  KF(OkResponse); KF(Res268); KF(Connect300); KF(Connect1200); KF(Connect2400); KF(Connect4800);
  KF(Connect7200); KF(Connect9600); KF(Connect12000); KF(Connect14400); KF(Connect16800);
  KF(Connect19200); KF(Connect38400); KF(ConnectOther); KF(RingResponse); KF(AnswerString);
  // Connect21600 and the following speeds stand after ErrorFreeTag, and 31200 after 64000, because
  // the list follows the record and not the numeric order. Loading goes by name, so the order
  // matters only for the printed listing.
  KF(ErrorFreeTag); KF(Connect21600); KF(Connect24400); KF(Connect26400); KF(Connect28800);
  KF(Connect57600); KF(Connect64000); KF(Connect31200); KF(Connect33600); KF(Connect115200);
  KF(Res1228);
}

template <typename V>
void VisitFields(TelnetRecord& r, V& v, const std::string& p = "") {
  // A full listing must give Res0 and Res333 just like NodeDirTemplate; they may be left out only
  // in a partial load.
  KF(Res0); KF(NodeDirTemplate); KF(Res333);
}

// Serves two listings: "users" directly, and "exitinfo" through UserInfo. A change to this list
// alters the names accepted in both.
template <typename V>
void VisitFields(UsersRecord& r, V& v, const std::string& p = "") {
  // Address is an array of plain fields here, so its lines read "Address[0]=...", without the
  // member name that follows the index in a config listing.
  KF(Name); KF(Location); KF(Organization); KA(Address); KF(Handle); KF(Comment); KF(PasswordCrc);
  KF(DataPhone); KF(HomePhone); KF(LastTime); KF(LastDate); KF(Attribute); KF(Attribute2);
  KF(Flags); KF(Credit); KF(Pending); KF(MsgsPosted); KF(Security); KF(HighMsgRead); KF(NoCalls);
  KF(Uploads); KF(Downloads); KF(UploadsK); KF(DownloadsK); KF(TodayK); KF(Elapsed);
  KF(ScreenLength); KF(LastPwdChange); KF(Group); KA(CombinedInfo); KF(FirstDate); KF(BirthDate);
  KF(SubDate); KF(ScreenWidth); KF(UserLanguage); KF(DateFormat); KF(ForwardTo); KF(MsgArea);
  KF(FileArea); KF(DefaultProtocol); KF(FileGroup); KF(LastDobCheck); KF(Sex); KF(Res962);
  KF(MsgGroup); KF(Attribute3); KF(PasswordText); KF(Res985);
}

template <typename V>
void VisitFields(UsersIdxRecord& r, V& v, const std::string& p = "") {
  // Nothing here computes these values from a name or handle. After changing Name or Handle in a
  // users listing, the index listing has to be brought up to date separately.
  KF(NameCrc); KF(HandleCrc);
}

template <typename V>
void VisitFields(LastreadRecord& r, V& v, const std::string& p = "") {
  // The index in LastRead[i] is the zero-based place in the array. The loader finds the element by
  // that name, whatever the order of the lines.
  KA(LastRead);
}

template <typename V>
void VisitFields(MessageRecord& r, V& v, const std::string& p = "") {
  // MsgKind and MsgKinds are separate members one letter apart. Writing MsgKinds for both in a
  // listing is refused by ParseListing as a name given twice.
  KF(AreaNum); KF(Res2); KF(AreaName); KF(MsgKind); KF(MsgKinds); KF(AreaAttr); KF(Res48);
  KF(ReadSecurity); KF(ReadFlags); KF(ReadNotFlags); KF(WriteSecurity); KF(WriteFlags);
  KF(WriteNotFlags); KF(SysopSecurity); KF(SysopFlags); KF(SysopNotFlags); KF(AreaOrigin);
  KF(AkaNumber); KF(MinAge); KF(JamBase); KA(Groups); KF(AllGroups); KF(NetmailArea); KF(Res217);
}

template <typename V>
void VisitFields(FilesRecord& r, V& v, const std::string& p = "") {
  KF(AreaNum); KF(Res2); KF(AreaName); KF(FileAreaAttr); KF(FilePath); KF(Res87);
  // FileGroup1 is a single field, while FileGroups further down is an array with one line per
  // element; setting one does not set the other.
  KF(FileAreaPassword); KF(Res107); KF(FileMinAge); KF(Res110); KF(FileGroup1); KF(FileAllGroups);
  KF(FileAreaWord114); KF(FileAreaWord116); KF(UploadSecurity); KF(UploadFlags); KF(UploadNotFlags);
  KF(DownloadSecurity); KF(DownloadFlags); KF(DownloadNotFlags); KF(ListSecurity); KF(ListFlags);
  KF(ListNotFlags); KA(FileGroups); KF(Res154);
}

// A record type of its own, listed as "fileskor". Loading it does not touch the fields of a
// FilesRecord.
template <typename V>
void VisitFields(FilesKorRecord& r, V& v, const std::string& p = "") {
  KF(Res0); KF(FtpUrl); KF(FtpUser); KF(FtpPassword); KF(Res558);
}

template <typename V>
void VisitFields(GroupRecord& r, V& v, const std::string& p = "") {
  KF(GroupNum); KF(GroupName); KF(GroupSecurity); KF(GroupFlags); KF(GroupNotFlags); KF(Res53);
}

template <typename V>
void VisitFields(EventRecord& r, V& v, const std::string& p = "") {
  KF(EventStatus); KF(StartTime); KF(ErrorLevel); KF(Days); KF(Res9); KF(LastTimeRun);
}

template <typename V>
void VisitFields(SysInfoRecord& r, V& v, const std::string& p = "") {
  KF(TotalCalls); KF(LastCaller); KF(LastHandle); KF(Res76);
}

template <typename V>
void VisitFields(TimeLogRecord& r, V& v, const std::string& p = "") {
  // In an exitinfo listing the same elements appear with a prefix, as "TimeLog.BusyPerHour[0]".
  KF(StartDate); KA(BusyPerHour); KF(Res57);
}

template <typename V>
void VisitFields(LastcallRecord& r, V& v, const std::string& p = "") {
  KF(Line); KF(Name); KF(Handle); KF(City); KF(Baud); KF(Times); KF(CallLogOn); KF(CallLogOff);
  KF(LastcallAttr);
}

template <typename V>
void VisitFields(TagRecord& r, V& v, const std::string& p = "") {
  // FileName, FilePassword and others also occur in FilesHdrRecord. That is no clash, since names
  // need to be unique only within one record type.
  KF(FileName); KF(FilePassword); KF(FileAttributes); KF(TagArea); KF(TagRecNo); KF(FileSize); KF(FileDate);
  KF(DownloadCost); KF(FromCdrom); KF(Sent); KF(Cps);
}

template <typename V>
void VisitFields(ProtocolRecord& r, V& v, const std::string& p = "") {
  KF(ProtocolName); KF(ProtocolKey); KF(ControlHeader); KF(BatchProtocol); KF(Availability); KF(LogFileName);
  // A command containing "=" survives a round trip, because ParseListing splits a line at its
  // first "=" only.
  KF(ControlFileName); KF(DownloadCommand); KF(DownloadControlLine); KF(UploadCommand); KF(UploadControlLine);
  KF(UploadKeyword); KF(DownloadKeyword); KF(Res548); KF(NameWordOffset);
}

template <typename V>
void VisitFields(LanguageRecord& r, V& v, const std::string& p = "") {
  KF(LanguageName); KF(LangAvailable); KF(LanguageFile); KF(LangMenuPath); KF(LangTextPath);
  KF(LangQuestPath); KF(LangSecurity); KF(LangFlagsOn); KF(LangFlagsOff); KF(Res276);
}

template <typename V>
void VisitFields(LimitsRecord& r, V& v, const std::string& p = "") {
  KF(Security); KF(DailyMinutes); KF(Kb300); KF(Kb1200); KF(Kb2400); KF(Kb4800); KF(Kb7200);
  KF(Kb9600); KF(Kb12000); KF(Kb14400); KF(Kb16800); KF(Kb19200); KF(Kb38400); KF(KbLocal);
  // KbUnused40 is visited despite its name: skipped, its bytes would be missing from the listing
  // and lost when a file is rebuilt from it.
  KF(FileRatio); KF(KbRatio); KF(Res32); KF(Kb21600); KF(KbUnused40); KF(Kb26400); KF(Kb28800);
  KF(Kb57600); KF(Kb64000); KF(Res50); KF(Kb31200); KF(Kb33600); KF(Kb115200); KF(Res69);
}

template <typename V>
void VisitFields(FilesHdrRecord& r, V& v, const std::string& p = "") {
  KF(FileName); KF(FileSize); KF(FileCheck); KF(UploaderName); KF(UploadDate); KF(FileDate);
  KF(LastDownloadDate); KF(DownloadCount); KF(FileAttributes); KF(FilePassword); KA(Keywords);
  // The two offsets are printed as stored and are not followed, so a listing holds the positions
  // but not what is kept there.
  KF(DownloadCost); KF(DescriptionOffset); KF(LongNameOffset); KF(Res178);
}

template <typename V>
void VisitFields(FilesIdxRecord& r, V& v, const std::string& p = "") {
  // KeywordCrcs are taken from the listing as they are; they are not derived from the Keywords of
  // a FilesHdrRecord.
  KF(FileName); KF(UploadDate); KA(KeywordCrcs); KF(DescriptionOffset);
}

template <typename V>
void VisitFields(ExitinfoRecord& r, V& v, const std::string& p = "") {
  KF(Speed);
  // These four records are embedded whole, so their own lists are reused and the prefix is passed
  // down: the caller's name prints as "UserInfo.Name", an array element as "UserInfo.Address[0]".
  // Their overloads must stay above this one to be found. The calls stand between Speed and
  // NetmailPosted to keep the record's order.
  VisitFields(r.SysInfo, v, p + "SysInfo.");
  VisitFields(r.TimeLog, v, p + "TimeLog.");
  VisitFields(r.UserInfo, v, p + "UserInfo.");
  VisitFields(r.NextEvent, v, p + "NextEvent.");
  KF(NetmailPosted); KF(EchomailPosted); KF(LogonTime); KF(LogonDate); KF(MinutesLeft);
  KF(Res1295); KF(UserRecNo); KF(Res1301); KF(PageCount); KF(Res1305); KF(ExitTime); KF(Res1313);
  // Every element of MenuStack is listed, whatever MenuDepth says, so that the whole array can be
  // rebuilt.
  KF(WantsChat); KF(Res1318); KA(MenuStack); KF(MenuDepth); KF(Res1771); KF(ErrorFree);
  KF(SysopNext); KF(IemsiSession); KF(IemsiTerminal); KF(IemsiProtocols); KF(IemsiCapabilities);
  KF(IemsiRequests); KF(IemsiProgramName); KF(Res2179); KF(PageReason); KF(StatusPage);
  KF(Res2264);
}

template <typename V>
void VisitFields(JamBaseHeader& r, V& v, const std::string& p = "") {
  KF(Signature); KF(DateCreated); KF(ModCounter); KF(ActiveMsgs); KF(PasswordCRC); KF(BaseMsgNum); KF(Res24);
}

template <typename V>
void VisitFields(JamMsgHeader& r, V& v, const std::string& p = "") {
  // Only the fixed header is covered. The subfield data whose length SubfieldLen gives is not part
  // of this struct and does not show in the listing.
  KF(Signature); KF(Revision); KF(ReservedWord); KF(SubfieldLen); KF(TimesRead); KF(MsgIdCRC); KF(ReplyCRC);
  KF(ReplyTo); KF(Reply1st); KF(ReplyNext); KF(DateWritten); KF(DateReceived); KF(DateProcessed); KF(MsgNum);
  KF(Attribute); KF(Attribute2); KF(Offset); KF(TxtLen); KF(PasswordCRC); KF(Cost);
}

template <typename V>
void VisitFields(JamIndexRecord& r, V& v, const std::string& p = "") {
  KF(UserCRC); KF(HdrOffset);
}

template <typename V>
void VisitFields(JamLastReadRecord& r, V& v, const std::string& p = "") {
  KF(UserCRC); KF(UserID); KF(LastReadMsg); KF(HighReadMsg);
}

template <typename V>
void VisitFields(HudsonMsgHeader& r, V& v, const std::string& p = "") {
  // StartBlock and NumBlocks pass through as plain values; no message text is fetched, so the
  // listing describes the header alone.
  KF(MsgNum); KF(PrevReply); KF(NextReply); KF(TimesRead); KF(StartBlock); KF(NumBlocks); KF(DestNet);
  KF(DestNode); KF(OrigNet); KF(OrigNode); KF(DestZone); KF(OrigZone); KF(Cost); KF(MsgAttr); KF(NetAttr);
  KF(Board); KF(PostTime); KF(PostDate); KF(WhoTo); KF(WhoFrom); KF(Subject);
}

template <typename V>
void VisitFields(HudsonIdxRecord& r, V& v, const std::string& p = "") {
  KF(MsgNum); KF(Board);
}

template <typename V>
void VisitFields(HudsonToIdxRecord& r, V& v, const std::string& p = "") {
  KF(Name);
}

template <typename V>
void VisitFields(NodeIdxRecord& r, V& v, const std::string& p = "") {
  // FileNo and LineOffset are carried as stored, without looking up a NodeIncRecord or checking
  // that one exists.
  KF(NodeType); KF(Number); KF(Cost); KF(FileNo); KF(LineOffset);
}

template <typename V>
void VisitFields(NodeIncRecord& r, V& v, const std::string& p = "") {
  KF(FileName);
}

template <typename V>
void VisitFields(HudsonMsgInfo& r, V& v, const std::string& p = "") {
  // ActiveMsgs is an array here and needs KA, whereas the member of the same name in JamBaseHeader
  // is a single field and uses KF.
  KF(LowMsg); KF(HighMsg); KF(TotalMsgs); KA(ActiveMsgs);
}

#undef KF
#undef KA

}  // namespace korvix::recdump
