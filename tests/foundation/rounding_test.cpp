#include "foundation/rounding.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvix {
namespace {

// The integer rounding agrees with lround on every quotient of a range that
// holds exact halves, both signs and values far from zero.
TEST(RoundedQuotientTest, AgreesWithLround) {
  for (int64_t den : {1, 2, 3, 7, 10, 18, 182, 1000}) {
    for (int64_t num = -2000; num <= 2000; ++num) {
      ASSERT_EQ(RoundedQuotient(num, den), std::lround(static_cast<double>(num) / static_cast<double>(den)))
          << num << " / " << den;
    }
  }
  // A 4 GB file at 182 ticks: the rate's numbers stay within 64 bits.
  EXPECT_EQ(RoundedQuotient(int64_t{4'294'967'295} * 182, 1820), 429'496'730);
}

}  // namespace
}  // namespace korvix
