/*
 * Speaks the client side of IRC over the inherited connection: it sends commands, looks for error
 * numerics among the replies, and turns server lines into text for display. Sending methods only
 * peek at the first numeric waiting in fReadBuf, so the lines stay there for a later reader; Logon
 * alone takes its error line out. ParseServerLine takes one line at a time, builds its display
 * text and keeps the channel slots and nick lists in step with JOIN, PART, QUIT, KICK, NICK and
 * the names reply. It also answers PING and CTCP queries as it meets them. JoinChannel must have
 * claimed a slot before nicks of that channel can be recorded.
 */
#include "comms/irc_client.h"

#include <cstdlib>

#include "comms/sockets.h"
#include "foundation/dates.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "platform/clock.h"
#include "platform/poll.h"

namespace korvix {

namespace {

// The CTCP byte stands at both ends of a CTCP message inside PRIVMSG or NOTICE text. The colour
// byte is followed by colour digits, as in the "07" and "03" that the formats below append to it.
constexpr char kCtcp = '\x01';
constexpr char kColour = '\x03';

bool IsWordDelim(char c) { return c == ' ' || c == '\t' || c == ';'; }

// The words of S (runs of characters other than blank, tab and ";").
std::vector<std::string> Words(const std::string& s) {
  // A word is stored only when it has at least one character, so repeated, leading and trailing
  // delimiters yield no empty words.
  std::vector<std::string> w;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsWordDelim(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !IsWordDelim(s[i])) ++i;
    if (i > start) w.push_back(s.substr(start, i - start));
  }
  return w;
}

// Counts from 1, and gives an empty string for a word that is not there, so callers can ask for
// parameters the server left out without checking the count first.
std::string Word(const std::vector<std::string>& w, size_t n) { return n >= 1 && n <= w.size() ? w[n - 1] : ""; }

// The number a word stands for; 0 for anything but plain digits.
int Number(const std::string& w) {
  // Nine digits is the longest run that is sure to fit an int, so atoi cannot overflow. Real reply
  // codes start at 1, which leaves 0 free to mean "not a number".
  if (w.empty() || w.size() > 9) return 0;
  for (char c : w)
    if (c < '0' || c > '9') return 0;
  return std::atoi(w.c_str());
}

std::string Upper(const std::string& s) { return UpCaseStr(ShortString(s)).str(); }

bool SameName(const ShortString& a, const ShortString& b) { return UpCaseStr(a) == UpCaseStr(b); }

// The trailing parameter of a line: what follows its first " :" (or a ":"
// the text starts with).  A colon inside a word (an IPv6 host) is no start.
bool Trailing(const std::string& t, std::string& r, size_t& at) {
  // With "= #c :@al" the marker is found at 4, giving R "@al" and leaving "= #c" as the part
  // before At. A text that starts with ":" has At 0, so nothing comes before the trailing text.
  // Without a marker R is empty and At is npos, so At may be used as a length only on true.
  if (!t.empty() && t[0] == ':') {
    at = 0;
    r = t.substr(1);
    return true;
  }
  at = t.find(" :");
  if (at == std::string::npos) {
    r.clear();
    return false;
  }
  r = t.substr(at + 2);
  return true;
}

std::string Pad(const std::string& s, size_t width) { return s.size() >= width ? s : s + std::string(width - s.size(), ' '); }

struct NumericName {
  int code;
  const char* text;
};
constexpr NumericName kNumericTexts[] = {
    {401, "No such nick/channel"},
    {402, "No such server"},
    {403, "No such channel"},
    {404, "Cannot send to channel"},
    {405, "You have joined too many channels"},
    {406, "There was no such nickname"},
    {407, "Duplicate recipients. No message delivered"},
    {409, "No origin specified"},
    {411, "No recipient given"},
    {412, "No text to send"},
    {413, "No toplevel domain specified"},
    {414, "Wildcard in toplevel domain"},
    {421, "Unknown command"},
    {422, "MOTD: File is missing"},
    {423, "No administrative info available"},
    {424, "File error doing <\?\?\?> on <\?\?\?>"},
    {431, "No nickname given"},
    {432, "Erroneous nickname"},
    {433, "Nickname is already in use"},
    {436, "Nickname collision KILL"},
    {441, "There aren't on that channel"},
    {442, "You're not on that channel"},
    {443, "Is already on channel"},
    {444, "User not logged on"},
    {445, "SUMMON has been disabled"},
    {446, "USERS has been disabled"},
    {451, "You have not registered"},
    {461, "Not enough parameters"},
    {462, "You may not reregister"},
    {463, "Your host isn't among the privileged"},
    {464, "Password incorrect"},
    {465, "You are banned from this server"},
    {467, "Channel key already set"},
    {471, "Cannot join channel (+l)"},
    {472, "Is a unknown mode char to me"},
    {473, "Cannot join channel (+i)"},
    {474, "Cannot join channel (+b)"},
    {475, "Cannot join channel (+k)"},
    {481, "Permission denied - You're not an IRC operator"},
    {482, "You're not an channel operator"},
    {483, "You can't kill a server!"},
    {491, "No O-lines for your host!"},
    {501, "Unknown MODE flag"},
    {502, "Can't change mode for other users"},
};

bool InList(int n, std::initializer_list<int> list) {
  for (int c : list)
    if (c == n) return true;
  return false;
}

}  // namespace

