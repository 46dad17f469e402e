/*
 * Runs an IRC chat for the caller, from reading the options to putting the terminal settings back.
 * RunIrcClient sets up the shared IrcChatState, connects and logs on, then alternates between two
 * steps: PollServer shows incoming lines until a key is waiting, and IrcInputLine edits one line,
 * which goes out as a message or through SlashCommand. Channels are numbered from 1, and a
 * CurrentChannel below 1 means none. The client object exists only until ExitIrcClient, which
 * RunIrcClient must reach on each return because it also restores the exit hook and the stop keys.
 */
#include "session/irc_command.h"

#include <memory>

#include "foundation/colorcodes.h"
#include "foundation/datafiles.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "platform/clock.h"
#include "platform/poll.h"
#include "session/caller_output.h"
#include "session/sessioncheck.h"
#include "session/useron.h"
#include "terminal/config_texts.h"
#include "terminal/displayfile.h"
#include "terminal/input.h"
#include "terminal/interpreter.h"
#include "terminal/lineinput.h"
#include "terminal/output.h"

namespace korvix {

namespace {

// How long PollServer holds back the automatic join when the server's message of the day has not
// ended.
constexpr uint64_t kAutoJoinWaitMs = 35000;

uint64_t NowMs() { return GetClock().MonotonicMs(); }

// Null before RunIrcClient makes the client and after ExitIrcClient; the pointer must not be kept
// across either.
tIRCclient* Client() { return IrcChat().client.get(); }

bool Alive() { return Client() && Client()->ConnectionAlive(); }

std::string Upper(const std::string& s) { return UpCaseStr(ShortString(s)).str(); }

std::string FirstWordOf(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return std::string();
  size_t e = s.find(' ', b);
  return s.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

// S without its first word and the blanks after it.
std::string AfterFirstWordOf(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return std::string();
  size_t e = s.find(' ', b);
  if (e == std::string::npos) return std::string();
  size_t r = s.find_first_not_of(' ', e);
  return r == std::string::npos ? std::string() : s.substr(r);
}

// Words count from 1 and are parted by blanks only: word 2 of "join #a key" is "#a". Past the last
// word the result is empty.
std::string WordOf(const std::string& s, int n) {
  std::string rest = s;
  for (int i = 1; i < n; ++i) rest = AfterFirstWordOf(rest);
  return FirstWordOf(rest);
}

std::string TrimmedCopy(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

// Writes a text of the system's own (its pieces from outside already
// neutralised), in pieces a short string holds.
void ShowText(const std::string& s) {
  // 600 characters go out as pieces of 255, 255 and 90.
  for (size_t i = 0; i < s.size(); i += 255) Sys(ShortString(std::string_view(s).substr(i, 255)));
}

void ShowLine(const std::string& s) {
  ShowText(s);
  NewLine();
}

void Refresh() {
  FlushOutBlock();
  InputObj->UpdateScreen();
}

ShortString CurrentChannelName() {
  IrcChatState& st = IrcChat();
  // Also guards the index: the client is not asked for a channel number below 1.
  if (!Client() || st.CurrentChannel < 1) return ShortString();
  return Client()->Channel(st.CurrentChannel).Name;
}

// The prompt of a server question: "`A3:" and prompt Nr, and the answer.
ShortString AskLine(uint16_t nr) {
  ShortString prompt = Prompt(nr);
  Sys(ShortString("`A3:") + prompt);
  // The field takes what the prompt leaves of 78 columns, but at least 10: a prompt of 20 visible
  // characters leaves 58. The answer itself may be up to 255 long, whatever the field shows.
  int width = 78 - static_cast<int>(VisibleLength(prompt));
  ShortString answer;
  InputString(answer, 255, static_cast<uint8_t>(width < 10 ? 10 : width), false, false, false, false,
              PrintableChars());
  NewLine();
  return TrimBlanks(answer);
}

void AskIrcServer() { IrcChat().IrcServer = AskLine(676); }

void AskIrcNick() { Client()->IrcNick = BlanksToUnderscores(FirstEightChars(AskLine(685))); }

bool IrcConnect(uint16_t port, const ShortString& host) {
  ShortString error;
  if (Client()->ConnectToServer(host, port, error)) return true;
  WriteSysLog('!', "IRC-CLIENT: " + error);
  return false;
}

void LogIrcError(const ShortString& text) { WriteSysLog('!', "IRC-CLIENT: " + text); }

void ShowError(uint16_t prompt, const ShortString& value) {
  Sys(IrcChat().IrcErrorColour);
  SysFill(Prompt(prompt), {value});
  NewLine();
}

// Each channel of a "#a,#b" list.
std::vector<std::string> SplitChannels(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  // Empty entries are skipped, so "#a,,#b" gives two channels and an empty list gives none.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    if (comma > start) out.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

// One channel against the list: the first matching rule decides; no
// matching rule allows.  False with Readable clear when the file cannot
// be read.
bool OneChannelAllowed(const std::vector<std::string>& rules, const std::string& channel) {
  const ShortString name = UpCaseStr(ShortString(channel));
  for (const std::string& rule : rules) {
    // Both sides are upper-cased, so case does not matter. With the rules "+#help*" and then "-*",
    // "#Help2" meets the first and is allowed, while "#games" meets the second and is refused. In
    // the opposite order both would be refused.
    if (MatchWildcard(UpCaseStr(ShortString(rule.substr(1))), name)) return rule[0] != '-';
  }
  return true;
}

// Keeps the rules in file order, which OneChannelAllowed depends on. Each kept rule starts with
// "+" or "-", so its first character can be read without a test; other lines are ignored.
bool ReadChannelRules(std::vector<std::string>& rules) {
  ShortString path;
  LocateDataFile(IrcChat().IrcChanListFile, path);
  tFileObj f;
  f.Assign(path);
  if (!f.Open(1)) return false;
  while (!f.Eof()) {
    ShortString line;
    f.ReadLn(line);
    line = TrimBlanks(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '+' || line[0] == '-') rules.push_back(line.str());
  }
  f.Close();
  return true;
}

}  // namespace

IrcChatState& IrcChat() {
  static IrcChatState state;
  return state;
}

ShortString FirstEightChars(const ShortString& s) { return s.substr(0, 8); }

ShortString BlanksToUnderscores(const ShortString& s) {
  ShortString out = s;
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i] == ' ') out[i] = '_';
  return out;
}

void SetDefaultIdentity() {
  tIRCclient& c = *Client();
  ShortString handle = Exitinfo ? Exitinfo->UserInfo.Handle.get() : ShortString();
  if (handle.empty() && Exitinfo) handle = Exitinfo->UserInfo.Name.get();
  // A blank would end the nick at the server: it becomes "_" as in USER.
  c.IrcNick = BlanksToUnderscores(FirstEightChars(handle));
  ShortString real = IrcChat().IrcRealNameTemplate;
  // RaCodeStr works on a copy, so the template stays as it is for the next run.
  RaCodeStr(real);
  c.IrcRealName = real;
  c.IrcPassword.clear();
}

// Expects the command word first and takes the channels from the second word. Without a list file
// everything is allowed, but a list that is named and cannot be read refuses the join. The file is
// read again on each call, so an edited list counts from the next join.
bool ChannelAllowed(const std::string& command) {
  IrcChatState& st = IrcChat();
  if (st.IrcChanListFile.empty()) return true;
  std::vector<std::string> rules;
  if (!ReadChannelRules(rules)) {
    LogIrcError("Channel list " + st.IrcChanListFile + " cannot be read; no channel is open");
    return false;
  }
  const std::vector<std::string> channels = SplitChannels(WordOf(command, 2));
  // One refused channel refuses the whole command; the allowed ones are not joined separately.
  for (const std::string& ch : channels)
    if (!OneChannelAllowed(rules, ch)) return false;
  return true;
}

bool CompleteNick(const std::string& prefix, std::string& nick) {
  IrcChatState& st = IrcChat();
  if (!Client() || st.CurrentChannel < 1 || prefix.empty()) return false;
  const ShortString want = UpCaseStr(ShortString(prefix));
  // The first match in the channel's nick order wins, and nick is untouched when there is none.
  for (const ShortString& n : Client()->Channel(st.CurrentChannel).Nicks) {
    if (UpCaseStr(n).substr(0, want.size()) == want) {
      nick = n.str();
      return true;
    }
  }
  return false;
}

void NextChannel() {
  IrcChatState& st = IrcChat();
  if (!Client()) {
    st.CurrentChannel = -1;
    return;
  }
  const int from = st.CurrentChannel < 1 ? 0 : st.CurrentChannel;
  // Tries each slot once, starting after the current one and wrapping round. From channel 2 it
  // tries 3 first and comes to 2 itself last, so a lone joined channel stays current. With no
  // channel current it starts at 1.
  for (int k = 1; k <= kIrcMaxChannels; ++k) {
    int i = (from + k - 1) % kIrcMaxChannels + 1;
    if (!Client()->Channel(i).Name.empty()) {
      st.CurrentChannel = i;
      return;
    }
  }
  st.CurrentChannel = -1;
}

// Returns how many characters were used, the comma included: ",12" as background gives 3 and the
// digits "12". A comma without a digit after it gives 0, so it stays in the text.
size_t ParseColourDigits(const std::string& s, bool background, std::string& digits) {
  digits.clear();
  size_t i = 0;
  if (background) {
    if (s.size() < 2 || s[0] != ',' || s[1] < '0' || s[1] > '9') return 0;
    i = 1;
  }
  while (i < s.size() && digits.size() < 2 && s[i] >= '0' && s[i] <= '9') digits.push_back(s[i++]);
  return digits.empty() ? 0 : i;
}

// out is cleared before s is read, so the two must be different strings.
void ConvertIrcColours(const std::string& s, std::string& out) {
  const ShortString& reset = IrcChat().IrcResetColour;
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<uint8_t>(s[i]);
    if (c == 2 || c == 15 || c == 18 || c == 21 || c == 30 || c == 31) continue;
    if (c != 3) {
      out.push_back(s[i]);
      continue;
    }
    std::string fg, bg;
    // Five characters hold the longest colour code: two digits, a comma and two digits.
    const std::string after = s.substr(i + 1, 5);
    size_t used = ParseColourDigits(after, false, fg);
    // A colour code without digits goes back to the reset colour.
    if (used == 0) {
      out += reset.str();
      continue;
    }
    size_t usedBg = ParseColourDigits(after.substr(used), true, bg);
    out += "`F" + IrcColourToAttr(ShortString(fg)).str() + ":";
    if (usedBg) out += "`B" + IrcColourToAttr(ShortString(bg)).str() + ":";
    // Skips the digits just read; the loop itself steps over the code byte. For code 3 followed by
    // "4,12Hi", used is 1 and usedBg is 3, so the next character handled is "H".
    i += used + usedBg;
  }
  // Closes each line with the reset colour, so a colour left open by the sender does not run into
  // the next line.
  out += reset.str();
}

// One pass of server work: perhaps a try at the automatic join, then at most one line received and
// shown. Callers loop over it and test for keys, the session and the connection between passes.
void PollServer() {
  IrcChatState& st = IrcChat();
  tIRCclient* c = Client();
  if (!c) return;
  // The join waits until the message of the day is done or its time is up, and until no server
  // data is waiting. Tries are counted, so a channel that cannot be joined is given up at
  // MaxJoinAttempts.
  if ((c->MotdDone || NowMs() >= st.AutoJoinAtMs) && !st.IrcJoinChannel.empty() &&
      st.JoinAttempts < st.MaxJoinAttempts && !c->SockDataAvailable()) {
    ++st.JoinAttempts;
    if (c->JoinChannel(st.IrcJoinChannel, ShortString())) {
      // Setting the count to its limit stops further tries after a success.
      st.JoinAttempts = st.MaxJoinAttempts;
      st.CurrentChannel = c->FindChannel(st.IrcJoinChannel);
      if (st.CurrentChannel < 1) NextChannel();
    }
  }
  std::string line;
  const bool got = c->RecvStrLn(line, false);
  // Restarted on each pass, so that server lines do not add up in the line count.
  InOutObj->SetLineCount(1);
  if (got) {
    st.LastServerLine = line;
    std::string text, shown;
    c->ParseServerLine(line, text);
    ConvertIrcColours(text, shown);
    ShowLine(shown);
    Refresh();
  } else {
    // With nothing received, a short wait on the socket keeps the calling loop from spinning. A
    // negative socket is passed as no item at all, which leaves only the wait.
    PollItem item{c->Socket, kPollIn, 0};
    PollFdsTimed(&item, c->Socket >= 0 ? 1 : 0, 50);
  }
}

namespace {

// The input line on screen: the prompt, and the part of the line that the
// field shows, with the cursor in place.
struct InputField {
  int start = 1;   // column of the field's first character
  int width = 10;  // visible columns
  // Index in the line of the first character shown; it is kept between draws, so the text moves
  // only when the cursor leaves the field.
  size_t window = 0;

