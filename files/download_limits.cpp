/*
 * Adds up kilobytes, files and minutes over the tag list and an optional further file, then tests
 * the sums in a fixed order: the day's kilobytes, file ratio, kilobyte ratio, time left. The first
 * limit exceeded shows its refusal and ends the check.
 */
#include "files/download_limits.h"

#include "files/tag_list.h"
#include "foundation/exitinfo.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "session/caller_output.h"
#include "terminal/config_texts.h"
#include "terminal/displayfile.h"
#include "terminal/input.h"

namespace korvix {

namespace {

// A daily limit of this value switches the kilobyte check off.
constexpr int32_t kUnlimitedKb = 32767;

// The limit's text after prompt 196, then Enter.
void ShowRefusal(const ShortString& rest) {
  Sys(ShortString("`A15:") + Prompt(196) + " " + rest);
  InputObj->PressEnter(false, true);
}

// The sysop's display file for the refusal, else the text.
void ShowRefusal(const char* displayFile, const ShortString& rest) {
  if (DisplayFile(displayFile) == kDisplayNotFound) ShowRefusal(rest);
}

}  // namespace

int32_t TransferMinutes(uint16_t speed, int64_t bytes) {
  if (speed == 0 || bytes <= 0) return 0;
  const int64_t bps = speed == 11520 ? 115200 : speed;
  // bytes x 10 / bps / 60, rounded to the nearest integer, halves to even.
  const int64_t num = bytes * 10, den = bps * 60;
  int64_t q = num / den;
  const int64_t twice = 2 * (num % den);
  if (twice > den || (twice == den && (q & 1))) ++q;
  return static_cast<int32_t>(q);
}

bool CheckDownloadLimits(const TagRecord* extra) {
  if (!Exitinfo) return true;
  const UsersRecord& u = Exitinfo->UserInfo;
  const uint16_t speed = Exitinfo->Speed.get();
  int64_t kilobytes = 0, files = 0, minutes = 0;
  auto count = [&](const TagRecord& e) {
    if (e.FileName.empty()) return;
    const uint8_t attr = e.FileAttributes;
    const bool exempt = attr & 0x40;
    if (!(attr & kTagAttrFree) && !exempt) {
      // Each file is cut to whole kilobytes by itself: three of 1500 bytes add 3, not 4.
      kilobytes += e.FileSize.get() / 1024;
      ++files;
    }
    // Free files still take time, so only exempt ones are left out.
    if (!exempt) minutes += TransferMinutes(speed, e.FileSize.get());
  };
  TaggingObject& tags = TaggingObj();
  const int32_t n = tags.Count();
  for (int32_t i = 0; i < n; ++i) {
    TagRecord e;
    tags.Get(i, e);
    count(e);
  }
  if (extra) count(*extra);

  // A list of free files adds no kilobytes and passes even when the day's limit is used up.
  if (UserKbLimit != kUnlimitedKb && kilobytes > 0 && u.TodayK.get() + kilobytes > UserKbLimit) {
    ShowRefusal(NumToStr(UserKbLimit) + " " + Prompt(197));
    return false;
  }
  const int64_t fileRatio = LimitsInfo ? LimitsInfo->FileRatio.get() : 0;
  // The 1 lets a caller without uploads have a first file. With 2 uploads and a ratio of 3, 7
  // downloads pass and the eighth is refused.
  if (files > 0 && fileRatio != 0 && int64_t{u.Uploads.get()} * fileRatio + 1 < int64_t{u.Downloads.get()} + files) {
    ShowRefusal("ratio", NumToStr(fileRatio) + ":1 " + Prompt(198));
    return false;
  }
  const int64_t kbRatio = LimitsInfo ? LimitsInfo->KbRatio.get() : 0;
  if (files > 0 && kbRatio != 0 &&
      int64_t{u.UploadsK.get()} * kbRatio + 1 < int64_t{u.DownloadsK.get()} + kilobytes) {
    ShowRefusal("ratiok", NumToStr(kbRatio) + ":1 " + Prompt(198));
    return false;
  }
  if (files > 0 && minutes > Exitinfo->MinutesLeft.get()) {
    ShowRefusal("XFERTIME", Prompt(195));
    return false;
  }
  return true;
}

}  // namespace korvix
