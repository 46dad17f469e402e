// Enters a directory for the length of a test, and goes back to the one
// that was current before (at the latest when the object goes).
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace korvix::test {

class CurrentDir {
 public:
  CurrentDir() = default;
  ~CurrentDir() { Leave(); }
  CurrentDir(const CurrentDir&) = delete;
  CurrentDir& operator=(const CurrentDir&) = delete;

  // Remembers the current directory and enters dir; false when either fails.
  bool Enter(const std::string& dir) {
    std::error_code ec;
    std::filesystem::path old = std::filesystem::current_path(ec);
    if (ec) return false;
    std::filesystem::current_path(dir, ec);
    if (ec) return false;
    if (!entered_) old_ = old;
    entered_ = true;
    return true;
  }

  // Goes back to the directory Enter found; true when nothing was entered.
  bool Leave() {
    if (!entered_) return true;
    entered_ = false;
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    return !ec;
  }

 private:
  std::filesystem::path old_;
  bool entered_ = false;
};

}  // namespace korvix::test
