/*
 * Tests TKtStack, a stack of 32-bit cells addressed by byte offset, whose Size and Capacity count
 * bytes. Each failure case runs on a freshly filled stack and must raise EKtStack with its code,
 * leaving size and contents unchanged. Further tests cover capacity growth, the size limit,
 * little-endian reads and writes at unaligned offsets, SetSize and PushZeros. CodeOf turns a
 * raised EKtStack into its code, and Filled builds the shared starting stack.
 */
#include <gtest/gtest.h>

#include <functional>

#include "kten/script/ktstack.h"
#include "script_support.h"

using kttest::Cells;

namespace {

// Runs the action and returns the code of the EKtStack it raises, after checking that the message
// reads "Error code = " plus that code. It returns -1 when nothing is raised, and no expected code
// in these tests is -1.
int32_t CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EKtStack& e) {
    EXPECT_EQ(std::string(e.what()), "Error code = " + std::to_string(e.Code()));
    return e.Code();
  }
  return -1;
}

// The runtime's sizes, filled with `cells` cells 0x11111111, 0x22222222, ...
struct Filled {
  TKtStack s;
  explicit Filled(int cells) {
    // Cell i holds 0x11111111 * i, so two cells give Size() 8 with bytes 11 11 11 11 22 22 22 22.
    for (int i = 1; i <= cells; ++i) s.Push(0x11111111 * i);
  }
};

struct FailureCase {
  const char* name;
  int cells;                                // cells pushed before the action
  std::function<void(TKtStack&)> action;
  int32_t code;
  int32_t sizeAfter;                        // Size once the exception is raised
};

}  // namespace

