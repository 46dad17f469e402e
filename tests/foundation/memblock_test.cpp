// Memory blocks and string arrays.
#include "foundation/memblock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace korvix {
namespace {

TEST(MemBlock, AllocateZeroFilledAndReleaseClears) {
  // Starts as a junk non-null value, so the checks depend on what AllocateMem itself stores in the
  // pointer.
  uint8_t* p = reinterpret_cast<uint8_t*>(1);
  ASSERT_TRUE(AllocateMem(p, 1016, "UsersRec", "Test"));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 1016; ++i) ASSERT_EQ(p[i], 0);
  ReleaseMem(p, 1016);
  EXPECT_EQ(p, nullptr);
  ReleaseMem(p, 1016);  // a second release is harmless
}

TEST(MemBlock, FailureLeavesNullAndNamesTheBlock) {
  // Static, so the lambda below can write to it with an empty capture list.
  static std::string asked;
  AllocateMemFailHook = [](size_t, const char* var, const char* proc) {
    asked = std::string(var) + "/" + proc;
    return true;
  };
  // Non-null beforehand, so the null found afterwards proves that the failing call overwrote it.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_FALSE(AllocateMem(p, 10, "TempRecRec", "RAL.Init"));
  AllocateMemFailHook = nullptr;
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(asked, "TempRecRec/RAL.Init");
}

TEST(StringArray, AddFillsTheFirstEmptySlotUntilFull) {
  StringArrayObj a(3);
  a.Add("A");
  a.Add("B");
  a.Add("C");
  a.Add("D");  // full: nothing changes
  EXPECT_EQ(a.Get(1), "A");
  EXPECT_EQ(a.Get(2), "B");
  EXPECT_EQ(a.Get(3), "C");

  // A slot holding an empty string counts as empty for Add.
  a.Put(2, "");
  // Slot 2 lies between "A" and "C", so Add has to look for a gap rather than append after the
  // last entry.
  a.Add("E");
  EXPECT_EQ(a.Get(2), "E");
}

TEST(StringArray, DeleteMovesTheLastSlotIntoTheGap) {
  StringArrayObj a(3);
  a.Add("A");
  a.Add("B");
  a.Add("C");
  // Order is not kept: A, B, C becomes C, B, empty.
  a.Delete(1);
  EXPECT_EQ(a.Get(1), "C");
  EXPECT_EQ(a.Get(2), "B");
  EXPECT_EQ(a.Get(3), "");
  a.Delete(3);  // the last slot itself: simply emptied
  EXPECT_EQ(a.Get(1), "C");
  // The slots now hold C, B, empty. It is the empty slot 3 that moves into slot 1, not "B", the
  // last one filled.
  a.Delete(1);
  EXPECT_EQ(a.Get(1), "");
  EXPECT_EQ(a.Get(2), "B");
}

TEST(StringArray, IndexesOutsideTheSlotsAreIgnored) {
  StringArrayObj a(2);
  EXPECT_FALSE(a.Put(0, "zero"));
  EXPECT_FALSE(a.Put(3, "three"));
  a.Delete(0);
  a.Delete(3);
  EXPECT_EQ(a.Get(0), "");
  EXPECT_EQ(a.Get(3), "");
  EXPECT_EQ(a.Get(-1), "");
}

TEST(StringArray, PutReplacesAndClearEmpties) {
  StringArrayObj a(2);
  ShortString full(std::string(255, 'z'));
  a.Put(1, "short");
  a.Put(1, full);
  EXPECT_EQ(a.Get(1), full);
  a.Put(2, "x");
  a.Clear();
  EXPECT_EQ(a.Error, 0);
  EXPECT_EQ(a.Get(1), "");
  EXPECT_EQ(a.Get(2), "");
  a.Add("again");
  EXPECT_EQ(a.Get(1), "again");
}

TEST(StringArray, OutOfMemoryMakesEveryOperationANoOp) {
  // Matches both names, so that just the block Init asks for fails.
  AllocateMemFailHook = [](size_t, const char* var, const char* proc) {
    return std::strcmp(var, "Init") == 0 && std::strcmp(proc, "StringArrayObj") == 0;
  };
  StringArrayObj a;
  EXPECT_FALSE(a.Init(5));
  AllocateMemFailHook = nullptr;
  EXPECT_EQ(a.Error, -1);
  a.Add("A");
  a.Put(1, "B");
  a.Delete(1);
  a.Clear();
  // Here even 0 and 6, outside the five slots, give the message, where a working array gives an
  // empty string.
  for (int i : {0, 1, 5, 6}) EXPECT_EQ(a.Get(i), "Not enough memory available");

  // A string that cannot be had leaves its slot empty, the rest intact.
  StringArrayObj b(2);
  b.Put(1, "keep");
  // Set after "keep" is stored, so that string already has its memory. The failed Put leaves Error
  // at 0.
  AllocateMemFailHook = [](size_t, const char* var, const char*) { return std::strcmp(var, "StrValue") == 0; };
  EXPECT_FALSE(b.Put(2, "lost"));
  AllocateMemFailHook = nullptr;
  EXPECT_EQ(b.Error, 0);
  EXPECT_EQ(b.Get(1), "keep");
  EXPECT_EQ(b.Get(2), "");
}

}  // namespace
}  // namespace korvix
