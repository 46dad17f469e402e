#include "messaging/msgbase.h"

#include <climits>

#include "messaging/msgbase_write_steps.h"

namespace korvix {

void (*MsgWriteStepHook)(MsgWriteStepId step) = nullptr;

void MessageBase::WriteText(const ShortString& s) {
  for (size_t i = 0; i < s.size(); ++i) WriteChar(s[i]);
}

void MessageBase::WriteLine(const ShortString& s) {
  WriteText(s);
  WriteChar('\r');
}

void MessageBase::WriteKludgeLine(const ShortString& s) { WriteLine(s); }

void MessageBase::ReadTextLine(uint16_t max, ShortString& s) {
  do {
    ReadLine(max, s);
  } while (!s.empty() && s[0] == 1 && !EndOfText());
}

int32_t MessageBase::GetNextReply() { return 0; }
void MessageBase::SetNextReply(int32_t) {}
void MessageBase::SetMarkForExport(bool) {}
int32_t MessageBase::GetShownNumber() { return GetNumber(); }

int32_t MessageBase::FindLastNumber() {
  int32_t highest = GetHighestNumber();
  SeekFirst(highest < INT32_MAX ? highest + 1 : highest);
  if (!SeekSucceeded()) SeekPrevious();
  if (!SeekSucceeded()) return 0;
  ReadHeader();
  return GetNumber();
}

void MessageBase::ReadLineFromText(uint16_t max, ShortString& s, bool dropNul) {
  s.clear();
  bool afterWrapped = lineWasWrapped_;
  lineWasWrapped_ = true;
  bool lineEnd = false;
  bool blankStored = false;
  size_t cutAt = 0;         // length of S just after its last blank
  int32_t resumeAt = 0;     // text position just after that blank
  while (!lineEnd && s.size() < max && !EndOfText()) {
    uint8_t c = ReadChar();
    if ((c == 0 && dropNul) || c == '\n' || c == 0x8D) continue;
    if (c == '\r') {
      lineEnd = true;
      lineWasWrapped_ = false;
    } else if (c == ' ') {
      if (s.empty() && afterWrapped) continue;
      s += c;
      blankStored = true;
      cutAt = s.size();
      resumeAt = GetTextPosition();
    } else {
      s += c;
    }
  }
  if (!lineEnd && !EndOfText()) {
    // Full, and the text goes on: a CR right behind ends this line as it is.
    int32_t here = GetTextPosition();
    if (ReadChar() == '\r') {
      lineWasWrapped_ = false;
      lineEnd = true;
    } else {
      SetTextPosition(here);
    }
  }
  if (lineEnd) {
    // The LF of a CR LF belongs to this line: a text ending in CR LF has no
    // empty line after its last one.
    while (!EndOfText()) {
      int32_t here = GetTextPosition();
      if (ReadChar() != '\n') {
        SetTextPosition(here);
        break;
      }
    }
    return;
  }
  if (EndOfText()) return;
  if (blankStored) {
    s.resize(cutAt);
    SetTextPosition(resumeAt);
  }
}

}  // namespace korvix
