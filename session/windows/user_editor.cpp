/*
 * Edits a user record through tables that pair a field on screen with its place in the record.
 * FillFrom builds a form's fields from a UserEditCopy and TakeInto writes them back in the same
 * row order. The editor and its sub-windows share one copy: the editor puts its fields there
 * before a sub-window opens and refills them after. On closing, the copy is compared with the
 * state saved at the start and the sysop may keep or drop the changes. For a caller on line the
 * session's globals are then set from the result.
 */
#include "session/windows/user_editor.h"

#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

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
  // An untouched field is not written at all. Writing it back could change bytes of the record
  // without changing the text, and TUseredit::FormClose compares bytes.
  if (f.Edited()) field = f.Text.substr(0, N);
}

// A date from its field: "-" at the third and sixth characters, at most
// eight characters.
template <size_t N>
void TakeDate(PStr<N>& field, const FormField& f) {
  if (!f.Edited()) return;
  ShortString d = f.Text.substr(0, 8);
  // The dashes replace the characters at these places and are not inserted: "12/31/99" becomes
  // "12-31-99". The size tests keep a short entry from being indexed past its end.
  if (d.size() >= 3) d[2] = '-';
  if (d.size() >= 6) d[5] = '-';
  field = d;
}

// A number field of the record: a plain byte or a little-endian field.
template <typename Field>
int64_t ValueOf(const Field& field) {
  // The test is made at compile time, because a plain byte has no get() and the other branch would
  // not compile for it.
  if constexpr (std::is_arithmetic_v<Field>) return field;
  else return field.get();
}

template <typename Field>
void TakeNumber(Field& field, const FormField& f) {
  // The cast does no range check of its own; the limits are the min and max that the row gave to
  // the form field.
  if (!f.Edited()) return;
  if constexpr (std::is_arithmetic_v<Field>) field = static_cast<Field>(f.Number());
  else field = static_cast<decltype(field.get())>(f.Number());
}

// Sets or clears one bit and keeps the other seven, so several check boxes can share a byte. Bit 3
// of 0x05 checked gives 0x0D. No test for an edit is needed, since an unchanged box writes the bit
// that was there.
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

FormButton Button(const char* label, uint8_t alt, std::function<void()> click) {
  return FormButton{label, alt, std::move(click)};
}

// The OK and Cancel of the small windows: Enter and Esc, or Alt-O and Alt-C.
void OkCancel(FieldForm& form, std::function<void()> ok, std::function<void()> cancel) {
  // The buttons take copies of both handlers first; only then may the handlers be moved into the
  // key entries.
  form.Buttons = {Button("Enter/Alt-O  OK", 'O', ok), Button("Esc/Alt-C  Cancel", 'C', cancel)};
  form.OnEnter = std::move(ok);
  form.OnEscape = std::move(cancel);
}

// ---- The fields of the windows ----

// One field of a window on the copy: how the window fills it and how what
// the sysop left in it goes back.  A window is a list of these in the order
// the fields are shown.
struct RecordField {
  std::function<FormField(const UserEditCopy&)> fill;
  std::function<void(UserEditCopy&, const FormField&)> take;
};
using FieldTable = std::vector<RecordField>;

// The rows by kind; `at` is the record's field (a member, or a generic
// lambda that gives it), for the filling and the taking alike.
template <typename At>
RecordField TextRow(const char* label, size_t maxLen, At at) {
  // std::invoke takes a member pointer and a lambda alike. The label is captured as a bare
  // pointer, so it must be a literal or other text that outlives the table.
  return {[=](const UserEditCopy& c) { return Text(label, std::invoke(at, c.Edited).get(), maxLen); },
          [=](UserEditCopy& c, const FormField& f) { TakeText(std::invoke(at, c.Edited), f); }};
}

template <typename At>
RecordField DateRow(const char* label, At at) {
  return {[=](const UserEditCopy& c) { return Text(label, std::invoke(at, c.Edited).get(), 8); },
          [=](UserEditCopy& c, const FormField& f) { TakeDate(std::invoke(at, c.Edited), f); }};
}

template <typename At>
RecordField NumberRow(const char* label, int64_t min, int64_t max, At at, const char* hint = "") {
  return {[=](const UserEditCopy& c) {
            FormField f = Number(label, ValueOf(std::invoke(at, c.Edited)), min, max);
            f.Hint = hint;
            return f;
          },
          [=](UserEditCopy& c, const FormField& f) { TakeNumber(std::invoke(at, c.Edited), f); }};
}

