// The IRC client protocol (RFC 1459 lines) under the IRC menu command: a
// tTcpClient that logs on, sends the caller's commands, keeps the table of
// joined channels with their nicks, knows the texts of the error numerics
// and turns every line the server sends into a text for the caller's
// screen, answering PING and the CTCP queries on the way.
//
// The texts it builds keep every value that came from the server or from
// other users apart from their own codes: control bytes (but the IRC
// colour code ^C, which ConvertIrcColours turns into colours) are taken
// out and a backquote becomes "'", so no value can start a colour macro or
// an output code.  The format texts (ChannelPrefix, ChannelMsgFormat) are
// the system's own.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "comms/tcp_client.h"

namespace korvix {

constexpr int kIrcMaxChannels = 100;
constexpr int kIrcMaxNicks = 400;

struct IrcChannel {
  ShortString Name;                // upper-cased; empty = a free entry
  std::vector<ShortString> Nicks;  // at most kIrcMaxNicks
};

class tIRCclient : public tTcpClient {
 public:
  tIRCclient();

  bool Logon();
  void Quit(const ShortString& reason);
  bool JoinChannel(const ShortString& channel, const ShortString& key);
  bool PartChannel(const ShortString& channel);
  bool PrivMsg(const ShortString& target, const std::string& text);
  bool Notice(const ShortString& target, const std::string& text);
  bool SendCtcp(const ShortString& target, const ShortString& command);
  // Looks at the first waiting numeric reply (it stays waiting); true, Code
  // set, when it is one of Codes.  With Wait, waits up to 3 seconds for
  // one to come.
  bool WaitForError(std::initializer_list<int> codes, bool wait, int& code);
  // The text of LastNumeric.
  void NumericText(ShortString& s) const;
  // Turns a line from the server into the text shown to the caller (IRC
  // colour codes still in it), sending PONG and the CTCP answers.
  void ParseServerLine(const std::string& line, std::string& out);

  // 1..100, or -1.
  int FindChannel(const ShortString& name) const;
  void RemoveChannel(const ShortString& name);
  // 1..400, or -1.
  int FindNick(int index, const ShortString& nick) const;
  void RemoveNick(const ShortString& channel, const ShortString& nick);
  // Entry Index (1..100).
  IrcChannel& Channel(int index) { return channels_[static_cast<size_t>(index - 1)]; }

  bool MotdDone = false;
  ShortString IrcNick;
  ShortString IrcRealName;
  ShortString IrcPassword;
  ShortString IrcUserName;
  int32_t LastNumeric = 0;
  ShortString ChannelPrefix;     // "%s": the channel
  ShortString ChannelMsgFormat;  // "%s": the sender's nick

 private:
  // Peeks the waiting lines for the first numeric reply; its code and the
  // line's place in the read-ahead.
  bool FirstNumeric(int& code, size_t& start, size_t& end);
  // Waits (up to 3 s) until a numeric reply waits.
  void AwaitNumeric();
  // Takes the line of the first numeric reply out of the read-ahead.
  void ConsumeFirstNumeric();
  void AddNick(int index, const ShortString& nick);
  std::string Prefix(const std::string& channel) const;
  void CtcpQuery(const std::string& nick, const std::string& w3, const std::string& r, std::string& out);

  std::array<IrcChannel, kIrcMaxChannels> channels_;
};

// A value from outside, made safe to stand in a text of the system's own:
// bytes below 32 but ^C and byte 127 are dropped, a backquote becomes "'".
std::string NeutraliseIrcText(const std::string& s);
// Format with each "%s" replaced, in order, by the next value, neutralised;
// values are never read as formats themselves.
std::string FillIrcFormat(const std::string& format, std::initializer_list<std::string> values);

// An IRC colour number (its digits; 0 when none) as the two-digit screen
// colour.
ShortString IrcColourToAttr(const ShortString& digits);
// What follows the first ":" of S (empty when there is none).
void AfterFirstColon(const std::string& s, std::string& out);

}  // namespace korvix
