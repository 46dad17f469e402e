/*
 * Checks the queue's edges with small blocks: a full buffer, negative counts, the move of held
 * bytes to the start, and what happens to Head and Last when bytes are peeked at, taken or
 * cleared.
 */
#include "comms/fifo_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace korvix {
namespace {

// Asks for n bytes but returns only those delivered, so asking for 20 also shows that no more than
// the held bytes come out.
std::string Take(FifoBuffer& b, int32_t n, bool remove) {
  std::string out(static_cast<size_t>(n), '\0');
  int32_t got = b.Get(out.data(), n, remove);
  out.resize(static_cast<size_t>(got));
  return out;
}

TEST(FifoBuffer, PutIsCutToTheFreeSpaceAndNegativeCountsDoNothing) {
  FifoBuffer b;
  b.Init(8);
  ASSERT_TRUE(b.Allocated());
  EXPECT_EQ(b.Put("abcdefghij", 10), 8);
  EXPECT_EQ(b.FreeSpace(), 0);
  EXPECT_EQ(b.Put("x", 1), 0);
  EXPECT_EQ(b.Put("x", -1), 0);
  EXPECT_EQ(b.Get(nullptr, -1, true), 0);
  EXPECT_EQ(Take(b, 20, true), "abcdefgh");
}

TEST(FifoBuffer, HeldBytesMoveToTheStartWhenTheEndIsReached) {
  FifoBuffer b;
  b.Init(8);
  b.Put("abcdef", 6);
  EXPECT_EQ(Take(b, 5, true), "abcde");
  EXPECT_EQ(b.Head, 5);
  // 1 held at offset 5; 7 more would pass the end of the block.
  EXPECT_EQ(b.Put("1234567", 7), 7);
  // The one held byte has moved to offset 0, and 1 + 7 fills the block of 8 exactly.
  EXPECT_EQ(b.Head, 0);
  EXPECT_EQ(Take(b, 8, true), "f1234567");
}

TEST(FifoBuffer, PeekLeavesTheQueueAndTakingAllResetsHead) {
  FifoBuffer b;
  b.Init(16);
  b.Put("hello", 5);
  EXPECT_EQ(Take(b, 3, true), "hel");
  EXPECT_EQ(Take(b, 10, false), "lo");
  EXPECT_EQ(b.UsedSpace(), 2);
  EXPECT_EQ(b.Head, 3);
  EXPECT_EQ(Take(b, 2, true), "lo");
  EXPECT_EQ(b.Head, 0);
  EXPECT_EQ(b.Last, -1);
  b.Put("ab", 2);
  b.Get(nullptr, 1, true);
  b.Clear();  // Clear keeps Head
  EXPECT_EQ(b.UsedSpace(), 0);
  EXPECT_EQ(b.Head, 1);
}

}  // namespace
}  // namespace korvix