// ---- Texts ----

std::string NeutraliseIrcText(const std::string& s) {
  // Control characters and DEL are dropped, except the colour byte, and a backtick becomes an
  // apostrophe. Bytes from 128 up pass unchanged.
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // The test needs an unsigned value: where char is signed, bytes from 128 up would be negative
    // and fail the comparison with 32.
    auto b = static_cast<uint8_t>(c);
    if (b == '`') out.push_back('\'');
    else if ((b >= 32 && b != 127) || b == static_cast<uint8_t>(kColour)) out.push_back(c);
  }
  return out;
}

// Each "%s" takes the next value, and one without a value left adds nothing. Only the values are
// neutralised; the format keeps its own control bytes. Inserted text is not scanned again, so a
// "%s" typed by another user stays plain text and cannot shift the later values.
std::string FillIrcFormat(const std::string& format, std::initializer_list<std::string> values) {
  std::string out;
  auto v = values.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      if (v != values.end()) out += NeutraliseIrcText(*v++);
      ++i;
    } else {
      out.push_back(format[i]);
    }
  }
  return out;
}

// The colour number is the index into the table: "12" gives "09" and "5" gives "06". Numbers from
// 16 up give "15", and so does text that is no number, since Number turns it into 0 and entry 0 is
// "15".
ShortString IrcColourToAttr(const ShortString& digits) {
  static const char* const kMap[16] = {"15", "00", "01", "02", "04", "06", "13", "12",
                                       "14", "10", "03", "11", "09", "05", "08", "15"};
  int n = Number(digits.str());
  return ShortString(n >= 0 && n < 16 ? kMap[n] : "15");
}

void AfterFirstColon(const std::string& s, std::string& out) {
  size_t p = s.find(':');
  out = p == std::string::npos ? std::string() : s.substr(p + 1);
}

// ---- The client ----

tIRCclient::tIRCclient() = default;

// Finds the first complete line whose second word, not counting a leading ":", is a number. Start
// and End enclose the line with its line feed, as offsets into fReadBuf that hold only until the
// buffer changes. Nothing is removed here.
bool tIRCclient::FirstNumeric(int& code, size_t& start, size_t& end) {
  // Bring in all that has arrived, then look through the whole lines
  // waiting (a numeric may come behind other lines).
  while (fReadBuf.size() < 65536 && SocketReadable(Socket))
    if (ReadIntoReadAhead(1200) <= 0) break;
  size_t pos = 0;
  while (pos < fReadBuf.size()) {
    size_t lf = fReadBuf.find('\n', pos);
    // The last line has not fully arrived; it stays in the buffer and is looked at again on the
    // next call.
    if (lf == std::string::npos) return false;
    std::string l = fReadBuf.substr(pos, lf - pos);
    std::string t = !l.empty() && l[0] == ':' ? l.substr(1) : l;
    int n = Number(Word(Words(t), 2));
    // In ":srv 433 * bob :text" the second word is 433. In ":bob!u@h JOIN #c" it is JOIN, which
    // counts as 0, so the search moves to the next line.
    if (n >= 1) {
      code = n;
      start = pos;
      end = lf + 1;
      return true;
    }
    pos = lf + 1;
  }
  return false;
}