// A check box for one bit of a byte of the record.
struct BitName {
  const char* label;
  const char* hint;
};

template <typename At>
RecordField BitRow(BitName name, int bit, At at) {
  return {[=](const UserEditCopy& c) {
            // The shift brings the wanted bit down to place 0: for 0x0D and bit 3 the result is 1,
            // for bit 1 it is 0.
            return FormField::CheckField(name.label, (std::invoke(at, c.Edited) >> bit) & 1, name.hint);
          },
          [=](UserEditCopy& c, const FormField& f) { TakeBit(std::invoke(at, c.Edited), bit, f); }};
}

void FillFrom(FieldForm& form, const FieldTable& table, const UserEditCopy& copy) {
  // The old fields go, with anything typed in them. Whatever should survive must have been taken
  // into the copy before.
  form.Fields.clear();
  for (const RecordField& row : table) form.Fields.push_back(row.fill(copy));
}

void TakeInto(UserEditCopy& copy, const FieldTable& table, FieldForm& form) {
  // Row i belongs to field i. The form must have been filled from this same table, with no fields
  // added in front or reordered since.
  for (size_t i = 0; i < table.size(); ++i) table[i].take(copy, form[i]);
}

// An address line of the record, for a row.
auto AddressLine(size_t i) {
  // The parameter is generic because filling passes a const record and taking a writable one. The
  // returned reference is const or not to match, and so one lambda serves both.
  return [i](auto& u) -> auto& { return u.Address[i]; };
}

constexpr int64_t kMin32 = INT32_MIN, kMax32 = INT32_MAX;

const FieldTable& EditorFields() {
  // Built once, at the first call, and shared from then on.
  static const FieldTable table = [] {
    FieldTable t = {
        TextRow("Name", 35, &UsersRecord::Name),
        TextRow("Handle", 35, &UsersRecord::Handle),
        TextRow("Location", 25, &UsersRecord::Location),
        TextRow("Home#", 15, &UsersRecord::HomePhone),
        TextRow("Data#", 15, &UsersRecord::DataPhone),
        {[](const UserEditCopy& c) {
           // A value above 2 has no entry in the list and is shown as no choice (-1). Taking then
           // skips it, so a record with 7 here keeps its 7 until the sysop picks an entry.
           const uint8_t sex = c.Edited.Sex;
           return FormField::ChoiceField("Sex", {"Unknown", "Male", "Female"}, sex <= 2 ? sex : -1);
         },
         [](UserEditCopy& c, const FormField& f) {
           if (f.Choice >= 0) c.Edited.Sex = static_cast<uint8_t>(f.Choice);
         }},
        TextRow("Address", 50, AddressLine(0)),
        TextRow("", 50, AddressLine(1)),
        TextRow("", 50, AddressLine(2)),
        TextRow("Forward", 35, &UsersRecord::ForwardTo),
        TextRow("Organization", 50, &UsersRecord::Organization),
        TextRow("Comment", 80, &UsersRecord::Comment),
        DateRow("Birthdate", &UsersRecord::BirthDate),
        NumberRow("Security", 0, 65535, &UsersRecord::Security, "0 locks the user out"),
        NumberRow("Credit", kMin32, kMax32, &UsersRecord::Credit),
        NumberRow("Pending", kMin32, kMax32, &UsersRecord::Pending, "The value of NetMail not sent yet"),
        NumberRow("Group", 0, 65535, &UsersRecord::Group),
    };
    // Static, so the row lambdas can use the names without capturing them, long after this builder
    // has returned.
    static const char* const kFlagSets[4] = {"A flags", "B flags", "C flags", "D flags"};
    for (size_t i = 0; i < 4; ++i) {
      // The set number is captured by value; a reference to the loop variable would dangle when
      // the row is used later.
      t.push_back({[i](const UserEditCopy& c) { return FormField::FlagsField(kFlagSets[i], c.Edited.Flags.b[i]); },
                   [i](UserEditCopy& c, const FormField& f) { c.Edited.Flags.b[i] = f.Bits; }});
    }
    return t;
  }();
  return table;
}

