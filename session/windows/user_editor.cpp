#include "session/windows/user_editor.h"

#include <cstring>

#include "foundation/dates.h"
#include "foundation/exitinfo.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "session/windows/main_window.h"

namespace korvix {

namespace {

// ---- Between fields and record ----

template <size_t N>
void TakeText(PStr<N>& field, const FormField& f) {
  if (f.Edited()) field = f.Text.substr(0, N);
}

// A date from its field: "-" at the third and sixth characters, at most
// eight characters.
template <size_t N>
void TakeDate(PStr<N>& field, const FormField& f) {
  if (!f.Edited()) return;
  ShortString d = f.Text.substr(0, 8);
  if (d.size() >= 3) d[2] = '-';
  if (d.size() >= 6) d[5] = '-';
  field = d;
}

template <typename Field>
void TakeNumber(Field& field, const FormField& f) {
  if (f.Edited()) field = static_cast<decltype(field.get())>(f.Number());
}

void TakeByte(uint8_t& field, const FormField& f) {
  if (f.Edited()) field = static_cast<uint8_t>(f.Number());
}

void TakeBit(uint8_t& byte, int bit, const FormField& f) {
  if (f.Checked)
    byte = static_cast<uint8_t>(byte | (1u << bit));
  else
    byte = static_cast<uint8_t>(byte & ~(1u << bit));
}

FormField Text(const char* label, const ShortString& value, size_t maxLen) {
  return FormField::TextField(label, value, maxLen);
}
FormField Number(const char* label, int64_t value, int64_t min, int64_t max) {
  return FormField::NumberField(label, value, min, max);
}
FormField Check(const char* label, uint8_t byte, int bit, const char* hint = "") {
  return FormField::CheckField(label, (byte >> bit) & 1, hint);
}

FormButton Button(const char* label, uint8_t alt, std::function<void()> click) {
  return FormButton{label, alt, std::move(click)};
}

// The OK and Cancel of the small windows: Enter and Esc, or Alt-O and Alt-C.
void OkCancel(FieldForm& form, std::function<void()> ok, std::function<void()> cancel) {
  form.Buttons = {Button("Enter/Alt-O  OK", 'O', ok), Button("Esc/Alt-C  Cancel", 'C', cancel)};
  form.OnEnter = std::move(ok);
  form.OnEscape = std::move(cancel);
}

// ---- The user editor's fields ----
enum EditorField : size_t {
  kName, kHandle, kLocation, kHomePhone, kDataPhone, kSex, kAddress1, kAddress2, kAddress3, kForward,
  kOrganization, kComment, kBirthDate, kSecurity, kCredit, kPending, kGroup, kFlagsA, kFlagsB, kFlagsC, kFlagsD,
};

enum UsageField : size_t {
  kDownloads, kUploads, kDownloadK, kUploadK, kMsgsPosted, kCalls, kFileArea, kFileGroup, kMsgArea, kMsgGroup,
};

enum PrefField : size_t {
  kProtocol, kScreenLength, kLanguage, kDateFormat,
  kAttrFirst,                // the 8 bits of Attribute
  kAttr2First = kAttrFirst + 8,  // the 8 bits of Attribute2
  kSelectedMail = kAttr2First + 8,
};

enum SystemField : size_t {
  kLastTime, kLastDate, kFirstDate, kSubDate, kTime, kPwdChange, kDobCheck, kHighMsg, kTodayK,
};

const char* const kAttrLabels[8] = {"Deleted",     "Clear screen", "Page pausing",       "ANSI graphics",
                                    "No-kill",     "Xfer priority", "Full screen editor", "Quiet mode"};
const char* const kAttrHints[8] = {
    "The record is deleted: the user cannot log on",
    "The screen is cleared before menus and files",
    "Output pauses at the end of each screen",
    "The user's terminal shows ANSI colours and cursor moves",
    "The user is kept when old records are packed",
    "Ignore fileratio and download hour restrictions?",
    "The user writes messages in the full-screen editor",
    "When set, the user doesn't want to receive any online messages"};
const char* const kAttr2Labels[8] = {"Hot-keys", "AVATAR graphics", "Full screen viewer", "Hidden",
                                     "Page priority", "No new echomail", "Guest", "Post bill"};
const char* const kAttr2Hints[8] = {
    "Menu keys act at once, without Enter",
    "The user's terminal understands AVATAR codes",
    "Files are shown in the full-screen viewer",
    "The user is left out of the lists of callers and who is on line",
    "The user may page the sysop outside paging hours",
    "New echomail is not scanned at logon",
    "A guest account: changes made during a call are put back at its end",
    "Postings are billed to the user's credit"};

}  // namespace

// ---- The sub-windows with OK and Cancel ----

void OkCancelSubWindow::AddButtons() {
  OkCancel(Form, [this] { Button1Click(); }, [this] { Button2Click(); });
  Ok = true;
}

void OkCancelSubWindow::Button1Click() {
  Ok = true;
  Form.Close();
}

void OkCancelSubWindow::Button2Click() {
  Ok = false;
  Form.Close();
}

void OkCancelSubWindow::Show() {
  FormActivate();
  Form.ShowModal();
  if (!Form.Done()) Ok = false;  // not shown (headless): nothing is kept
  FormClose();
}

// ---- Usage information ----

void TUsage::FormActivate() {
  const UsersRecord& u = copy_.Edited;
  Form = FieldForm{};
  Form.Caption = "Usage information";
  Form.Fields = {
      Number("Downloads", u.Downloads.get(), INT32_MIN, INT32_MAX),
      Number("Uploads", u.Uploads.get(), INT32_MIN, INT32_MAX),
      Number("DownloadK", u.DownloadsK.get(), INT32_MIN, INT32_MAX),
      Number("UploadK", u.UploadsK.get(), INT32_MIN, INT32_MAX),
      Number("Messages posted", u.MsgsPosted.get(), 0, 65535),
      Number("Nr of calls", u.NoCalls.get(), INT32_MIN, INT32_MAX),
      Number("Last file area", u.FileArea.get(), 0, 65535),
      Number("Last file group", u.FileGroup.get(), 0, 65535),
      Number("Last msg area", u.MsgArea.get(), 0, 65535),
      Number("Last msg group", u.MsgGroup.get(), 0, 65535),
  };
  AddButtons();
}

void TUsage::FormClose() {
  if (!Ok) return;
  UsersRecord& u = copy_.Edited;
  TakeNumber(u.Downloads, Form[kDownloads]);
  TakeNumber(u.Uploads, Form[kUploads]);
  TakeNumber(u.DownloadsK, Form[kDownloadK]);
  TakeNumber(u.UploadsK, Form[kUploadK]);
  TakeNumber(u.MsgsPosted, Form[kMsgsPosted]);
  TakeNumber(u.NoCalls, Form[kCalls]);
  TakeNumber(u.FileArea, Form[kFileArea]);
  TakeNumber(u.FileGroup, Form[kFileGroup]);
  TakeNumber(u.MsgArea, Form[kMsgArea]);
  TakeNumber(u.MsgGroup, Form[kMsgGroup]);
}

// ---- Preferences ----

void TPreferences::FormActivate() {
  const UsersRecord& u = copy_.Edited;
  Form = FieldForm{};
  Form.Caption = "Preferences";
  FormField protocol = Text("Protocol", u.DefaultProtocol ? ShortString(1, u.DefaultProtocol) : ShortString(), 1);
  protocol.UpperCase = true;
  Form.Fields.push_back(protocol);
  Form.Fields.push_back(Number("Screen length", u.ScreenLength.get(), 10, 66));
  Form.Fields.push_back(Number("Language", u.UserLanguage, 0, 250));
  // Formats 5 to 8 have no entry in the list: none is shown chosen.
  Form.Fields.push_back(FormField::ChoiceField("Dateformat", {"DD-MM-YY", "MM-DD-YY", "YY-MM-DD", "DD-Mmm-YY"},
                                              u.DateFormat >= 1 && u.DateFormat <= 4 ? u.DateFormat - 1 : -1));
  for (int i = 0; i < 8; ++i) Form.Fields.push_back(Check(kAttrLabels[i], u.Attribute, i, kAttrHints[i]));
  for (int i = 0; i < 8; ++i) Form.Fields.push_back(Check(kAttr2Labels[i], u.Attribute2, i, kAttr2Hints[i]));
  Form.Fields.push_back(Check("Selected mail only", u.Attribute3, kUserAttr3SelectedMail,
                              "Only mail of the areas the user selected is scanned"));
  AddButtons();
}

void TPreferences::FormClose() {
  if (!Ok) return;
  UsersRecord& u = copy_.Edited;
  const FormField& protocol = Form[kProtocol];
  if (protocol.Edited()) u.DefaultProtocol = protocol.Text.empty() ? 0 : protocol.Text[0];
  TakeNumber(u.ScreenLength, Form[kScreenLength]);
  TakeByte(u.UserLanguage, Form[kLanguage]);
  // No entry chosen keeps the format the record has.
  if (Form[kDateFormat].Choice >= 0) u.DateFormat = static_cast<uint8_t>(Form[kDateFormat].Choice + 1);
  for (int i = 0; i < 8; ++i) TakeBit(u.Attribute, i, Form[kAttrFirst + i]);
  for (int i = 0; i < 8; ++i) TakeBit(u.Attribute2, i, Form[kAttr2First + i]);
  TakeBit(u.Attribute3, kUserAttr3SelectedMail, Form[kSelectedMail]);
}

// ---- System settings ----

void TSystemSetForm::FormActivate() {
  Form = FieldForm{};
  Form.Caption = "System Settings";
  FillFields();
  OkCancel(Form, [this] { Button1Click(); }, [this] { Button2Click(); });
}

void TSystemSetForm::FillFields() {
  const UsersRecord& u = copy_.Edited;
  Form.Fields = {
      Text("Last time", u.LastTime.get(), 5),
      Text("Last date", u.LastDate.get(), 8),
      Text("First logon date", u.FirstDate.get(), 8),
      Text("Sub date", u.SubDate.get(), 8),
      copy_.OnLine ? Number("Time left", copy_.MinutesLeft, 0, 32000)
                   : Number("Time used", u.Elapsed.get(), INT16_MIN, INT16_MAX),
      Number("Last pwd change", u.LastPwdChange, 0, 255),
      Number("Last DOB check", u.LastDobCheck, 0, 255),
      Number("High msg read", u.HighMsgRead.get(), INT32_MIN, INT32_MAX),
      Number("TodayK", u.TodayK.get(), INT32_MIN, INT32_MAX),
  };
}

void TSystemSetForm::Button1Click() { Form.Close(); }

void TSystemSetForm::Button2Click() {
  FillFields();
  Form.Close();
}

void TSystemSetForm::FormClose() {
  UsersRecord& u = copy_.Edited;
  TakeText(u.LastTime, Form[kLastTime]);
  TakeDate(u.LastDate, Form[kLastDate]);
  TakeDate(u.FirstDate, Form[kFirstDate]);
  TakeDate(u.SubDate, Form[kSubDate]);
  if (Form[kTime].Edited()) {
    if (copy_.OnLine)
      copy_.MinutesLeft = static_cast<uint16_t>(Form[kTime].Number());
    else
      u.Elapsed = static_cast<int16_t>(Form[kTime].Number());
  }
  TakeByte(u.LastPwdChange, Form[kPwdChange]);
  TakeByte(u.LastDobCheck, Form[kDobCheck]);
  TakeNumber(u.HighMsgRead, Form[kHighMsg]);
  TakeNumber(u.TodayK, Form[kTodayK]);
}

void TSystemSetForm::Show() {
  FormActivate();
  Form.ShowModal();
  FormClose();
}

// ---- Password ----

void TPassword::FormActivate() {
  Form = FieldForm{};
  Form.Caption = "Password";
  FormField current;
  current.Label = "Current";
  current.Type = FormField::kReadOnly;
  current.Text = "[Not visible]";
  FormField fresh = Text("New", "", 15);
  fresh.Type = FormField::kPassword;
  fresh.UpperCase = true;
  Form.Fields = {current, fresh};
  Form.Current = 1;
  OkCancel(Form, [this] { Button1Click(); }, [this] { Button2Click(); });
}

void TPassword::Button1Click() {
  const ShortString typed = TrimBlanks(Form[1].Text);
  if (!typed.empty()) {
    copy_.Edited.PasswordCrc = static_cast<int32_t>(UserNameKey(typed));
    copy_.Edited.PasswordText = "";
  }
  Form.Close();
}

void TPassword::Button2Click() { Form.Close(); }

void TPassword::Show() {
  FormActivate();
  Form.ShowModal();
}

// ---- The user editor ----

void TUseredit::FillFields() {
  const UsersRecord& u = Copy.Edited;
  Form.Fields = {
      Text("Name", u.Name.get(), 35),
      Text("Handle", u.Handle.get(), 35),
      Text("Location", u.Location.get(), 25),
      Text("Home#", u.HomePhone.get(), 15),
      Text("Data#", u.DataPhone.get(), 15),
      FormField::ChoiceField("Sex", {"Unknown", "Male", "Female"}, u.Sex <= 2 ? u.Sex : -1),
      Text("Address", u.Address[0].get(), 50),
      Text("", u.Address[1].get(), 50),
      Text("", u.Address[2].get(), 50),
      Text("Forward", u.ForwardTo.get(), 35),
      Text("Organization", u.Organization.get(), 50),
      Text("Comment", u.Comment.get(), 80),
      Text("Birthdate", u.BirthDate.get(), 8),
      Number("Security", u.Security.get(), 0, 65535),
      Number("Credit", u.Credit.get(), INT32_MIN, INT32_MAX),
      Number("Pending", u.Pending.get(), INT32_MIN, INT32_MAX),
      Number("Group", u.Group.get(), 0, 65535),
      FormField::FlagsField("A flags", u.Flags.b[0]),
      FormField::FlagsField("B flags", u.Flags.b[1]),
      FormField::FlagsField("C flags", u.Flags.b[2]),
      FormField::FlagsField("D flags", u.Flags.b[3]),
  };
  Form.Fields[kSecurity].Hint = "0 locks the user out";
  Form.Fields[kPending].Hint = "The value of NetMail not sent yet";
}

void TUseredit::BuildForm() {
  Form = FieldForm{};
  Form.Caption = "Editing user";
  Form.Buttons = {Button("Alt-P Password", 'P', [this] { Button1Click(); }),
                  Button("Alt-U Usage info", 'U', [this] { Button6Click(); }),
                  Button("Alt-R Preferences", 'R', [this] { Button7Click(); }),
                  Button("Alt-Y System", 'Y', [this] { Button3Click(); }),
                  Button("Esc Close", 0, [this] { Button4Click(); })};
  Form.OnEscape = [this] { Button4Click(); };
}

void TUseredit::TakeFields() {
  UsersRecord& u = Copy.Edited;
  TakeText(u.Name, Form[kName]);
  TakeText(u.Handle, Form[kHandle]);
  TakeText(u.Location, Form[kLocation]);
  TakeText(u.HomePhone, Form[kHomePhone]);
  TakeText(u.DataPhone, Form[kDataPhone]);
  if (Form[kSex].Choice >= 0) u.Sex = static_cast<uint8_t>(Form[kSex].Choice);
  TakeText(u.Address[0], Form[kAddress1]);
  TakeText(u.Address[1], Form[kAddress2]);
  TakeText(u.Address[2], Form[kAddress3]);
  TakeText(u.ForwardTo, Form[kForward]);
  TakeText(u.Organization, Form[kOrganization]);
  TakeText(u.Comment, Form[kComment]);
  TakeDate(u.BirthDate, Form[kBirthDate]);
  TakeNumber(u.Security, Form[kSecurity]);
  TakeNumber(u.Credit, Form[kCredit]);
  TakeNumber(u.Pending, Form[kPending]);
  TakeNumber(u.Group, Form[kGroup]);
  for (int i = 0; i < 4; ++i) u.Flags.b[i] = Form[kFlagsA + i].Bits;
}

void TUseredit::FormActivate() {
  Saved = Copy.Edited;
  SavedMinutes = Copy.MinutesLeft;
  BuildForm();
  FillFields();
}

// A sub-window sees the fields of this window as they stand, and this one
// the sub-window's changes afterwards.
template <typename Window>
void TUseredit::OpenSubWindow() {
  TakeFields();
  Window w(Copy);
  w.Show();
  FillFields();
}

void TUseredit::Button1Click() { OpenSubWindow<TPassword>(); }
void TUseredit::Button6Click() { OpenSubWindow<TUsage>(); }
void TUseredit::Button7Click() { OpenSubWindow<TPreferences>(); }
void TUseredit::Button3Click() { OpenSubWindow<TSystemSetForm>(); }

void TUseredit::Button4Click() {
  if (FormClose()) Form.Close();
}

bool TUseredit::FormClose() {
  TakeFields();
  const bool changed = std::memcmp(&Copy.Edited, &Saved, sizeof Saved) != 0 || Copy.MinutesLeft != SavedMinutes;
  if (changed) {
    switch (AskYesNoCancelWindow("Editing user", "Save made changes?")) {
      case 'C':
        FillFields();
        return false;
      case 'N':
        Copy.Edited = Saved;
        Copy.MinutesLeft = SavedMinutes;
        break;
      default: break;
    }
  }
  if (Copy.OnLine) {
    // The session follows the caller's record at once.
    const UsersRecord& u = Copy.Edited;
    const bool wasGuest = GuestUser;
    AnsiOn = (u.Attribute >> kUserAttrAnsi) & 1;
    AvatarOn = (u.Attribute2 >> kUserAttr2Avatar) & 1;
    GuestUser = (u.Attribute2 >> kUserAttr2Guest) & 1;
    // A caller made a guest now gets his record back at the end of the
    // call as it stands here, not an empty one.
    if (GuestUser && !wasGuest && SaveGuestRecord) *SaveGuestRecord = u;
    if (RipOn) AnsiOn = true;
    UserAge = static_cast<uint8_t>(AgeFromBirthDate(u.BirthDate.get()));
  }
  return true;
}

void TUseredit::Show() {
  FormActivate();
  Form.ShowModal();
}

void EditCallerRecord(UsersRecord& user, uint16_t& minutes) {
  if (MainWindowHeadless()) return;
  TUseredit editor;
  editor.Copy.Edited = user;
  editor.Copy.OnLine = true;
  editor.Copy.MinutesLeft = minutes;
  editor.Show();
  user = editor.Copy.Edited;
  minutes = editor.Copy.MinutesLeft;
}

// ---- Security level ----

void TUserLevel::Button1Click() {
  Level = static_cast<uint16_t>(Form[0].Number());
  Form.Close();
}

void TUserLevel::Show(uint16_t current) {
  Level = current;
  Form = FieldForm{};
  Form.Caption = "Security";
  Form.Fields = {Number("Enter new security level", current, 0, 65535)};
  Form.Buttons = {Button("Enter  OK", 'O', [this] { Button1Click(); }), Button("Esc  Cancel", 0, nullptr)};
  Form.OnEnter = [this] { Button1Click(); };
  Form.OnEscape = [this] { Form.Close(); };
  Form.ShowModal();
}

uint16_t AskSecurityLevel(uint16_t current) {
  TUserLevel w;
  w.Show(current);
  return w.Level;
}

void InstallUserEditorParts() {
  MainWindowHooks.EditUser = EditCallerRecord;
  MainWindowHooks.AskSecurityLevel = AskSecurityLevel;
}

}  // namespace korvix
