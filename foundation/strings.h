// Short strings, numbers and words: the toolbox every other unit uses.
// Routines that take positions or word numbers count from 1.  "var"
// arguments of the system's routines are references here and are cut at the
// capacity of a short string.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/shortstring.h"

namespace korvix {

// Default delimiters of word parsing: Tab, blank, ";".
extern const CharSet WordDelims;
// Where a line may be wrapped: #0, LF, blank, "!", ")", "*", ",", ".", "?", "]", "_".
extern const CharSet WrapDelims;

// The system's thousands separator (a setting of the output; "," by default).
extern uint8_t ThousandsSeparator;

// ---- Numbers and texts ----
ShortString NumToStr(int64_t value);
ShortString ZeroPadNum(int64_t value, int width);
// Pascal-Val style: trims blanks at both ends, then reads an optional sign and
// decimal digits ("$" and hex digits for hex); any other text, an empty text
// or a value outside 32 bits gives 0.
int32_t StrToNum(const ShortString& s);
// Whether S is one or more decimal digits and nothing else.
bool IsDecimalNumber(const ShortString& s);
uint32_t FixBaudRate(uint16_t speed);
ShortString FormatMinSec(int32_t seconds);
ShortString FormatThousands(int64_t value);
uint32_t HexStrToInt(const ShortString& s);
ShortString HexByte(uint8_t v);
ShortString HexWord(uint16_t v);
ShortString HexLong(uint32_t v);
bool InRange(int64_t value, int64_t a, int64_t b);
inline int32_t MinLong(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t MaxLong(int32_t a, int32_t b) { return a > b ? a : b; }

// ---- Case (code page 437) ----
uint8_t UpCaseChar(uint8_t ch);
uint8_t LoCaseChar(uint8_t ch);
ShortString UpCaseStr(const ShortString& s);
ShortString LoCaseStr(const ShortString& s);
ShortString CapitalizeFirst(const ShortString& s);

// ---- Trimming, padding, centring ----
ShortString TrimLeadBlanks(const ShortString& s);
ShortString TrimTrailBlanks(const ShortString& s);
ShortString TrimBlanks(const ShortString& s);
ShortString CollapseBlanks(const ShortString& s);
ShortString UnderscoresToBlanks(const ShortString& s);
ShortString DupChar(uint8_t ch, int count);
ShortString PadRight(const ShortString& s, int width, uint8_t ch = ' ');
ShortString PadLeft(const ShortString& s, int width, uint8_t ch = ' ');
ShortString FitToWidth(const ShortString& s, int width, bool blank, int atFront, bool byVisible);
ShortString CenterJustify(const ShortString& s, int width, bool fit);
ShortString CenterWithChar(const ShortString& s, int width, uint8_t fillCh, bool bothSides);
ShortString CenterByColumnCode(const ShortString& s, int width);
ShortString FormatField(const ShortString& s, int width, bool isNumber, uint8_t alignCh);
void InsertPadded(const ShortString& s, ShortString& target, int pos);
void InsertPaddedAnsi(const std::string& s, std::string& target, int pos);
ShortString CopyColored(const ShortString& s, int start, int len);
inline uint8_t FirstChar(const ShortString& s) { return s.front(); }
inline uint8_t LastChar(const ShortString& s) { return s.back(); }
CharSet StrToCharSet(const ShortString& s);

// ---- Words and options ----
ShortString ExtractWord(const ShortString& s, int n, const CharSet& delims = WordDelims, bool quotes = false,
                        bool keepDelim = false);
int WordCount(const ShortString& s, const CharSet& delims = WordDelims, bool quotes = false);
void DeleteWord(ShortString& s, int n, const CharSet& delims = WordDelims, bool quotes = false);
void DeleteWordAnsi(std::string& s, int n, const CharSet& delims = WordDelims, bool quotes = false);
void TakeFirstWord(ShortString& s, const CharSet& delims, bool quotes, ShortString& word);
void TakeFirstWordAnsi(std::string& s, const CharSet& delims, bool quotes, std::string& word);
ShortString LastWord(const ShortString& s, const CharSet& delims = WordDelims, bool quotes = false);
ShortString FirstWord(const ShortString& s);
ShortString AfterFirstWord(const ShortString& s);
ShortString GetCommaField(const ShortString& s, int n);
ShortString GetInitials(const ShortString& s);
ShortString GetOptionValue(const ShortString& key, ShortString& s, bool remove);
void ReplaceFirst(const ShortString& find, const ShortString& repl, ShortString& s, int maxLen = 255);
void SplitAtWrap(std::string& s, std::string& rest, int width);
ShortString ExtractWordFrom(int pos, const ShortString& s, int skip);

// ---- Network addresses, EMSI texts, bits, flags, records ----
void FormatFidoAddress(ShortString& s, uint16_t zone, uint16_t net, uint16_t node, uint16_t point);
void ParseFidoAddress(ShortString& s, uint16_t& zone, uint16_t& net, uint16_t& node, uint16_t& point);
ShortString EscapeEmsiText(const ShortString& s);
std::string EscapeEmsiText(const std::string& s);
ShortString UnescapeEmsiText(const ShortString& s);
std::string UnescapeEmsiText(const std::string& s);
// A literal converts to both forms; it takes the short one.
inline ShortString EscapeEmsiText(const char* s) { return EscapeEmsiText(ShortString(s)); }
inline ShortString UnescapeEmsiText(const char* s) { return UnescapeEmsiText(ShortString(s)); }
inline void SetBit(uint8_t& b, int bit) { b = static_cast<uint8_t>(b | (1u << bit)); }
inline void ClearBit(uint8_t& b, int bit) { b = static_cast<uint8_t>(b & ~(1u << bit)); }
inline bool ReadBit(uint8_t b, int bit) { return (b >> bit) & 1u; }
void FlagsToStr(uint8_t flags, ShortString& s);
bool RecordsDiffer(const void* a, const void* b, size_t len);

}  // namespace korvix