void tIRCclient::AwaitNumeric() {
  int code = 0;
  size_t a = 0, b = 0;
  // Gives up after 300 rounds or once the connection is gone, so a silent server cannot hold the
  // caller forever. FirstNumeric does the reading; the poll only pauses until there may be more to
  // read. Without a socket the poll is given no item and just waits.
  for (int i = 0; i < 300 && !FirstNumeric(code, a, b) && ConnectionAlive(); ++i) {
    PollItem item{Socket, kPollIn, 0};
    PollFdsTimed(&item, Socket >= 0 ? 1 : 0, 10);
  }
}

// Judges the first waiting numeric alone: if that one is not in the list, an error further back is
// not reported. No numeric at all also gives false. Without Wait only what has already arrived is
// considered. Code is changed only on true.
bool tIRCclient::WaitForError(std::initializer_list<int> codes, bool wait, int& code) {
  if (wait) AwaitNumeric();
  int n = 0;
  size_t a = 0, b = 0;
  if (!FirstNumeric(n, a, b) || !InList(n, codes)) return false;
  code = n;
  return true;
}

void tIRCclient::ConsumeFirstNumeric() {
  int n = 0;
  size_t a = 0, b = 0;
  // Cuts out just the numeric's own line, so notices and other lines before it stay in the buffer
  // in their order.
  if (FirstNumeric(n, a, b)) fReadBuf.erase(a, b - a);
}

bool tIRCclient::Logon() {
  int code = 0;
  bool failed = false;
  // The protocol wants PASS before NICK and USER. After each step an error that has already
  // arrived stops the sequence, so the later commands are not sent.
  if (!IrcPassword.empty()) {
    // Past SendStrLn, which reports what it sends.
    std::string line = "PASS " + IrcPassword.str() + "\r\n";
    SendAll(line.data(), line.size());
    failed = WaitForError({461, 462}, false, code);
  }
  if (!failed) {
    SendStrLn("NICK " + IrcNick.str());
    failed = WaitForError({431, 432, 433, 436, 461, 462}, false, code);
  }
  if (!failed) {
    // The USER command needs a user name as its first parameter; the fallback is stored in the
    // member, so it remains set after the logon.
    if (IrcUserName.empty()) IrcUserName = "username";
    SendStrLn("USER " + IrcUserName.str() + " hostname servername :" + IrcRealName.str());
    failed = WaitForError({461, 462, 431, 432, 433, 436}, false, code);
  }
  // The server's first numeric reply tells whether the logon went through
  // (001) or why not; a notice sent before it does not count.
  if (!failed) failed = WaitForError({461, 462, 431, 432, 433, 436}, true, code);
  if (failed) {
    // LastNumeric keeps the reason for NumericText. The error line is then removed so that it is
    // not met again as the first numeric by a later check. A welcome reply stays in the buffer.
    LastNumeric = code;
    ConsumeFirstNumeric();
  }
  return !failed;
}

void tIRCclient::Quit(const ShortString& reason) {
  SendStrLn(reason.empty() ? std::string("QUIT ") : "QUIT :" + reason.str());
}

bool tIRCclient::JoinChannel(const ShortString& channel, const ShortString& key) {
  // Trimming drops the blank that an empty key would leave at the end.
  SendStrLn("JOIN " + TrimBlanks(channel + " " + key).str());
  if (!SockDataAvailable()) SleepMs(50);
  int code = 0;
  if (WaitForError({461, 474, 473, 475, 471, 476, 403, 405}, true, code)) {
    // The error line itself remains in the buffer, so it can still be shown through
    // ParseServerLine.
    LastNumeric = code;
    return false;
  }
  // Takes the first free slot, which is one with an empty name. The nick list starts empty and is
  // filled when the names reply is parsed. With no slot free the result is still true, but the
  // nicks of that channel are not tracked.
  for (IrcChannel& c : channels_) {
    if (!c.Name.empty()) continue;
    c.Name = UpCaseStr(channel);
    c.Nicks.clear();
    break;
  }
  return true;
}

bool tIRCclient::PartChannel(const ShortString& channel) {
  SendStrLn("PART " + channel.str());
  int code = 0;
  bool failed = WaitForError({461, 442, 403}, false, code);
  // The slot is freed whatever the server answered, so the channel stops being tracked even when
  // the result is false.
  RemoveChannel(channel);
  return !failed;
}