const FieldTable& UsageFields() {
  static const FieldTable table = {
      NumberRow("Downloads", kMin32, kMax32, &UsersRecord::Downloads),
      NumberRow("Uploads", kMin32, kMax32, &UsersRecord::Uploads),
      NumberRow("DownloadK", kMin32, kMax32, &UsersRecord::DownloadsK),
      NumberRow("UploadK", kMin32, kMax32, &UsersRecord::UploadsK),
      NumberRow("Messages posted", 0, 65535, &UsersRecord::MsgsPosted),
      NumberRow("Nr of calls", kMin32, kMax32, &UsersRecord::NoCalls),
      NumberRow("Last file area", 0, 65535, &UsersRecord::FileArea),
      NumberRow("Last file group", 0, 65535, &UsersRecord::FileGroup),
      NumberRow("Last msg area", 0, 65535, &UsersRecord::MsgArea),
      NumberRow("Last msg group", 0, 65535, &UsersRecord::MsgGroup),
  };
  return table;
}

// The place in this array is the bit number in Attribute, as PreferenceFields passes the loop
// index for both. Moving an entry would make its box switch another bit.
const BitName kAttrBits[8] = {
    {"Deleted", "The record is deleted: the user cannot log on"},
    {"Clear screen", "The screen is cleared before menus and files"},
    {"Page pausing", "Output pauses at the end of each screen"},
    {"ANSI graphics", "The user's terminal shows ANSI colours and cursor moves"},
    {"No-kill", "The user is kept when old records are packed"},
    {"Xfer priority", "Ignore fileratio and download hour restrictions?"},
    {"Full screen editor", "The user writes messages in the full-screen editor"},
    {"Quiet mode", "When set, the user doesn't want to receive any online messages"}};
// Ordered in the same way by the bits of Attribute2.
const BitName kAttr2Bits[8] = {
    {"Hot-keys", "Menu keys act at once, without Enter"},
    {"AVATAR graphics", "The user's terminal understands AVATAR codes"},
    {"Full screen viewer", "Files are shown in the full-screen viewer"},
    {"Hidden", "The user is left out of the lists of callers and who is on line"},
    {"Page priority", "The user may page the sysop outside paging hours"},
    {"No new echomail", "New echomail is not scanned at logon"},
    {"Guest", "A guest account: changes made during a call are put back at its end"},
    {"Post bill", "Postings are billed to the user's credit"}};

const FieldTable& PreferenceFields() {
  static const FieldTable table = [] {
    FieldTable t = {
        {[](const UserEditCopy& c) {
           // A zero byte means an empty field, and an empty field goes back as zero. Any other
           // byte is shown as its character.
           const uint8_t p = c.Edited.DefaultProtocol;
           FormField f = Text("Protocol", p ? ShortString(1, static_cast<char>(p)) : ShortString(), 1);
           f.UpperCase = true;
           return f;
         },
         [](UserEditCopy& c, const FormField& f) {
           if (f.Edited()) c.Edited.DefaultProtocol = f.Text.empty() ? 0 : f.Text[0];
         }},
        NumberRow("Screen length", 10, 66, &UsersRecord::ScreenLength),
        NumberRow("Language", 0, 250, &UsersRecord::UserLanguage),
        // Formats 5 to 8 have no entry in the list: none is shown chosen,
        // and no entry chosen keeps the format the record has.
        {[](const UserEditCopy& c) {
           // The record counts formats from 1 and the list from 0: format 2 is shown as entry 1,
           // "MM-DD-YY", and goes back as 1 + 1.
           const uint8_t d = c.Edited.DateFormat;
           return FormField::ChoiceField("Dateformat", {"DD-MM-YY", "MM-DD-YY", "YY-MM-DD", "DD-Mmm-YY"},
                                         d >= 1 && d <= 4 ? d - 1 : -1);
         },
         [](UserEditCopy& c, const FormField& f) {
           if (f.Choice >= 0) c.Edited.DateFormat = static_cast<uint8_t>(f.Choice + 1);
         }},
    };
    for (int i = 0; i < 8; ++i) t.push_back(BitRow(kAttrBits[i], i, &UsersRecord::Attribute));
    for (int i = 0; i < 8; ++i) t.push_back(BitRow(kAttr2Bits[i], i, &UsersRecord::Attribute2));
    // This window shows a single bit of Attribute3; the other bits of that byte pass through
    // unchanged.
    t.push_back(BitRow({"Selected mail only", "Only mail of the areas the user selected is scanned"},
                       kUserAttr3SelectedMail, &UsersRecord::Attribute3));
    return t;
  }();
  return table;
}

