// The language file: nearly every text the caller sees is a numbered prompt
// of the current .ral file (english.ral until the caller's language is
// known).  The language object fetches prompt n as a short string, its hot
// key, its keyword or its display form, through a 16 KB window so that
// consecutive prompts cost no disk access.  A few helpers build texts from
// prompts (gender, on/off, yes/no, weekday names, date formats).
//
// A prompt whose text ends in byte 255 carries a hot key: its first word is
// the key (or the list of answer keys) and the rest is what is shown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/ral_format.h"
#include "foundation/shortstring.h"

namespace korvix {

class tFileObj;

constexpr size_t kLangWindowSize = 16384;

// The prompt count and index of the open file (its first 1380 bytes): a
// global block the start-up allocates (names "ralArray"), nullptr before.
extern RalIndex* ralArray;
// The open language file; nullptr while none is open.
extern tFileObj* RalFile;
// When set, GetPrompt puts the colour code (Ctrl-K "[" and two hex digits)
// in front of a coloured prompt.  The status bar clears it while it draws.
extern bool PromptColorCodes;  // true
// CurrentLanguageFile ("english.ral") is declared with the session globals
// (foundation/session_state.h).

class LanguageObject {
 public:
  LanguageObject() = default;
  virtual ~LanguageObject() { Done(); }
  LanguageObject(const LanguageObject&) = delete;
  LanguageObject& operator=(const LanguageObject&) = delete;

  // Takes the read window (memory block "TempRecRec" of "RAL.Init"); false,
  // with Failed set, when it cannot be had.
  bool Init();
  // Gives the window back.
  void Done();

  // Prompt Nr (1..689): empty for 0, above 689, above the file's count, an
  // absent prompt or no open file.  A coloured prompt starts with its colour
  // code while PromptColorCodes is set.  The text stops after a byte 255.
  virtual void GetPrompt(uint16_t nr, ShortString& s);
  // The file's prompt count (0 without a file).
  virtual uint16_t PromptCount();
  // The first character of prompt Nr, upper-cased (0 for an empty prompt).
  virtual uint8_t GetHotkey(uint16_t nr);
  // Prompt Nr up to its first blank, trimmed; empty when it holds no blank.
  virtual void GetKeyword(uint16_t nr, ShortString& s);
  // A hot-key prompt without its key word and marker (its colour code kept);
  // any other prompt as GetPrompt gives it.
  virtual void GetPromptBody(uint16_t nr, ShortString& s);
  // The bytes between the used index and prompt 1 (at most 255).
  virtual void GetFileHeader(ShortString& s);
  // LeftBracket + hot key + RightBracket + " " + body: the command lines of
  // the line editor.
  void GetBracketedPrompt(uint16_t nr, ShortString& s);

  bool Failed = false;  // the window could not be had

  // ---- For the file opener ----
  // Marks the window empty (a new file was opened).
  void ResetWindow() { windowStart_ = -1; }
  // Byte Pos of the open file through the window (0 on a read error).
  uint8_t ReadByte(uint32_t pos);
  // How often the window was read from the file (for tests of the window).
  uint32_t WindowLoads() const { return windowLoads_; }

 private:
  uint8_t* window_ = nullptr;  // TempRecRec
  int32_t windowStart_ = -1;
  uint32_t windowLoads_ = 0;
};

// The one language object (made by the start-up's InitVariables).
extern LanguageObject* LangObj;

// Opens a language file: closes the previous one, reads its index into
// ralArray and remembers its name in CurrentLanguageFile.  False, logged
// '!', when the file cannot be opened or is shorter than its index.
bool OpenLanguageFile(const ShortString& name);
// The caller's language: OpenLanguageFile, unless that very file is open
// already and unchanged (the default language chosen again at logon).
bool UseLanguageFile(const ShortString& name);
// Closes the language file (doors and the waiting-for-caller loop do, and
// open it again afterwards).  Prompts come out empty meanwhile.
void CloseLanguageFile();

// ---- Texts built from prompts ----
// UseLanguage false (or no language object) gives the fixed English texts.
// Sex 1 male (652), 2 female (653), other unknown (651); the fixed texts are
// 7 characters each: "Male   ", "Female ", "Unknown".
void GetGenderText(uint8_t sex, bool useLanguage, ShortString& s);
// Prompt 117 or 118; "On " and "Off" without a language object.
void GetOnOffText(bool on, ShortString& s);
// The body of prompt 1 or 2.
void GetYesNoText(bool yes, ShortString& s);
// Today's weekday (prompts 251 Sunday .. 257 Saturday; the English name
// without a language object); its first 3 characters unless Full.
void GetLangDayName(bool full, ShortString& s);
// The description of date format 1..8 (prompts 477-480, 686-689); 0 or above
// 8 counts as 1.  Fixed: "DD-MM-YY" ... "DD-Mmm-YYYY".
void GetDateFormatText(uint8_t format, bool useLanguage, ShortString& s);
// A stored date "MM-DD-YY" (or "MM-DD-YYYY") in one of the eight formats;
// Format 0 is the caller's date format.  YearRule widens two-digit years for
// formats 5-8: 0 above 14 is 19xx, 1-3 from 80 up is 19xx, 4 and more keeps
// the year; the others are 20xx.  Month names are prompts 384-395 (396 for a
// month above 12).
void FormatUserDate(const ShortString& date, uint8_t format, uint8_t yearRule, ShortString& s);

// ---- The prompt compiler (korvix-ralc, korvix-mksys) ----
// Compiles the readable prompt source (see ParseRalSource in
// foundation/ral_format.h) into the bytes of a .ral file, or names the line
// that breaks a rule.
bool CompileRalSource(std::string_view source, std::string& ral, std::string& error);
// The readable source of a .ral file; compiling it gives the same prompts
// (and, for a file this compiler wrote, the same bytes).
bool DumpRalSource(std::string_view ral, std::string& source, std::string& error);

}  // namespace korvix
