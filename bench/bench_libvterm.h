// libvterm (a terminal emulator library keeping a screen of cells) set up
// as the anchor of the emulator and output benchmarks: 80 by 25, fed the
// bytes as 8-bit text.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>

extern "C" {
#include <vterm.h>
}

namespace korvix::bench {

class LibvtermScreen {
 public:
  LibvtermScreen() : vt_(vterm_new(25, 80)) {
    vterm_set_utf8(vt_, 0);
    screen_ = vterm_obtain_screen(vt_);
  }
  ~LibvtermScreen() { vterm_free(vt_); }
  LibvtermScreen(const LibvtermScreen&) = delete;
  LibvtermScreen& operator=(const LibvtermScreen&) = delete;

  void Reset() { vterm_screen_reset(screen_, 1); }
  void Write(const char* bytes, size_t len) { vterm_input_write(vt_, bytes, len); }
  // Reads the top left cell, so that the work cannot be left out.
  void Touch() {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{0, 0}, &cell);
    benchmark::DoNotOptimize(cell.chars[0]);
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_ = nullptr;
};

}  // namespace korvix::bench