bool tIRCclient::PrivMsg(const ShortString& target, const std::string& text) {
  // An empty text is sent with no text parameter at all, not even the ":". The ":" otherwise lets
  // the text hold blanks. True means only that none of the listed errors had arrived yet, because
  // this check does not wait.
  SendStrLn("PRIVMSG " + target.str() + " " + (text.empty() ? std::string() : ":" + text));
  int code = 0;
  return !WaitForError({411, 412, 404, 413, 414, 407, 401}, false, code);
}

bool tIRCclient::Notice(const ShortString& target, const std::string& text) {
  SendStrLn("NOTICE " + target.str() + " " + (text.empty() ? std::string() : ":" + text));
  int code = 0;
  return !WaitForError({411, 412, 404, 413, 414, 407, 401}, false, code);
}

bool tIRCclient::SendCtcp(const ShortString& target, const ShortString& command) {
  // The byte at each end makes the receiver treat the text as a CTCP query instead of an ordinary
  // message.
  return PrivMsg(target, std::string(1, kCtcp) + command.str() + kCtcp);
}

void tIRCclient::NumericText(ShortString& s) const {
  for (const NumericName& n : kNumericTexts)
    if (n.code == LastNumeric) {
      s = n.text;
      return;
    }
  // For a code missing from the table, such as 476, the text is "#476 (unidentified error)".
  s = "#" + std::to_string(LastNumeric) + " (unidentified error)";
}

// The result counts from 1, as Channel() and FindNick expect, and is -1 when the name is not
// found. Case is ignored. An empty name is refused at once, since empty names mark free slots.
int tIRCclient::FindChannel(const ShortString& name) const {
  if (name.empty()) return -1;
  for (size_t i = 0; i < channels_.size(); ++i)
    if (!channels_[i].Name.empty() && SameName(channels_[i].Name, name)) return static_cast<int>(i + 1);
  return -1;
}

void tIRCclient::RemoveChannel(const ShortString& name) {
  int i = FindChannel(name);
  if (i < 0) return;
  // Clearing the name is what frees the slot for a later JoinChannel.
  Channel(i).Name.clear();
  Channel(i).Nicks.clear();
}

int tIRCclient::FindNick(int index, const ShortString& nick) const {
  // Accepts the -1 of a failed FindChannel, so callers can chain the two lookups without a check
  // in between.
  if (index < 1 || index > kIrcMaxChannels) return -1;
  const IrcChannel& c = channels_[static_cast<size_t>(index - 1)];
  for (size_t i = 0; i < c.Nicks.size(); ++i)
    if (SameName(c.Nicks[i], nick)) return static_cast<int>(i + 1);
  return -1;
}

void tIRCclient::AddNick(int index, const ShortString& nick) {
  // An unknown channel, an empty nick and a nick already listed are ignored, so a JOIN followed by
  // a names reply does not list anyone twice. Once the list holds kIrcMaxNicks, further nicks are
  // dropped silently.
  if (index < 1 || nick.empty() || FindNick(index, nick) > 0) return;
  IrcChannel& c = Channel(index);
  if (c.Nicks.size() < kIrcMaxNicks) c.Nicks.push_back(nick);
}

void tIRCclient::RemoveNick(const ShortString& channel, const ShortString& nick) {
  int i = FindChannel(channel);
  int n = FindNick(i, nick);
  // N is above 0 only when both channel and nick were found. It counts from 1, hence the step back
  // for the iterator.
  if (n > 0) Channel(i).Nicks.erase(Channel(i).Nicks.begin() + (n - 1));
}

std::string tIRCclient::Prefix(const std::string& channel) const {
  // The prefix is filled on its own and then joined to the message, so a "%s" in ChannelPrefix
  // takes the channel name and not one of the message's values.
  return FillIrcFormat(ChannelPrefix.str(), {Upper(channel)});
}

