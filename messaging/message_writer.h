// Writing a message: EnterMessage is the one road by which a caller writes
// one, whether new (the posting menu command, the reader's enter key, a
// message to the sysop at logon or after a page), a reply or a forward.  It
// checks the area, asks the sender (an alias where the area allows one),
// the addressee, the network address and the subject, the message's
// options, builds the quote or the forward header, runs an editor (the
// built-in full-screen editor, an outside editor program or the line
// editor), adds the system's lines on top and posts the message once, to a
// group of users, or once per carbon copy.
//
// The work files lie in the node's current directory: msgtmp (the text
// handed to and taken back from the full-screen editors) and msginf (the
// header for them).  Both are gone when EnterMessage returns.
#pragma once

#include <cstdint>

#include "foundation/datafile_records.h"
#include "foundation/memblock.h"
#include "foundation/shortstring.h"
#include "foundation/userfile.h"
#include "messaging/mail_interface.h"
#include "messaging/message_writing_hooks.h"

namespace korvix {

constexpr const char* kMsgTmpFile = "msgtmp";
constexpr const char* kMsgInfFile = "msginf";
// Lines of the writer's text list.
constexpr int32_t kWriterTextLines = 6000;
// Lines the line editor may write.
constexpr int32_t kWriterLineEditorLines = 60;

// A file attach was received for the message being posted.
extern bool MsgAttachFlag;

// True when a message was posted (Args.NewNumber then holds its number).
bool EnterMessage(EnterMessageArgs& args);

// Menu type 27: "/M" the caller's current area, else an area number (none
// or 0: the caller chooses one); "/T=" addressee, "/N=" netmail address,
// "/S=" subject ("_" for blanks); "/L" logs off afterwards.
void EnterMessageCmd(const ShortString& options);

// ---- Group mail ----
// Whether a group address reaches a user: "@ALL" everybody, "=n" security
// n, ">n" below n, "<n" above n, "@n" a group above n ("@" and a letter
// other than "@ALL" nobody).
bool GroupAddressMatches(const ShortString& address, const UsersRecord& u);
// Posts Post to every user of users.bbs the address reaches (deleted
// records too), one screen line each overwriting the last; the number of
// messages stored, LastNumber the last one's number.
int32_t PostGroupMail(const ShortString& address, PostMessageArgs post, int32_t& lastNumber);

// ---- Steps ----
// names.ctl: "alias,name,address,subject" lines.  Typed is the name after
// its "*"; the last line whose alias matches gives the three, each cut to
// its field; none (or no file) leaves all three empty.
void LookupNamesCtl(const ShortString& typed, ShortString& to, ShortString& address, ShortString& subject);
// Reads a text file into Text (from 1): CR ends a line, and a soft CR
// (141) unless SoftCrIsText; LF is dropped; a blank after 120 characters
// ends the line.  Count is the number of lines; a file that is missing or
// empty gives one empty line.
void LoadMsgText(const ShortString& file, StringArrayObj& text, int32_t& count, bool softCrIsText);
// Rewrites the file with lines 1 .. Count, each ended by CR LF; false on a
// write error.
bool SaveMsgText(const ShortString& file, const StringArrayObj& text, int32_t count);

}  // namespace korvix