// Comparing Size and a Cells snapshot after the throw means a failing call must raise before
// changing anything. Reading at Size() - 3 on 8 bytes is offset 5, whose four bytes run one past
// the top.
TEST(Stack, FailuresRaiseTheirCodeAndLeaveTheStackAlone) {
  const FailureCase cases[] = {
      {"pop on empty", 0, [](TKtStack& s) { s.Pop(); }, 1, 0},
      {"set size negative", 2, [](TKtStack& s) { s.SetSize(-4); }, 1, 8},
      {"set size beyond the limit", 2, [](TKtStack& s) { s.SetSize(TKtStack::kMaxSize + 1); }, 0, 8},
      {"read one byte past the top", 2, [](TKtStack& s) { s.ReadAt(s.Size() - 3); }, 2, 8},
      {"read negative", 2, [](TKtStack& s) { s.ReadAt(-1); }, 2, 8},
      {"read in spare capacity", 2, [](TKtStack& s) { s.ReadAt(8); }, 2, 8},
      {"write one byte past the top", 2, [](TKtStack& s) { s.WriteAt(s.Size() - 3, 1); }, 3, 8},
      {"write negative", 2, [](TKtStack& s) { s.WriteAt(-4, 1); }, 3, 8},
      {"write on empty", 0, [](TKtStack& s) { s.WriteAt(0, 1); }, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Filled f(c.cells);
    auto before = Cells(f.s);
    EXPECT_EQ(CodeOf([&] { c.action(f.s); }), c.code);
    EXPECT_EQ(f.s.Size(), c.sizeAfter);
    EXPECT_EQ(Cells(f.s), before);
  }
}

TEST(Stack, FillsExactlyToTheLimit) {
  TKtStack s;
  // 262144 cells of 4 bytes are exactly 1048576 bytes, so the stack is full and the next push
  // raises code 0 with the size unchanged.
  for (int i = 0; i < 262144; ++i) s.Push(i);
  EXPECT_EQ(s.Capacity(), 1048576);
  EXPECT_EQ(CodeOf([&] { s.Push(-1); }), 0);
  EXPECT_EQ(s.Size(), 1048576);
  EXPECT_EQ(s.Pop(), 262143);
  EXPECT_EQ(s.ReadAt(0), 0);
}

TEST(Stack, GrowsByTheStepBeyondTheNeededSize) {
  TKtStack s;
  for (int i = 0; i < 8192; ++i) s.Push(i);
  // 8192 cells fill 32768 bytes exactly; one more push needs 32772, and the new capacity of 65540
  // is 32768 bytes beyond that.
  EXPECT_EQ(s.Capacity(), 32768);
  s.Push(8192);
  EXPECT_EQ(s.Capacity(), 65540);
  // Contents survive the reallocation.
  EXPECT_EQ(s.ReadAt(4 * 4000), 4000);
  // Growth near the limit stops at the limit.
  s.SetSize(TKtStack::kMaxSize - 8);
  EXPECT_EQ(s.Capacity(), TKtStack::kMaxSize);
}

// Little-endian: the four bytes at offset 2 are 11 11 22 22, read as 0x22221111. Writing
// 0x7F000000 at offset 1 stores zeros at bytes 1 to 3 and 7F at byte 4, giving cells 0x00000011
// and 0x2222227F.
TEST(Stack, CellsAreLittleEndianAtAnyByteOffset) {
  Filled f(2);
  EXPECT_EQ(f.s.ReadAt(f.s.Size() - 4), 0x22222222);
  EXPECT_EQ(f.s.ReadAt(2), 0x22221111);
  f.s.WriteAt(1, 0x7F000000);
  EXPECT_EQ(f.s.ReadAt(0), 0x00000011);
  EXPECT_EQ(f.s.ReadAt(4), 0x2222227F);
}

TEST(Stack, SetSizeKeepsOldContentsAndPushZerosClears) {
  Filled f(4);
  // Shrinking to one cell and growing back to three shows the old third cell again, so SetSize
  // does not clear re-exposed bytes, while PushZeros writes zeros.
  f.s.SetSize(4);
  f.s.SetSize(12);
  EXPECT_EQ(Cells(f.s), (std::vector<int32_t>{0x11111111, 0x22222222, 0x33333333}));
  f.s.PushZeros(2);
  EXPECT_EQ(Cells(f.s), (std::vector<int32_t>{0x11111111, 0x22222222, 0x33333333, 0, 0}));
  // PushZeros(0) adds nothing, so the size stays at five cells, 20 bytes.
  f.s.PushZeros(0);
  EXPECT_EQ(f.s.Size(), 20);
}

TEST(Stack, PushZerosBehavesLikeSinglePushes) {
  // Same capacity steps as one push at a time, and at the limit the cells that
  // fit are pushed before code 0 is raised.
  TKtStack bulk(16, 64, 8), single(16, 64, 8);
  // The later checks show these stacks start with a capacity of 16 and stop at 64 bytes.
  bulk.Push(7);
  single.Push(7);
  bulk.PushZeros(9);
  for (int i = 0; i < 9; ++i) single.Push(0);
  EXPECT_EQ(bulk.Capacity(), single.Capacity());
  EXPECT_EQ(Cells(bulk), Cells(single));
  EXPECT_EQ(CodeOf([&] { bulk.PushZeros(100); }), 0);
  // 100 zero cells would need 400 more bytes. Only the cells that fit below 64 bytes are pushed,
  // and the first cell is kept.
  EXPECT_EQ(bulk.Size(), 64);
  EXPECT_EQ(bulk.ReadAt(0), 7);
  EXPECT_EQ(bulk.ReadAt(60), 0);
}

TEST(Stack, ViolatedInternalChecksStopTheProgram) {
  // While guard lives, a violated internal check throws InternalErrorRaised instead of stopping
  // the program.
  kttest::ThrowingInternalErrors guard;
  TKtStack s(16, 64, 8);
  // A negative count, capacities of 8 and 65 (65 is above the 64-byte limit), and bad constructor
  // arguments each break a precondition.
  EXPECT_THROW(s.PushZeros(-1), kttest::InternalErrorRaised);
  EXPECT_THROW(s.SetCapacity(8), kttest::InternalErrorRaised);
  EXPECT_THROW(s.SetCapacity(65), kttest::InternalErrorRaised);
  EXPECT_THROW(TKtStack(-1, 64, 8), kttest::InternalErrorRaised);
  EXPECT_THROW(TKtStack(32, 16, 8), kttest::InternalErrorRaised);
  EXPECT_THROW(TKtStack(16, 64, -1), kttest::InternalErrorRaised);
  // The rejected calls leave the stack at size 0 and capacity 16.
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Capacity(), 16);
}
