// The ktreg tool on learners' data files.
#include <gtest/gtest.h>

#include <cstdio>

#include "child.h"
#include "kten/users/ktreg.h"
#include "scratch.h"

namespace {

class KtregTool : public ScratchTest {
protected:
  // KT_BIN_DIR is a build-time definition; without the tool binary each test here is skipped, not
  // failed.
  void SetUp() override {
    ScratchTest::SetUp();
    tool_ = std::string(KT_BIN_DIR) + "/ktreg";
    if (!fs::exists(tool_)) GTEST_SKIP() << "ktreg is not built";
  }
  // Exit code; standard output and error together in `out`.
  int Run(const std::string& args, std::string& out) {
    out.clear();
    // popen runs the line through the shell, so the quoting in the tests, such as 'Señor 3' and
    // '', is shell quoting, and 2>&1 puts error output into out as well.
    FILE* p = ::popen((tool_ + " " + args + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int status = ::pclose(p);
    // A tool ended by a signal gives -1, the same as a failed popen.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string tool_;
};

TEST_F(KtregTool, SetsGetsDumpsAndDeletes) {
  const std::string file = users_ + "/Anna.ktr";
  std::string out;
  ASSERT_EQ(Run("set " + file + " lesson S 'Señor 3'", out), 0) << out;
  ASSERT_EQ(Run("set " + file + " done B true", out), 0) << out;
  // Exit code 2 rejects an argument: "yes" is not accepted as a B value, and Q is not a known
  // type; code 1 marks a failed get, delete or check below.
  EXPECT_EQ(Run("set " + file + " done B yes", out), 2);
  EXPECT_EQ(Run("set " + file + " x Q 1", out), 2);
  TKtReg store(file);
  EXPECT_EQ(store.GetString("lesson", ""), "Se\xF1or 3");  // stored in Windows-1252
  EXPECT_TRUE(store.GetBool("done", false));
  EXPECT_FALSE(fs::exists(users_ + "/Anna.lck"));  // the lock was let go

  EXPECT_EQ(Run("dump " + file, out), 0);
  // Dump lists items in name order as [type] name='value', showing the stored text as UTF-8 again.
  EXPECT_EQ(out, "[B] done='1'\n[S] lesson='Señor 3'\n");
  EXPECT_EQ(Run("get " + file + " lesson", out), 0);
  EXPECT_EQ(out, "Señor 3\n");
  EXPECT_EQ(Run("get " + file + " done", out), 1);  // not of type S
  EXPECT_EQ(Run("get " + file + " done B", out), 0);
  EXPECT_EQ(out, "1\n");
  EXPECT_EQ(Run("delete " + file + " done", out), 0);
  EXPECT_EQ(Run("delete " + file + " done", out), 1);
  // '' is an empty suffix, so every name starting with "less" goes, leaving the store empty, which
  // dump shows as "(None)".
  EXPECT_EQ(Run("delete-matching " + file + " less ''", out), 0);
  EXPECT_EQ(Run("dump " + file, out), 0);
  EXPECT_EQ(out, "(None)\n");
}

TEST_F(KtregTool, ChecksFilesAndReportsDamageClearly) {
  const std::string file = users_ + "/Bob.ktr";
  std::string out;
  WriteFile(file, "KTR1\x05");
  EXPECT_EQ(Run("check " + file, out), 1);
  EXPECT_EQ(out, file + ": CORRUPT: Read error: user data file is truncated (4 bytes needed at offset 4, 1 left)\n");
  EXPECT_EQ(Run("dump " + file, out), 1);
  EXPECT_NE(out.find("truncated"), std::string::npos) << out;
  EXPECT_EQ(Run("check " + users_ + "/nobody.ktr", out), 1);
  EXPECT_EQ(out, "ktreg: Cannot open user data file \"" + users_ + "/nobody.ktr\".\n");

  TKtRegItems items;
  items.Put({"a", "B", "yes"});
  items.Put({"b", "X", "1"});
  WriteFile(file, TKtReg::Serialize(items) + "tail");
  EXPECT_EQ(Run("check " + file, out), 0);
  // The 44 bytes are the whole file: 8 for magic and count, 17 for item a with its 3-byte value,
  // 15 for item b, and the 4 tail bytes; a check passes but notes trailing bytes, unusable Boolean
  // values and unknown types.
  EXPECT_EQ(out, file + ": OK: 2 items, 44 bytes\n"
                        "note: 4 bytes after the last item are ignored\n"
                        "note: Boolean item 'a' holds 'yes' (read as the default)\n"
                        "note: item 'b' has the unknown type 'X'\n");
}

TEST_F(KtregTool, LeavesAFileThatAPlayerHoldsAlone) {
  // The child opens the learner Anna and keeps it until its input closes, so the tool finds the
  // lock taken and writes nothing; with --no-lock it skips the lock and succeeds; the child is
  // killed when player goes out of scope.
  ChildProcess player("hold", users_, "Anna");
  ASSERT_EQ(player.ReadLine(), "opened");
  std::string out;
  EXPECT_EQ(Run("set " + users_ + "/Anna.ktr k S v", out), 1);
  EXPECT_NE(out.find("in use by another process"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(users_ + "/Anna.ktr"));
  EXPECT_EQ(Run("--no-lock set " + users_ + "/Anna.ktr k S v", out), 0) << out;
}

}  // namespace
