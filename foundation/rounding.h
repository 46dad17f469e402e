// Rounding of the figures a caller or the sysop is shown (percentages,
// transfer rates), in integers: the node then needs no maths library.
#pragma once

#include <cstdint>

namespace korvix {

// num / den rounded to the nearest integer, halves away from zero, as
// lround would give; den must be above 0.
constexpr int64_t RoundedQuotient(int64_t num, int64_t den) {
  return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
}

}  // namespace korvix
