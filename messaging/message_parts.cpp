/*
 * Connects the message routines to the session by filling hook tables and registering menu command
 * handlers. The installed functions run later, during a call, so those that need a caller check
 * Exitinfo themselves. They find the area from the caller's record or from an area number and then
 * pass it to the routines that open the base.
 */
#include "messaging/message_parts.h"

#include "foundation/datafiles.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "foundation/strings.h"
#include "messaging/jam_base.h"
#include "messaging/mail_check.h"
#include "messaging/header_editor.h"
#include "messaging/line_editor.h"
#include "messaging/mail_interface.h"
#include "messaging/message_writer.h"
#include "messaging/msgbase_open.h"
#include "messaging/nodelist_browser.h"
#include "messaging/read_messages.h"
#include "session/area_select.h"
#include "session/call.h"
#include "session/logon.h"
#include "session/menu_dispatch.h"
#include "session/useron.h"

namespace korvix {

namespace {

// The caller's current message area; false when there is none.
bool CurrentArea(MessageRecord& area) {
  if (!Exitinfo) return false;
  uint16_t nr = Exitinfo->UserInfo.MsgArea;
  // The record in memory is used when it is the caller's area, which saves a read. Number 0 is
  // kept out because an empty record would match it.
  if (CurMessageRecord && CurMessageRecord->AreaNum.get() == nr && nr != 0) {
    area = *CurMessageRecord;
    return true;
  }
  return GetMessageRecord(area, nr, true) && area.AreaNum.get() != 0;
}

bool AreaHasNewMail(uint16_t areaNumber) {
  if (!Exitinfo || areaNumber == 0) return false;
  MessageRecord area;
  if (!GetMessageRecord(area, areaNumber, true) || area.AreaNum.get() == 0) return false;
  MsgBasePtr base;
  // Opens without creating, so looking for new mail does not leave empty bases behind. A base that
  // does not open counts as having no new mail.
  if (!OpenMsgBase(base, MsgAreaIdOf(area))) return false;
  const int32_t last = base->FindLastNumber();
  const int32_t read = base->GetLastRead(Exitinfo->UserRecNo, JamNameCrc(Exitinfo->UserInfo.Name.get()));
  CloseMsgBase(base);
  // With 42 as the last message, a pointer at 40 means new mail and a pointer at 42 means none.
  return read < last;
}

template <typename Fn>
MenuCommandHandler Plain(Fn fn) {
  // Handlers must return a code; this one runs fn and returns 0. It keeps its own copy of fn
  // because it is called after registration is over.
  return [fn](MenuCommandCall& call) -> uint8_t {
    fn(call);
    return 0;
  };
}

}  // namespace

void InstallMessageParts() {
  Hooks.MsgAreaCounts = [](int32_t& count, int32_t& lowest, int32_t& highest) {
    count = lowest = highest = 0;
    MessageRecord area;
    if (CurrentArea(area)) GetMsgAreaCounts(area, count, lowest, highest);
  };
  // Only a JAM area keeps its own pointers; else the user record's applies.
  Hooks.LastReadMsg = [](int32_t& msgNumber) {
    MessageRecord area;
    if (!CurrentArea(area) || !ReadBit(area.AreaAttr, kMsgAttrJam)) return false;
    msgNumber = GetLastReadMsg(area);
    return true;
  };
  SessionParts.CheckMailBox = CheckMailBox;
  // The logon names areas by number; the posting takes their record.
  LogonMessages.PostFileAsMessage = [](uint8_t area, const ShortString& file, const ShortString& from,
                                       const ShortString& to, const ShortString& subject,
                                       const ShortString& firstLine) {
    const uint16_t recNo = area ? GetMsgAreaRecNo(area) : 0;
    // The hook is given the file first, while the posting routine takes it after the subject, so
    // the arguments are reordered here. Area 0 or an unknown number posts nothing.
    return recNo != 0 && PostFileAsMessage(recNo, from, to, subject, file, firstLine);
  };
  // Messages to the sysop at logon and after an unanswered page.
  LogonMessages.EnterMessage = [](uint8_t area, const ShortString& to) {
    if (area == 0 || !Exitinfo) return;
    // The text lives in this frame and EnterMessage gets a pointer to it, so it is valid for the
    // length of that call.
    StringArrayObj lines(kWriterTextLines);
    EnterMessageArgs e;
    e.AreaRecNo = GetMsgAreaRecNo(area);
    if (e.AreaRecNo == 0) return;
    e.To = to;
    e.Sender = Exitinfo->UserInfo;
    e.Lines = &lines;
    GetAreaAddress(e.AreaRecNo, e.OrigAddress);
    EnterMessage(e);
  };
  MessageWriting.EnterMessage = EnterMessage;
  MessageWriting.EditMessageHeader = EditMessageHeader;
  MessageWriting.ExportMessage = ExportMessage;
  OnlineMessageHooks.EditLines = EditOnlineMessageLines;
  AreaSelectHooks.HasNewMail = AreaHasNewMail;
  RegisterMenuCommand(22, Plain([](MenuCommandCall&) { CheckMailBox(); }));
  RegisterMenuCommand(23, Plain([](MenuCommandCall& c) { ReadMessages(kModeRead, c.Options); }));
  RegisterMenuCommand(24, Plain([](MenuCommandCall& c) { ReadMessages(kModeScan, c.Options); }));
  RegisterMenuCommand(25, Plain([](MenuCommandCall& c) { ReadMessages(kModeQuickScan, c.Options); }));
  RegisterMenuCommand(26, Plain([](MenuCommandCall& c) { DeleteMessageCmd(c.Options); }));
  RegisterMenuCommand(27, Plain([](MenuCommandCall& c) { EnterMessageCmd(c.Options); }));
  RegisterMenuCommand(56, Plain([](MenuCommandCall&) { BrowseNodelist(); }));
}

}  // namespace korvix
