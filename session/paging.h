// Paging the sysop: the paging state the sysop sets (pagestat.ra), whether
// the sysop can be paged now, and the menu command (type 11) with which a
// caller pages: an optional reason, then the chat request window rings on
// the sysop's screen until Chat, Abort or the ring time running out.  Chat
// itself is session/chat.h.
#pragma once

#include <cstdint>

#include "foundation/shortstring.h"

namespace korvix {

// pagestat.ra holds one ASCII digit: 1 paging hours, 2 paging off, 3 paging
// on.  A missing file is created holding "0" (the sysop can be paged at any
// hour); a byte that is no digit reads as 0.  What only shows the state
// (the window's bar, drawn before the system is known) creates nothing.
uint8_t ReadPageStat(bool createMissing = true);
void WritePageStat(uint8_t status);

// Paging off: no; paging hours: whether now lies in today's hours; else yes.
bool IsSysopAvailable();

// The Scroll Lock state of the sysop's console: a toggle of the sysop's
// window (the terminal does not report the key itself).
bool IsScrollLockOn();
void SetScrollLock(bool on);

// Menu type 11.  "/P=<file>" names the page sound (default page.wav); the
// rest of the options is shown to the caller while the sysop is paged.
void PageSysop(const ShortString& options);

// Registers type 11 and fills the hooks that ask for the paging state.
void InstallPagingParts();

}  // namespace korvix
