#include <gtest/gtest.h>

#include "kten/script/ktprocessor.h"

TEST(ProcessorSmoke, AddsTwoConstants) {
  TKtStack stack;
  TKtProcessor p(stack);
  // zero (argc), zero (result), loadcon 4, loadcon 2, loadcon 3, add, store, returnval
  p.LoadFromBytes({31, 31, 30, 4, 0, 0, 0, 30, 2, 0, 0, 0, 30, 3, 0, 0, 0, 12, 35, 6});
  p.OnCreateObject = [](TKtProcessor&, int32_t, int32_t&) {};
  p.OnMethod = [](TKtProcessor&, int32_t, int32_t) {};
  p.OnStop = [](TKtProcessor&) {};
  p.Run(0);
  ASSERT_EQ(stack.Size(), 4);
  EXPECT_EQ(stack.Pop(), 5);
}