const FieldTable& SystemFields() {
  static const FieldTable table = {
      TextRow("Last time", 5, &UsersRecord::LastTime),
      DateRow("Last date", &UsersRecord::LastDate),
      DateRow("First logon date", &UsersRecord::FirstDate),
      DateRow("Sub date", &UsersRecord::SubDate),
      // For the caller on line the minutes left, else the minutes used today.
      {[](const UserEditCopy& c) {
         // Filling and taking both look at OnLine, so it must be set before the window opens and
         // stay as it is until the fields are taken. Otherwise minutes left could be stored as
         // minutes used.
         return c.OnLine ? Number("Time left", c.MinutesLeft, 0, 32000)
                         : Number("Time used", c.Edited.Elapsed.get(), INT16_MIN, INT16_MAX);
       },
       [](UserEditCopy& c, const FormField& f) {
         if (!f.Edited()) return;
         // MinutesLeft lies outside the record, which is why the editor saves and compares it
         // separately.
         if (c.OnLine)
           c.MinutesLeft = static_cast<uint16_t>(f.Number());
         else
           c.Edited.Elapsed = static_cast<int16_t>(f.Number());
       }},
      NumberRow("Last pwd change", 0, 255, &UsersRecord::LastPwdChange),
      NumberRow("Last DOB check", 0, 255, &UsersRecord::LastDobCheck),
      NumberRow("High msg read", kMin32, kMax32, &UsersRecord::HighMsgRead),
      NumberRow("TodayK", kMin32, kMax32, &UsersRecord::TodayK),
  };
  return table;
}

}  // namespace

// ---- The sub-windows with OK and Cancel ----

void OkCancelSubWindow::AddButtons() {
  OkCancel(Form, [this] { Button1Click(); }, [this] { Button2Click(); });
  // Starts as true, so a sub-window is cancelled only by its Cancel handler or by Show finding
  // that the form was never closed.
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

// FormClose runs after the form has ended and reads the fields still held in Form; it must look at
// Ok before it writes. A sub-window's changes reach the record copy there, not in the button
// handlers.
void OkCancelSubWindow::Show() {
  FormActivate();
  Form.ShowModal();
  if (!Form.Done()) Ok = false;  // not shown (headless): nothing is kept
  FormClose();
}

// ---- Usage information ----

void TUsage::FormActivate() {
  // A fresh form drops the fields, handlers and closed state of an earlier showing. The buttons
  // come last, since their handlers belong to this new form.
  Form = FieldForm{};
  Form.Caption = "Usage information";
  FillFrom(Form, UsageFields(), copy_);
  AddButtons();
}

void TUsage::FormClose() {
  if (Ok) TakeInto(copy_, UsageFields(), Form);
}

// ---- Preferences ----

void TPreferences::FormActivate() {
  Form = FieldForm{};
  Form.Caption = "Preferences";
  FillFrom(Form, PreferenceFields(), copy_);
  AddButtons();
}

void TPreferences::FormClose() {
  // The same table as in FormActivate, as the rows are matched by position.
  if (Ok) TakeInto(copy_, PreferenceFields(), Form);
}

// ---- System settings ----

void TSystemSetForm::FormActivate() {
  Form = FieldForm{};
  Form.Caption = "System Settings";
  FillFields();
  OkCancel(Form, [this] { Button1Click(); }, [this] { Button2Click(); });
}

// Used for opening and for cancelling: in both cases the fields come to show what the copy holds.
void TSystemSetForm::FillFields() { FillFrom(Form, SystemFields(), copy_); }

void TSystemSetForm::Button1Click() { Form.Close(); }

void TSystemSetForm::Button2Click() {
  // Cancelling works by refilling, because FormClose takes the fields whatever button was used.
  // After this they are unedited again, and the take functions leave the copy alone.
  FillFields();
  Form.Close();
}

void TSystemSetForm::FormClose() { TakeInto(copy_, SystemFields(), Form); }

// There is no Ok flag here. If the form returns without being shown, its fields are still as they
// were filled, so taking them changes nothing.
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
  // Puts the sysop on the field for the new password; field 0 is only for reading. Button1Click
  // relies on the same order when it reads Form[1].
  Form.Current = 1;
  OkCancel(Form, [this] { Button1Click(); }, [this] { Button2Click(); });
}

void TPassword::Button1Click() {
  const ShortString typed = TrimBlanks(Form[1].Text);
  if (!typed.empty()) {
    // The record gets a key computed from the password, and the text form is emptied so that an
    // old one does not stay beside the new key. Both go into the editor's copy, so answering No
    // when the editor closes still undoes them.
    copy_.Edited.PasswordCrc = static_cast<int32_t>(UserNameKey(typed));
    copy_.Edited.PasswordText = "";
  }
  Form.Close();
}

