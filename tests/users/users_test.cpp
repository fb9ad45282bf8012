// Learners: names, the users directory, users and their locks, also across
// processes.
#include <gtest/gtest.h>

#include "child.h"
#include "kten/log/ktlog.h"
#include "kten/users/ktuser.h"
#include "mw/mwexcept.h"
#include "scratch.h"

namespace {

// The expected results show these rules: leading and trailing white space is dropped, and an inner
// run shrinks to its first character. The first letter is raised to upper case, and single-byte
// accented letters follow the same rules.
TEST(UserNames, Normalisation) {
  const std::pair<const char*, const char*> cases[] = {
      {"JOHN", "John"},
      {"mary  ann", "Mary ann"},
      {"  ALPHA   BETA  ", "Alpha beta"},
      {"beta", "Beta"},
      {"alphaBeta", "AlphaBeta"},
      {"a\t\tb", "A\tb"},           // a run of white space keeps its first character
      {"\xC4RGER", "\xC4rger"},     // Windows-1252 letters: ÄRGER -> Ärger
      {"\xE9t\xE9", "\xC9t\xE9"},   // été -> Été
      {"123", "123"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalizeUserName(in), out) << in;
}

class Users : public ScratchTest {};

TEST_F(Users, ListsDataFilesOfTheUsersDirectory) {
  for (const char* f : {"JOHN.ktr", "mary  ann.ktr", "zoe.KTR", "Bob.ktr.new", "bob.lck", ".hidden.ktr", "notes.txt"})
    WriteFile(users_ + "/" + f, "KTR1");
  fs::create_directories(users_ + "/folder.ktr");
  WriteFile(users_ + "/john.ktr", "KTR1");  // the same learner in another case
  // JOHN.ktr and john.ktr give a single "John". The extension matches in any case ("zoe.KTR").
  // folder.ktr, .hidden.ktr, Bob.ktr.new and notes.txt are skipped.
  EXPECT_EQ(UserNames(), (std::vector<std::string>{"John", "Mary ann", "Zoe"}));
  EXPECT_TRUE(UserExists("john"));
  EXPECT_TRUE(UserExists("MARY ANN"));
  // A lock file alone does not make a learner exist.
  EXPECT_FALSE(UserExists("bob"));
  // A missing directory yields an empty list rather than an exception.
  EXPECT_TRUE(UserNamesIn(users_ + "/missing").empty());
}

TEST_F(Users, CanCreateUserFile) {
  EXPECT_TRUE(CanCreateUserFile("Anna"));
  // The probe leaves no temporary file behind.
  EXPECT_FALSE(fs::exists(users_ + "/Anna.tmp"));
  EXPECT_FALSE(CanCreateUserFile("A.nna"));
  EXPECT_FALSE(CanCreateUserFile("../escape"));
  EXPECT_FALSE(CanCreateUserFile("sub/anna"));
  fs::remove_all(users_);
  // Without a users directory beside the course one is made in the data directory.
  EXPECT_TRUE(CanCreateUserFile("Anna"));
  // With a settings file whose UsersDir names a directory that does not exist, creation fails and
  // no data-directory fallback is taken.
  WriteFile(root_ + "/course/Demo.ini", "[Settings]\nUsersDir=" + root_ + "/nowhere\n");
  EXPECT_FALSE(CanCreateUserFile("Anna"));
}

TEST_F(Users, UserHoldsItsLockAndStore) {
  {
    TKtUser user(users_, "Anna");
    EXPECT_TRUE(user.HasFile());
    EXPECT_EQ(user.BasePath(), users_ + "/Anna");
    EXPECT_TRUE(fs::exists(users_ + "/Anna.lck"));
    user.Store().PutString("lesson", "3");
    // A second open of the same learner fails, also within one process.
    EXPECT_THROW(TKtUser(users_, "Anna"), EMwException);
  }
  // Destroying the user removed its lock file.
  EXPECT_FALSE(fs::exists(users_ + "/Anna.lck"));
  TKtUser again(users_, "Anna");
  EXPECT_EQ(again.Store().GetString("lesson", ""), "3");
}

TEST_F(Users, NamesFindTheirFilesWithoutRegardToCase) {
  // The temporary is destroyed at the end of this statement, so its lock is released before the
  // next open.
  TKtUser(users_, "MARY").Store().PutString("k", "v");
  // The list shows "Mary"; opening that name must reach the same file and lock.
  TKtUser mary(users_, "Mary");
  // BasePath keeps the case of the existing file, not the case of the requested name.
  EXPECT_EQ(mary.BasePath(), users_ + "/MARY");
  EXPECT_EQ(mary.Store().GetString("k", ""), "v");
  EXPECT_THROW(TKtUser(users_, "mary"), EMwException);
  // Directories may be written with "\".
  std::string windowsStyle = users_;
  for (char& c : windowsStyle)
    if (c == '/') c = '\\';
  // Backslash separators still reach the same lock, so this open fails too.
  EXPECT_THROW(TKtUser(windowsStyle, "mARY"), EMwException);
}

TEST_F(Users, RefusesNamesThatLeaveTheDirectory) {
  for (const char* name : {"../x", "a/b", "..\\x"}) {
    EXPECT_THROW(TKtUser(users_, name), EMwException) << name;
  }
  // A refused name creates no lock file outside the users directory.
  EXPECT_FALSE(fs::exists(root_ + "/course/x.lck"));
}

TEST_F(Users, MemoryOnlyUserHasNoFiles) {
  // An empty directory and an empty name give a user kept only in memory, with no lock and no
  // path.
  TKtUser user("", "");
  EXPECT_FALSE(user.HasFile());
  EXPECT_EQ(user.Lock(), nullptr);
  user.Store().PutString("a", "b");
  EXPECT_EQ(user.Store().GetString("a", ""), "b");
  EXPECT_EQ(user.BasePath(), "");
}

TEST_F(Users, CorruptDataFileReleasesTheLock) {
  WriteFile(users_ + "/Anna.ktr", "garbage");
  try {
    TKtUser user(users_, "Anna");
    FAIL();
  } catch (const EMwException& e) {
    EXPECT_EQ(std::string(e.what()), "Unsupported or corrupt user data file: \"" + users_ + "/Anna.ktr\"");
  }
  // The failed open still removes its lock, and the corrupt data file is left unchanged.
  EXPECT_FALSE(fs::exists(users_ + "/Anna.lck"));
  EXPECT_EQ(ReadFile(users_ + "/Anna.ktr"), "garbage");
}

TEST_F(Users, DefaultUserLivesInTheDataDirectory) {
  EXPECT_EQ(DefaultUserName(), "norbitex_demo");
  auto user = MakeDefaultUser();
  EXPECT_EQ(user->BasePath(), root_ + "/XDG_DATA_HOME/kten/norbitex_demo");
  user->Store().PutBool("seen", true);
  // The value reaches the data file at once, while the user is still open.
  EXPECT_TRUE(fs::exists(root_ + "/XDG_DATA_HOME/kten/norbitex_demo.ktr"));
  EXPECT_TRUE(fs::exists(root_ + "/XDG_DATA_HOME/kten/norbitex_demo.lck"));
}

TEST_F(Users, LockFailuresAreClear) {
  try {
    TKtLock lock(root_ + "/no/such/dir/x.lck");
    FAIL();
  } catch (const EMwException& e) {
    // Only the prefix is checked (rfind at position 0), because the rest of the message can vary.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + root_ + "/no/such/dir/x.lck\".", 0), 0u)
        << e.what();
  }
  TKtLock held(users_ + "/x.lck");
  try {
    TKtLock second(users_ + "/x.lck");
    FAIL();
  } catch (const EMwException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + users_ + "/x.lck\". The file is in use by another process.");
  }
}

TEST_F(Users, LockProblemsAtTheEndGoToTheErrorLog) {
  // Developer mode is reported on while the lock is destroyed, and the query is reset afterwards.
  // Removing the lock file first makes its deletion fail, and the error-log line ends in CR LF.
  SetDeveloperModeQuery([] { return true; });
  {
    TKtLock lock(users_ + "/gone.lck");
    fs::remove(users_ + "/gone.lck");
  }
  SetDeveloperModeQuery({});
  std::string log = ReadFile(ErrorLogPath());
  EXPECT_NE(log.find("Could not delete lock file \"" + users_ + "/gone.lck\".\r\n"), std::string::npos) << log;
}

TEST_F(Users, SecondProcessCannotOpenAHeldUser) {
  // The holder keeps the learner open until its input is closed, and then exits with 0.
  ChildProcess holder("hold", users_, "Anna");
  ASSERT_TRUE(holder.Started());
  ASSERT_EQ(holder.ReadLine(), "opened");
  {
    ChildProcess second("open", users_, "anna");
    EXPECT_EQ(second.ReadLine(),
              "failed: Cannot create file \"" + users_ + "/Anna.lck\". The file is in use by another process.");
    // 3 is the exit status of an "open" child whose open failed.
    EXPECT_EQ(second.Wait(), 3);
  }
  EXPECT_THROW(TKtUser(users_, "Anna"), EMwException);
  // Once the holder lets go, the learner opens again and the lock file is gone
  // in between.
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_FALSE(fs::exists(users_ + "/Anna.lck"));
  ChildProcess third("open", users_, "Anna");
  EXPECT_EQ(third.ReadLine(), "opened");
  EXPECT_EQ(third.Wait(), 0);
}

TEST_F(Users, LockOfACrashedProcessIsReplaced) {
  ChildProcess holder("hold", users_, "Anna");
  ASSERT_EQ(holder.ReadLine(), "opened");
  // A killed holder cannot remove its lock file.
  holder.Kill();
  EXPECT_EQ(holder.Wait(), -SIGKILL);
  ASSERT_TRUE(fs::exists(users_ + "/Anna.lck"));  // left behind
  TKtUser user(users_, "Anna");
  // The stale lock is taken over and now holds this process's id and a newline.
  EXPECT_EQ(ReadFile(users_ + "/Anna.lck"), std::to_string(::getpid()) + "\n");
  // And while this process holds it, another one cannot take it over.
  ChildProcess second("open", users_, "Anna");
  EXPECT_EQ(second.Wait(), 3);
}

}  // namespace
