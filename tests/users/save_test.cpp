// The data file on disk is always a complete store, whenever its writer dies.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "child.h"
#include "kten/users/ktreg.h"
#include "savecheck.h"
#include "scratch.h"

namespace {

class AtomicSave : public ScratchTest {};

TEST_F(AtomicSave, WriterKilledAtRandomMomentsLeavesOldOrNewStore) {
  const std::string file = users_ + "/writer.ktr";
  std::mt19937 random(20261212);
  size_t previous = 0;
  for (int round = 0; round < 40; ++round) {
    ChildProcess writer("writer", file);
    ASSERT_TRUE(writer.Started());
    ASSERT_EQ(writer.ReadLine(), "started") << "round " << round;
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    writer.Kill();
    ASSERT_EQ(writer.Wait(), -SIGKILL);

    // Each complete store the writer saved holds exactly the items 0..n-1,
    // and it never loses what an earlier writer saved.
    TKtRegItems items;
    ASSERT_NO_THROW(items = TKtReg::Parse(ReadFile(file))) << "round " << round;
    ASSERT_GE(items.Count(), previous + 1) << "round " << round;
    for (size_t i = 0; i < items.Count(); ++i) {
      ASSERT_EQ(items[i].name, savecheck::Key(i)) << "round " << round;
      ASSERT_EQ(items[i].type, "S");
      ASSERT_EQ(items[i].value, savecheck::Value(i)) << "round " << round << " item " << i;
    }
    previous = items.Count();
  }
}

}  // namespace