void TPassword::Button2Click() { Form.Close(); }

// Needs no step after the form: OK has already written to the copy, and Esc writes nothing.
void TPassword::Show() {
  FormActivate();
  Form.ShowModal();
}

// ---- The user editor ----

void TUseredit::FillFields() { FillFrom(Form, EditorFields(), Copy); }

void TUseredit::BuildForm() {
  Form = FieldForm{};
  Form.Caption = "Editing user";
  Form.Buttons = {Button("Alt-P Password", 'P', [this] { Button1Click(); }),
                  Button("Alt-U Usage info", 'U', [this] { Button6Click(); }),
                  Button("Alt-R Preferences", 'R', [this] { Button7Click(); }),
                  Button("Alt-Y System", 'Y', [this] { Button3Click(); }),
                  Button("Esc Close", 0, [this] { Button4Click(); })};
  // Esc goes through Button4Click and not straight to Form.Close, or the question about changes
  // would be passed over.
  Form.OnEscape = [this] { Button4Click(); };
}

void TUseredit::TakeFields() { TakeInto(Copy, EditorFields(), Form); }

// Copy must be filled by the caller before this. The saved state is taken before any field or
// sub-window can alter the copy, as it is both the measure for changes and what No restores.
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
  // Without this step the refill below would wipe out what was typed in the editor but not yet
  // taken. The sub-window also reads the copy, not this form.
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
  // FormClose decides whether the window may go: after Cancel it returns false and the editor's
  // loop runs on.
  if (FormClose()) Form.Close();
}

bool TUseredit::FormClose() {
  TakeFields();
  // Compares the bytes of the whole record, sub-window changes included. A number changed from 10
  // to 20 and back to 10 leaves equal bytes, so nothing is asked.
  const bool changed = std::memcmp(&Copy.Edited, &Saved, sizeof Saved) != 0 || Copy.MinutesLeft != SavedMinutes;
  if (changed) {
    switch (AskYesNoCancelWindow("Editing user", "Save made changes?")) {
      case 'C':
        // The changes stay in the copy and are shown again. Saved is not touched, so the next
        // attempt to close asks once more.
        FillFields();
        return false;
      case 'N':
        // Also the way taken when no sysop can answer, since the question then returns 'N'.
        Copy.Edited = Saved;
        Copy.MinutesLeft = SavedMinutes;
        break;
      default: break;
    }
  }
  // Runs after the question, so the globals follow the record that is really kept: the edited one
  // after Yes, the saved one after No.
  if (Copy.OnLine) {
    // The session follows the caller's record at once.
    const UsersRecord& u = Copy.Edited;
    // Must be read before GuestUser is overwritten below. Only the step from no guest to guest
    // replaces the guest record; a caller who was a guest already keeps the one stored for him.
    const bool wasGuest = GuestUser;
    AnsiOn = (u.Attribute >> kUserAttrAnsi) & 1;
    AvatarOn = (u.Attribute2 >> kUserAttr2Avatar) & 1;
    GuestUser = (u.Attribute2 >> kUserAttr2Guest) & 1;
    // A caller made a guest now gets his record back at the end of the
    // call as it stands here, not an empty one.
    if (GuestUser && !wasGuest && SaveGuestRecord) *SaveGuestRecord = u;
    // Has to come after AnsiOn is set from the record, as RIP needs ANSI on even when the user's
    // own switch is off.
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
  // Set before Show, because it chooses the time field of the system window and makes FormClose
  // update the session.
  editor.Copy.OnLine = true;
  editor.Copy.MinutesLeft = minutes;
  editor.Show();
  // Written back without a test: after No the copy equals what came in, so the caller's record and
  // minutes do not change.
  user = editor.Copy.Edited;
  minutes = editor.Copy.MinutesLeft;
}

// ---- Security level ----

void TUserLevel::Button1Click() {
  // Level changes only here. Show sets it to the current level first, so leaving with Esc returns
  // that level.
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

// The main window reaches the editor and the security question through these two entries, so this
// must run before they are used.
void InstallUserEditorParts() {
  MainWindowHooks.EditUser = EditCallerRecord;
  MainWindowHooks.AskSecurityLevel = AskSecurityLevel;
}

}  // namespace korvix