void tIRCclient::CtcpQuery(const std::string& nick, const std::string& w3, const std::string& r, std::string& out) {
  const std::string c3 = std::string(1, kColour);
  // This text stands for queries that match none of the cases below; those get no answer.
  out = FillIrcFormat(c3 + "07[%s] %s", {w3, "?"});
  // Relies on the caller having checked that R starts with the CTCP byte. The closing byte is
  // removed only if it is there.
  std::string body = r.substr(1);
  if (!body.empty() && body.back() == kCtcp) body.pop_back();
  // Answers go out as NOTICE, never as PRIVMSG, so that the other client does not take them for a
  // query and answer in turn.
  auto answer = [&](const std::string& text) { Notice(ShortString(nick), std::string(1, kCtcp) + text + kCtcp); };
  if (body.compare(0, 6, "ACTION") == 0) {
    std::string text = body.substr(6);
    text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size() : text.find_first_not_of(' '));
    out = Prefix(w3) + FillIrcFormat(c3 + "06* %s %s", {nick, text});
  } else if (body == "VERSION") {
    out = FillIrcFormat(c3 + "07[%s] VERSION", {w3});
    answer(std::string("VERSION ") + ProductName + " v" + VersionNumber + " " + PlatformName);
  } else if (body == "FINGER") {
    out = FillIrcFormat(c3 + "07[%s] FINGER", {w3});
    // With a deadline of 1300, a current time of 1040 and a limit of 300 the sum is -40, and the
    // absolute value gives 40 seconds idle.
    int32_t idle = std::abs(SessionState.InactivityDeadline - GetCurrentSecs() -
                            static_cast<int32_t>(SessionState.InactivityLimit));
    answer("FINGER " + IrcNick.str() + " (" + IrcRealName.str() + ") Idle " + std::to_string(idle) + " seconds");
  } else if (body.compare(0, 4, "PING") == 0) {
    out = FillIrcFormat(c3 + "07[%s] PING", {w3});
    // Sends the sender's token back unchanged so that the round trip can be timed. R is the CTCP
    // byte, "PING ", the token and the closing byte: for token "123" it has 10 characters, and 3
    // are taken from position 6.
    answer("PING " + (r.size() > 7 ? r.substr(6, r.size() - 7) : std::string()));
  } else if (body == "TIME") {
    out = FillIrcFormat(c3 + "07[%s] TIME", {w3});
    ShortString day, month, time;
    GetDayName(day);
    GetMonthName(GetMonth(), month);
    GetTimeStr(true, false, time);
    answer("TIME " + day.str() + ", " + month.str() + " " + std::to_string(GetDay()) + " " + time.str() + " " +
           std::to_string(GetYear()));
  }
}

