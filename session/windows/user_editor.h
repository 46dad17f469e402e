// The sysop's windows on a user record: the user editor ("Editing user")
// with its sub-windows for usage, preferences, system settings and the
// password, and the security-level window.  The editor works on a copy of
// the record; for the caller on line the session follows the record once it
// is closed (terminal switches, guest state, age).
//
// Dates are shown and read as month, day and year with "-" between them
// ("MM-DD-YY"); a field the sysop does not change keeps its bytes as they
// were, so closing without a change asks nothing.
#pragma once

#include <cstdint>

#include "foundation/userfile.h"
#include "session/windows/field_form.h"

namespace korvix {

// The sub-windows share this: the record being edited and, for the caller
// on line, the caller's minutes left.
struct UserEditCopy {
  UsersRecord Edited;
  bool OnLine = false;
  uint16_t MinutesLeft = 0;
};

// A sub-window with OK and Cancel whose fields go into the copy only after
// OK.
class OkCancelSubWindow {
 public:
  explicit OkCancelSubWindow(UserEditCopy& copy) : copy_(copy) {}
  virtual ~OkCancelSubWindow() = default;
  // Fills the fields from the copy.
  virtual void FormActivate() = 0;
  void Button1Click();  // OK
  void Button2Click();  // Cancel
  // Writes the fields into the copy unless cancelled.
  virtual void FormClose() = 0;
  void Show();
  FieldForm Form;
  bool Ok = false;

 protected:
  // The buttons and their keys, after the fields.
  void AddButtons();
  UserEditCopy& copy_;
};

class TUsage final : public OkCancelSubWindow {
 public:
  using OkCancelSubWindow::OkCancelSubWindow;
  void FormActivate() override;
  void FormClose() override;
};

class TPreferences final : public OkCancelSubWindow {
 public:
  using OkCancelSubWindow::OkCancelSubWindow;
  void FormActivate() override;
  void FormClose() override;
};

class TSystemSetForm {
 public:
  explicit TSystemSetForm(UserEditCopy& copy) : copy_(copy) {}
  void FormActivate();
  void Button1Click();
  // The fields as the copy has them again, then closed.
  void Button2Click();
  // Always writes the fields into the copy.
  void FormClose();
  void Show();
  FieldForm Form;

 private:
  void FillFields();
  UserEditCopy& copy_;
};

class TPassword {
 public:
  explicit TPassword(UserEditCopy& copy) : copy_(copy) {}
  void FormActivate();
  // A new password (blanks around it dropped) becomes the record's check
  // value; an empty field keeps the password as it was.
  void Button1Click();
  void Button2Click();
  void Show();
  FieldForm Form;

 private:
  UserEditCopy& copy_;
};

class TUseredit {
 public:
  UserEditCopy Copy;
  UsersRecord Saved;  // taken when the window is activated
  uint16_t SavedMinutes = 0;
  FieldForm Form;

  void FormActivate();
  void Button1Click();  // "Password"
  void Button6Click();  // "Usage info"
  void Button7Click();  // "Preferences"
  void Button3Click();  // "System"
  void Button4Click();  // "Close"
  // Takes the fields back; when anything differs from the saved copy the
  // sysop is asked "Save made changes?": Cancel keeps the window open (false),
  // No puts the saved copy back, Yes keeps the changes.
  bool FormClose();
  // Activated, then run until closed.
  void Show();

 private:
  void BuildForm();
  void FillFields();
  void TakeFields();
  template <typename Window>
  void OpenSubWindow();
};

// The editor on the caller's record and minutes (the main window's Edituser
// button).
void EditCallerRecord(UsersRecord& user, uint16_t& minutes);

// "Enter new security level": the number typed (0 to 65535), or Current when
// the window is left with Esc.
class TUserLevel {
 public:
  void Button1Click();  // OK
  void Show(uint16_t current);
  FieldForm Form;
  uint16_t Level = 0;
};
uint16_t AskSecurityLevel(uint16_t current);

// Fills the main window's editor and security entries.
void InstallUserEditorParts();

}  // namespace korvix