  void Draw(const std::string& s, size_t cursor) {
    if (cursor < window) window = cursor;
    // When the cursor leaves on the right, the window jumps so that four characters before it stay
    // visible. With width 40, window 0 and cursor 40, the window becomes 36 and the cursor stands
    // in the fifth column.
    if (cursor >= window + static_cast<size_t>(width)) window = cursor - 4 >= window ? cursor - 4 : 0;
    if (cursor >= window + static_cast<size_t>(width)) window = cursor - static_cast<size_t>(width) + 1;
    std::string shown = s.size() > window ? s.substr(window, static_cast<size_t>(width)) : std::string();
    const ConfigRecord& cfg = Cfg();
    // Padding to the full width wipes characters left over from a longer line.
    std::string pad(static_cast<size_t>(width) - shown.size(), ' ');
    Sys(InOutObj->GotoColumnCode(static_cast<uint8_t>(start)));
    if (cfg.InputFieldBg != 0 && (AnsiOn || AvatarOn)) Sys(ColorMacros(cfg.InputFieldFg, cfg.InputFieldBg));
    Lit(ShortString(shown + pad));
    Sys(InOutObj->GotoColumnCode(static_cast<uint8_t>(start + static_cast<int>(cursor - window))));
    FlushOutBlock();
  }
};

void DrawPrompt(InputField& field, int width) {
  IrcChatState& st = IrcChat();
  Sys("`X1:");
  ShortString channel = CurrentChannelName();
  if (!channel.empty()) ShowText(FillIrcFormat(Client()->ChannelPrefix.str(), {channel.str()}));
  // The column is read back after the prompt is out, so colour codes in it take no room. A start
  // at column 15 with width 78 leaves 63 columns. The prompt depends on the channel name, so a
  // channel change needs a new DrawPrompt before Draw.
  field.start = InOutObj->WhereX();
  field.width = width - field.start;
  if (field.width < 10) field.width = 10;
  (void)st;
}

}  // namespace

// Edits one line until Enter, the end of the session or a lost connection. When the caller stops
// typing for IrcIdleSeconds, the line gives way to server output and comes back on the next key.
void IrcInputLine(std::string& s, size_t maxLen, int width) {
  IrcChatState& st = IrcChat();
  if (st.CurrentChannel < 1 || CurrentChannelName().empty()) NextChannel();
  InputField field;
  DrawPrompt(field, width);
  s.clear();
  size_t cursor = 0;
  field.Draw(s, cursor);
  InputObj->UpdateScreen();
  uint64_t lastKey = NowMs();
  for (;;) {
    if (!CheckSession()) break;
    uint8_t key = 0;
    if (!InputObj->TryReadKey(key)) {
      const uint64_t idleMs = static_cast<uint64_t>(st.IrcIdleSeconds) * 1000;
      const uint64_t now = NowMs();
      if (now - lastKey < idleMs) {
        // Waits only for the rest of the idle time: with 5 seconds set and 2 gone, 3000 ms. The
        // test above keeps the subtraction from going below zero.
        WaitForInput(static_cast<uint32_t>(idleMs - (now - lastKey)));
        continue;
      }
      // Idle: the line is put aside while the server's lines are shown.
      const ConfigRecord& cfg = Cfg();
      Sys(ColorMacros(cfg.NormalFg, cfg.NormalBg) + "`X1:`E:");
      while (SessionState.KeyCount == 0 && !InputObj->KeyPressed() && CheckSession() && Alive()) PollServer();
      if (!Alive() || SessionEnded) break;
      DrawPrompt(field, width);
      field.Draw(s, cursor);
      InputObj->UpdateScreen();
      lastKey = NowMs();
      continue;
    }
    lastKey = NowMs();
    if (key == 13) break;
    switch (key) {
      case 8:
      case 127:
        if (cursor > 0) s.erase(--cursor, 1);
        break;
      case 9: {
        // Finds the start of the word before the cursor. In "hi al" with the cursor at 5 the blank
        // is at 2, so b is 3 and "al" is completed; "alice" gives "hi alice" with the cursor at 8.
        // A result longer than maxLen is ignored.
        size_t b = s.rfind(' ', cursor == 0 ? 0 : cursor - 1);
        b = b == std::string::npos || b >= cursor ? 0 : b + 1;
        std::string nick;
        if (cursor > b && CompleteNick(s.substr(b, cursor - b), nick)) {
          std::string line = s.substr(0, b) + nick + s.substr(cursor);
          if (line.size() <= maxLen) {
            s = line;
            cursor = b + nick.size();
          }
        }
        break;
      }
      case 24:
        NextChannel();
        DrawPrompt(field, width);
        break;
      case 25:
        s.clear();
        cursor = 0;
        break;
      case 27:
        switch (ReadAnsiCursorKey()) {
          case 'C': if (cursor < s.size()) ++cursor; break;
          case 'D': if (cursor > 0) --cursor; break;
          case 'H': cursor = 0; break;
          case 'K': cursor = s.size(); break;
          default: break;
        }
        break;
      default:
        // Control keys that no case above handles do nothing, and a full line takes no more
        // characters.
        if (key >= 32 && s.size() < maxLen) s.insert(cursor++, 1, static_cast<char>(key));
        break;
    }
    field.Draw(s, cursor);
    InputObj->UpdateScreen();
  }
  Sys(st.IrcResetColour);
}

// Takes the line without its slash and needs a live client object. A branch that has dealt with
// its command empties line; whatever is left at the end goes to the server as a raw command, so
// unknown commands work too.
void SlashCommand(std::string& line) {
  IrcChatState& st = IrcChat();
  tIRCclient& c = *Client();
  const std::string command = Upper(FirstWordOf(line));
  const std::string args = AfterFirstWordOf(line);
  const ShortString channel = CurrentChannelName();
  if (command == "JOIN" || command == "J") {
    if (ChannelAllowed(line)) {
      const std::string name = WordOf(line, 2);
      c.JoinChannel(ShortString(name), ShortString(WordOf(line, 3)));
      st.CurrentChannel = c.FindChannel(ShortString(name));
    } else {
      ShowError(680, ShortString());
    }
    line.clear();
  } else if (command == "MSG") {
    const std::string nick = FirstWordOf(args);
    const std::string text = AfterFirstWordOf(args);
    c.PrivMsg(ShortString(nick), text);
    ShowLine(st.IrcResetColour.str() + FillIrcFormat("-> *%s* %s", {nick, text}));
    line.clear();
  } else if (command == "CTCP") {
    const std::string target = FirstWordOf(args);
    const std::string what = Upper(AfterFirstWordOf(args));
    c.SendCtcp(ShortString(target), ShortString(what));
    ShowLine("`A12:" + FillIrcFormat("-> [%s] %s", {what, target}));
    line.clear();
  } else if (command == "ME") {
    if (channel.empty()) {
      ShowError(677, ShortString());
    } else {
      // The literal is split after \x01 on purpose: a hex escape takes in all hex digits that
      // follow, and the "AC" of ACTION would become part of it.
      c.PrivMsg(channel, "\x01" "ACTION " + args + "\x01");
      ShowLine(FillIrcFormat(c.ChannelPrefix.str(), {channel.str()}) + st.IrcInfoColour.str() +
               FillIrcFormat("* %s %s", {TrimBlanks(c.IrcNick).str(), args}) + st.IrcResetColour.str());
    }
    line.clear();
  } else if (command == "DNS") {
    const std::string host = FirstWordOf(args);
    ShowLine(st.IrcInfoColour.str() + FillIrcFormat("*** Looking up %s", {host}));
    // The lookup may take a while, so the notice is sent to the caller first.
    FlushOutBlock();
    ShortString result;
    if (!host.empty() && c.ResolveHost(ShortString(host), result))
      ShowLine(st.IrcInfoColour.str() + FillIrcFormat("*** Resolved %s to %s", {host, result.str()}));
    else
      ShowLine(st.IrcInfoColour.str() + FillIrcFormat("*** Unable to resolve %s.", {host}));
    line.clear();
  } else if (command == "PART" || command == "P") {
    if (channel.empty()) {
      ShowError(677, ShortString());
    } else {
      const std::string name = FirstWordOf(args);
      c.PartChannel(name.empty() ? channel : ShortString(name));
      NextChannel();
    }
    line.clear();
  } else if (command == "NICK") {
    c.IrcNick = FirstEightChars(ShortString(FirstWordOf(args)));
    // The line is rewritten instead of cleared, so the send at the end passes the shortened nick
    // to the server.
    line = "NICK :" + c.IrcNick.str();
  } else if (command == "HELP") {
    // When there is no help file to show, the line stays and HELP goes to the server.
    if (DisplayFile("IRCHELP") == kDisplayShown) line.clear();
  } else if (command == "QUIT") {
    c.Quit(ShortString(args.empty() ? std::string("Leaving") : args));
    c.SleepMs(100);
    st.IrcQuitRequested = true;
    line.clear();
  }
  // A second slash is dropped: "//names" arrives here as "/names" and is sent as "names".
  if (!line.empty() && line[0] == '/') line.erase(0, 1);
  if (line.empty()) return;
  // A raw JOIN is held to the channel list as /JOIN is.
  if (Upper(FirstWordOf(line)) == "JOIN" && !ChannelAllowed(line)) {
    ShowError(680, ShortString());
    line.clear();
    return;
  }
  c.SendStrLn(line);
}

// Serves both as the exit hook and as the normal end. It puts the earlier hook back without
// calling it, and then forgets it, so it must run once for each RunIrcClient. References to the
// client are invalid afterwards.
void ExitIrcClient() {
  IrcChatState& st = IrcChat();
  if (st.client) st.client->Disconnect();
  st.client.reset();
  ClientExitHook = st.previousHook;
  st.previousHook = nullptr;
  ColorCodesOn = st.savedColorCodesOn;
  StopKeys = st.savedStopKeys;
}

void RunIrcClient(const ShortString& options) {
  IrcChatState& st = IrcChat();
  // The old hook and settings are saved before they are replaced, since ExitIrcClient restores
  // from these fields.
  st.previousHook = ClientExitHook;
  ClientExitHook = ExitIrcClient;
  st.savedColorCodesOn = ColorCodesOn;
  st.client.reset();
  st.IrcQuitRequested = false;
  ShortString opts = options;
  const ShortString upper = UpCaseStr(opts);
  // The server is replaced only when the option is given, so one already set stands. The join
  // channel and the list file are set anew on each run.
  if (upper.Pos(ShortString("/SERVER=")) > 0) st.IrcServer = GetOptionValue("/SERVER=", opts, true);
  st.IrcJoinChannel = GetOptionValue("/CHANNEL=", opts, true);
  if (st.IrcJoinChannel.empty()) st.IrcJoinChannel = GetOptionValue("/JOIN=", opts, true);
  st.IrcChanListFile = GetOptionValue("/CHANLIST=", opts, true);
  if (upper.Pos(ShortString("/REALNAME=")) > 0)
    st.IrcRealNameTemplate = UnderscoresToBlanks(GetOptionValue("/REALNAME=", opts, true));
  st.savedStopKeys = StopKeys;
  StopKeys = CharSet();
  NewLine();
  NewLine();
  st.client = std::make_unique<tIRCclient>();
  st.CurrentChannel = -1;
  // Needs the client made above, as it writes the nick, real name and password into it.
  SetDefaultIdentity();
  tIRCclient& c = *st.client;
  c.ChannelPrefix = Prompt(678);
  c.ChannelMsgFormat = Prompt(679);
  if (st.IrcServer.empty()) AskIrcServer();
  // Positions count from 1: in "host:6667" the colon is at 5, so the port is read from 6 on and
  // the name is the first 4 characters. Without a colon the port already set stands.
  if (int colon = st.IrcServer.Pos(':'); colon > 0) {
    st.IrcPort = static_cast<uint16_t>(StrToNum(st.IrcServer.Copy(colon + 1, 255)));
    st.IrcServer = st.IrcServer.Copy(1, colon - 1);
  }
  if (st.IrcServer.empty()) {
    ExitIrcClient();
    return;
  }
  SysFill(Prompt(674), {st.IrcServer});
  NewLine();
  Refresh();
  if (!IrcConnect(st.IrcPort, st.IrcServer)) {
    ShowError(673, st.IrcServer);
    InputObj->PressEnter(false, true);
    ExitIrcClient();
    return;
  }
  c.IrcUserName = BlanksToUnderscores(Exitinfo ? Exitinfo->UserInfo.Handle.get() : ShortString());
  bool loggedOn = c.Logon();
  // 433 is the IRC reply for a nickname already in use; only then is another one asked for. An
  // empty answer gives up and ends as a failed logon.
  while (!loggedOn && c.LastNumeric == 433 && !SessionEnded) {
    AskIrcNick();
    if (c.IrcNick.empty()) break;
    loggedOn = c.Logon();
  }
  if (!loggedOn) {
    ShowError(675, st.IrcServer);
    InputObj->PressEnter(false, true);
    ExitIrcClient();
    return;
  }
  FlushOutBlock();
  st.JoinAttempts = 0;
  st.AutoJoinAtMs = NowMs() + kAutoJoinWaitMs;
  // Resets go to the colour in which the message format ends, so text after a colour code looks
  // like the rest of the message. An attribute of 7 gives "`A7:".
  st.IrcResetColour = "`A" + NumToStr(GetFinalAttr(c.ChannelMsgFormat)) + ":";
  // Set only after the logon, so the failure returns above have no status to put back.
  UpdateUseron(ShortString(), kUseronIrc);
  for (;;) {
    // Polls at least once between two input lines, so server output moves on even when keys are
    // waiting. The key that ends the loop is left for IrcInputLine.
    do {
      PollServer();
    } while (c.ConnectionAlive() && !InputObj->KeyPressed() && CheckSession());
    if (!c.ConnectionAlive()) {
      Sys(st.IrcErrorColour + "`X1:`E:");
      SysFill(Prompt(681), {st.IrcServer});
      NewLine();
      InputObj->PressEnter(false, true);
      break;
    }
    if (SessionEnded) break;
    Refresh();
    std::string line;
    IrcInputLine(line, 250, 78);
    line = TrimmedCopy(line);
    Sys(st.IrcResetColour + "`X1:`E:");
    const std::string first = Upper(FirstWordOf(line));
    if (!line.empty() && line[0] == '/') {
      std::string rest = line.substr(1);
      SlashCommand(rest);
    } else if (!line.empty()) {
      const ShortString channel = CurrentChannelName();
      if (channel.empty()) {
        ShowError(677, ShortString());
      } else {
        // An IRC server does not send a message back to its sender, so the caller's own line is
        // shown here.
        ShowLine(FillIrcFormat(c.ChannelPrefix.str() + c.ChannelMsgFormat.str() + "%s",
                               {channel.str(), TrimBlanks(c.IrcNick).str(), line}));
        c.PrivMsg(channel, line);
      }
    }
    Refresh();
    if (first == "/QUIT" || !CheckSession() || st.IrcQuitRequested) break;
  }
  UpdateUseron(ShortString(), kUseronNormal);
  ExitIrcClient();
}

}  // namespace korvix