void tIRCclient::ParseServerLine(const std::string& line, std::string& out) {
  const bool hasPrefix = !line.empty() && line[0] == ':';
  const std::string t = hasPrefix ? line.substr(1) : line;
  const std::vector<std::string> w = Words(t);
  const int n = Number(Word(w, 2));
  // The whole line, neutralised, is the text for commands that no branch below handles.
  out = NeutraliseIrcText(line);
  // Error numerics come first and also set LastNumeric, from which NumericText picks the text.
  // ":srv 433 * bob :..." gives "bob Nickname is already in use"; the server's own wording is not
  // used.
  if (n >= 401 && n <= 502) {
    LastNumeric = n;
    ShortString text;
    NumericText(text);
    out = NeutraliseIrcText(Word(w, 4)) + " " + text.str();
    if (!out.empty() && out[0] == ':') out.erase(0, 1);
    return;
  }
  std::string r;
  size_t at = 0;
  if (n < 1) {
    // A command: after the sender's prefix, or first on a line without one
    // (as "PING :server" and "PING server").
    const std::string command = Upper(hasPrefix ? Word(w, 2) : Word(w, 1));
    Report('.', "IRC, Command=(" + command + "), FullStr = (" + t + ")");
    const bool hasTrailing = Trailing(t, r, at);
    // The sender's nick ends at "!" or a blank; user@host follows the "!".
    const size_t nickEnd = t.find_first_of("! ");
    // From "bob!u@h JOIN #c" the nick is "bob" and the user and host are "u@h". Without a prefix
    // the nick stays empty, because the line then begins with the command.
    const std::string nick = hasPrefix ? t.substr(0, nickEnd) : std::string();
    std::string userHost;
    if (hasPrefix && nickEnd != std::string::npos && t[nickEnd] == '!')
      userHost = t.substr(nickEnd + 1, t.find(' ', nickEnd) - nickEnd - 1);
    const std::string w3 = Word(w, 3);
    const std::string c3 = std::string(1, kColour);
    if (command == "JOIN") {
      // Servers send the channel either as a trailing parameter, ":#chan", or as a plain word, so
      // both forms are read.
      const std::string channel = hasTrailing ? Word(Words(r), 1) : w3;
      out = Prefix(channel) + FillIrcFormat("*** %s (%s) has joined %s", {nick, userHost, channel});
      // For a channel without a slot FindChannel gives -1, and AddNick then does nothing.
      AddNick(FindChannel(ShortString(channel)), ShortString(nick));
    } else if (command == "PART") {
      out = Prefix(w3) + FillIrcFormat("*** %s (%s) has left %s (%s)", {nick, userHost, w3, r});
      RemoveNick(ShortString(w3), ShortString(nick));
    } else if (command == "QUIT") {
      out = r.empty() ? FillIrcFormat("*** %s has quit IRC", {nick}) : FillIrcFormat("*** %s has quit IRC (%s)", {nick, r});
      // A QUIT names no channel, so the nick is taken out of each slot in use.
      for (IrcChannel& c : channels_)
        if (!c.Name.empty()) RemoveNick(c.Name, ShortString(nick));
    } else if (command == "KICK" || command == "BAN") {
      // The one kicked, the comment, the channel, the one who kicked.
      const std::string victim = Word(w, 4);
      out = Prefix(w3) + FillIrcFormat(command == "KICK" ? "*** %s (%s) was kicked from %s by %s"
                                                          : "*** %s (%s) was banned from %s by %s",
                                       {victim, r, w3, nick});
      // A BAN is only displayed; the nick list changes on KICK.
      if (command == "KICK") RemoveNick(ShortString(w3), ShortString(victim));
    } else if (command == "MODE") {
      out = Prefix(w3) + FillIrcFormat(c3 + "03*** %s sets mode: %s", {nick, Word(w, 4)});
    } else if (command == "PING") {
      out = c3 + "03PING? PONG!";
      // The reply must carry the server's token: "PING :abc" is answered with "PONG abc". A server
      // drops clients that do not answer.
      SendStrLn("PONG " + (hasTrailing ? r : Word(w, 2)));
    } else if (command == "NOTICE") {
      // A CTCP message inside a NOTICE is the reply to a query and is only shown: "PING 123" from
      // bob becomes "[bob PING reply]: 123". Answering it could start an endless exchange.
      if (!r.empty() && r[0] == kCtcp) {
        std::string body = r.substr(1);
        if (!body.empty() && body.back() == kCtcp) body.pop_back();
        size_t sp = body.find(' ');
        std::string what = body.substr(0, sp);
        std::string rest = sp == std::string::npos ? std::string() : body.substr(sp + 1);
        out = FillIrcFormat(c3 + "07[%s %s reply]: %s", {nick, what, rest});
      } else {
        out = FillIrcFormat(c3 + "05%s", {r});
      }
    } else if (command == "PRIVMSG") {
      if (!r.empty() && r[0] == kCtcp) {
        CtcpQuery(nick, w3, r, out);
      } else if (!w3.empty() && (w3[0] == '#' || w3[0] == '&')) {
        // ChannelMsgFormat is expected to hold one "%s" for the nick; the one added here takes the
        // message. A target starting with "#" or "&" is a channel, and any other makes the message
        // private.
        out = Prefix(w3) + FillIrcFormat(ChannelMsgFormat.str() + "%s", {nick, r});
      } else {
        out = FillIrcFormat("*** Private message from %s: %s", {nick, r});
      }
    } else if (command == "NICK") {
      const std::string newNick = hasTrailing ? r : w3;
      out = FillIrcFormat("*** %s is now known as %s", {nick, newNick});
      for (int i = 1; i <= kIrcMaxChannels; ++i) {
        // Only channels that listed the old nick get the new one; adding it everywhere would put
        // the user in channels they never joined.
        if (Channel(i).Name.empty() || FindNick(i, ShortString(nick)) < 0) continue;
        RemoveNick(Channel(i).Name, ShortString(nick));
        AddNick(i, ShortString(newNick));
      }
    } else if (command == "TOPIC") {
      out = Prefix(w3) + FillIrcFormat("*** %s changes topic to '%s'", {nick, r});
    }
  } else {
    // A numeric reply: prefix, numeric and our own nick go; R is the
    // trailing text, W1, W2, ... the words before it.
    std::string rest = t;
    // ":srv 353 me = #c :@al +bo" is left with "= #c :@al +bo". If the line has fewer than three
    // words, the rest becomes empty and the fields below come out empty.
    for (int k = 0; k < 3; ++k) {
      size_t b = rest.find_first_not_of(" \t");
      if (b == std::string::npos) {
        rest.clear();
        break;
      }
      size_t e = rest.find_first_of(" \t", b);
      rest = e == std::string::npos ? std::string() : rest.substr(e + 1);
    }
    rest.erase(0, rest.find_first_not_of(' ') == std::string::npos ? rest.size() : rest.find_first_not_of(' '));
    const bool hasTrailing = Trailing(rest, r, at);
    // When there is no trailing text, all remaining words count as parameters and R is empty.
    const std::vector<std::string> rw = Words(hasTrailing ? rest.substr(0, at) : rest);
    auto W = [&](size_t i) { return Word(rw, i); };
    auto is = [n](std::initializer_list<int> list) { return InList(n, list); };
    if (is({200, 201, 202, 203, 204, 205, 206, 208, 211, 212, 213, 214, 215, 216, 218, 219, 221, 241, 242, 243, 244,
            261, 313, 317, 319, 321, 322, 364, 365, 367, 368, 381, 382})) {
      // These replies carry their information in the parameters, so parameters and trailing text
      // are shown together. The next group shows the trailing text alone.
      out = NeutraliseIrcText(rest);
    } else if (is({251, 255, 256, 257, 258, 259, 300, 302, 305, 306, 371, 372, 374, 375, 391, 392, 394, 395})) {
      out = NeutraliseIrcText(r);
    } else if (n == 376) {
      out = NeutraliseIrcText(r);
      // Marks the end of the message of the day.
      MotdDone = true;
    } else if (is({252, 253, 254, 315, 318, 323, 331, 366, 369})) {
      out = FillIrcFormat("%s %s", {W(1), r});
    } else if (n == 301) {
      out = FillIrcFormat("%s is away: %s", {W(1), r});
    } else if (n == 303) {
      out = FillIrcFormat("ison: %s", {r});
    } else if (n == 311 || n == 314) {
      // The host is passed twice because each "%s" uses up one value: words bob, u and h with the
      // text Real give "bob is u@h h Real".
      out = FillIrcFormat("%s is %s@%s %s %s", {W(1), W(2), W(3), W(3), r});
    } else if (n == 312) {
      out = FillIrcFormat("%s using %s %s", {W(1), W(2), r});
    } else if (n == 324) {
      out = FillIrcFormat("%s %s %s", {W(1), W(2), W(3)});
    } else if (n == 332) {
      out = FillIrcFormat("%s Topic is %s", {W(1), r});
    } else if (n == 341) {
      out = FillIrcFormat("%s has been invited to %s", {W(1), W(2)});
    } else if (n == 351) {
      out = FillIrcFormat("%s %s %s", {W(1), W(2), r});
    } else if (n == 352) {
      out = FillIrcFormat("%s %s %s %s@%s :%s", {W(1), W(5), W(6), W(2), W(3), r});
    } else if (n == 353) {
      // "= #chan :names" or "#chan :names": the channel is the last word
      // before the names.
      const std::string channel = rw.empty() ? std::string() : rw.back();
      out = FillIrcFormat("%s %s", {channel, r});
      const int index = FindChannel(ShortString(channel));
      for (std::string name : Words(r)) {
        // Removes up to two status marks, so "@+al" is stored as "al" and matches the plain nick
        // that later PART, QUIT or NICK lines carry. The displayed text keeps the marks.
        for (int k = 0; k < 2 && !name.empty() && (name[0] == '@' || name[0] == '+'); ++k) name.erase(0, 1);
        AddNick(index, ShortString(name));
      }
    } else if (n == 393) {
      const std::vector<std::string> rr = Words(r);
      // Pads the first two words to columns of 8 and 9 characters and the third to 8, each
      // followed by the next after one blank; longer words are not cut.
      out = NeutraliseIrcText(Pad(Word(rr, 1), 8) + " " + Pad(Word(rr, 2), 9) + " " + Pad(Word(rr, 3), 8));
    } else {
      std::string after;
      // Any other numeric, the welcome 001 among them, shows what follows the first colon, and
      // nothing if there is none.
      AfterFirstColon(t, after);
      out = NeutraliseIrcText(after);
    }
  }
  if (!out.empty() && out[0] == ':') out.erase(0, 1);
}

}  // namespace korvix
