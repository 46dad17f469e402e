// A user record for the tests that need a caller of their own making: every
// field zero but what a caller who has called before has, which a test then
// changes where it matters to it.
#pragma once

#include <string>

#include "foundation/recfields.h"
#include "foundation/userfile.h"

namespace korvix::test {

// Anna Berg ("Ladybird", of Uppsala) unless named otherwise: security 20, a
// screen of 24 lines, 7 calls, the last on 12-20-26 at 18:30, both phone
// numbers and a birth date.  No password, no flags, no attribute bits, date
// format 0.
inline UsersRecord SampleUser(const std::string& name = "Anna Berg") {
  UsersRecord u;
  ZeroRecord(u);
  u.Name = name.c_str();
  u.Handle = "Ladybird";
  u.Location = "Uppsala";
  u.HomePhone = "018-123456";
  u.DataPhone = "018-654321";
  u.Security = 20;
  u.ScreenLength = 24;
  u.NoCalls = 7;
  u.LastDate = "12-20-26";
  u.LastTime = "18:30";
  u.BirthDate = "06-15-90";
  return u;
}

}  // namespace korvix::test
