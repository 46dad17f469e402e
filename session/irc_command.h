// Menu type 100: an IRC chat through tIRCclient.  It connects and logs on
// with an identity from the caller's record, joins a start channel, and
// then alternates between the server's lines and the caller's input line:
// a message to the current channel, or a command after "/".  IRC colour
// codes become the system's colour macros on the way to the caller; every
// value from the server or another user is neutralised first, so only
// those colours act.
//
// Options: "/SERVER=host[:port]", "/CHANNEL=" (or "/JOIN=") the start
// channel, "/CHANLIST=" the channel list file, "/REALNAME=" ("_" for a
// blank).  Every channel the caller joins, by /JOIN or by a raw line, is
// checked against the channel list one by one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "comms/irc_client.h"
#include "foundation/shortstring.h"

namespace korvix {

// The unit's settings and state (initial values as the menu command starts
// them); one object, reached through IrcChat().
struct IrcChatState {
  std::unique_ptr<tIRCclient> client;
  ShortString IrcServer = "127.0.0.1";
  uint16_t IrcPort = 6667;
  ShortString IrcJoinChannel;
  ShortString IrcChanListFile;
  ShortString IrcRealNameTemplate = "\x06" "A";
  int CurrentChannel = -1;
  int JoinAttempts = 0;
  int MaxJoinAttempts = 3000;
  uint64_t AutoJoinAtMs = 0;
  bool IrcQuitRequested = false;
  uint32_t IrcIdleSeconds = 10;
  ShortString IrcInfoColour = "`A13:";
  ShortString IrcErrorColour = "`A12:";
  ShortString IrcResetColour = "`A3:";
  std::string InputLine;
  std::string LastServerLine;
  void (*previousHook)() = nullptr;
  CharSet savedStopKeys;
  bool savedColorCodesOn = true;
};
IrcChatState& IrcChat();

void RunIrcClient(const ShortString& options);
void ExitIrcClient();

// One round with the server: the auto-join, then one line shown (or a
// short wait for one).
void PollServer();
// The caller's input line (MaxLen characters, Width columns).
void IrcInputLine(std::string& s, size_t maxLen, int width);
// Runs a line the caller began with "/" (the "/" taken off); what is left
// goes to the server as it stands.
void SlashCommand(std::string& line);
// Whether the caller may join the channels a JOIN line names (its second
// word, channels separated by ","): each one is checked, and the first
// rule of the channel list that matches it decides.  Without a list every
// channel is open; a list that is named but cannot be read opens none.
bool ChannelAllowed(const std::string& command);
// The first nick of the current channel that begins with Prefix (case-blind).
bool CompleteNick(const std::string& prefix, std::string& nick);
void NextChannel();
// IRC colour codes into the system's colour macros, formatting codes out.
void ConvertIrcColours(const std::string& s, std::string& out);
// The digits of one colour after ^C: up to two, from the start of S (the
// foreground) or after the comma (Background).  The characters used.
size_t ParseColourDigits(const std::string& s, bool background, std::string& digits);
void SetDefaultIdentity();
ShortString FirstEightChars(const ShortString& s);
ShortString BlanksToUnderscores(const ShortString& s);

}  // namespace korvix
