// The system object's user data, resources, registry, logging and programs.
#include <QElapsedTimer>
#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include "kten/content/ktresmgr.h"
#include "kten/core/ktstrlines.h"
#include "kten/objects/ktstrlist.h"
#include "kten/users/ktuser.h"
#include "mw/mwstr.h"
#include "platform/registry.h"
#include "sysobj_fixture.h"

using namespace systest;

namespace {

// A string list object for the messages that fill or read lists; it stands
// in the class table at the string list's index.
class TTestStringList : public TKtScriptObject, public TIKtStringLines {
public:
  // GetLines hands back a copy of the stored lines and SetLines replaces them whole; the tests
  // also read and write `lines` directly through Lines() and FindAs.
  std::vector<std::string> GetLines() const override { return lines; }
  void SetLines(std::vector<std::string> value) override { lines = std::move(value); }
  std::vector<std::string> lines;
};

// ASSERT_TRUE in a void helper returns only from this helper, so the calling test keeps running
// after a failed open and fails later on the missing content.
void WriteFile(const QString& path, const std::string& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// An unopenable file reads as an empty string, so a missing log shows up as an empty text in the
// failure output rather than as an error.
std::string ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

}  // namespace

class DataTest : public SystemObjectTest {
protected:
  // Pushes the item name and its default, then pops the string result; the "default" fallback lets
  // a test tell an absent item from a stored one.
  std::string GetString(const std::string& name, const std::string& def = "default") {
    Send(63, {name, def});
    return PopString();
  }
  void SetString(const std::string& name, const std::string& value) { Send(64, {name, value}); }
  // The popped integer is the success flag of the learner switch; any nonzero value counts as
  // success.
  bool SetUser(const std::string& name) {
    Send(79, {name});
    return stack.Pop() != 0;
  }
  // Serves every query that takes one string and answers with an integer flag.
  bool Ask(int32_t msg, const std::string& argument) {
    Send(msg, {argument});
    return stack.Pop() != 0;
  }
};

TEST_F(DataTest, UserValuesRoundTrip) {
  // The default user keeps its values in the per-user data folder.
  EXPECT_EQ(GetString("name"), "default");
  SetString("name", "Ann");
  EXPECT_EQ(GetString("name"), "Ann");
  // Message 57 stores a boolean under "flag" and 56 reads it back with a default of 0, so the 1
  // that comes back proves the stored value was found.
  Send(57, {std::string("flag"), 1});
  Send(56, {std::string("flag"), 0});
  EXPECT_EQ(stack.Pop(), 1);
  Send(56, {std::string("name"), 1});  // a text item is no boolean: the default
  EXPECT_EQ(stack.Pop(), 1);
  EXPECT_TRUE(QFile::exists(env.path() + "/XDG_DATA_HOME/kten/norbitex_course.ktr"));

  // The fresh learner sees the default again for "name", which shows that values are kept per
  // learner and not shared with the default user.
  ASSERT_TRUE(SetUser("Anna"));
  EXPECT_TRUE(system->LearnerSignedIn());
  EXPECT_EQ(GetString("name"), "default");
  SetString("score", "7");
  for (const char* item : {"q1", "q2", "a"}) SetString(item, "x");
  // Message 58 with the prefix "q" removes q1 and q2, so they fall back to the default, while "a"
  // keeps its value.
  Send(58, {std::string("q"), std::string("")});
  EXPECT_EQ(GetString("q1"), "default");
  EXPECT_EQ(GetString("q2"), "default");
  EXPECT_EQ(GetString("a"), "x");
  EXPECT_TRUE(QFile::exists(UsersDir() + "/Anna.ktr"));
  EXPECT_TRUE(QFile::exists(UsersDir() + "/Anna.lck"));
  // "anna" finds the learner stored as "Anna", so this lookup ignores case; an unknown name
  // answers false.
  EXPECT_TRUE(Ask(81, "anna"));
  EXPECT_FALSE(Ask(81, "nobody"));

  // Switching releases the old learner's lock.
  ASSERT_TRUE(SetUser("Bob"));
  // Once Bob is the current learner, Anna's lock file is gone.
  EXPECT_FALSE(QFile::exists(UsersDir() + "/Anna.lck"));
  SetString("colour", "red");

  // A new system object (a new run) finds the values again.
  manager->Destroy(sys);
  sys = manager->CreateObject(kKtClassSystem);
  system = manager->FindAs<TKtSystemObject>(sys);
  EXPECT_EQ(GetString("name"), "Ann");
  ASSERT_TRUE(SetUser("anna"));
  EXPECT_EQ(GetString("score"), "7");
}

TEST_F(DataTest, FailedUserSwitchKeepsTheCurrentUser) {
  ASSERT_TRUE(SetUser("Bob"));
  SetString("colour", "red");
  // `held` keeps Carl's lock for the whole test, so a switch to Carl has to fail.
  TKtUser held(mw::ToCp1252(UsersDir()), "Carl");  // as another running program would hold it
  // Dave's file holds bytes that are not a valid store, so opening it fails.
  WriteFile(UsersDir() + "/Dave.ktr", "XXXX0000");
  // Each refused name, including empty, blank and one with a slash, must leave Bob current, so
  // "colour" still reads "red" after every attempt.
  for (const char* name : {"Carl", "Dave", "", "  ", "a/b"}) {
    EXPECT_FALSE(SetUser(name)) << name;
    EXPECT_EQ(GetString("colour"), "red") << name;
  }
  EXPECT_TRUE(QFile::exists(UsersDir() + "/Bob.lck"));
  // Bob is already open and locked by this object, so switching to him again is refused.
  EXPECT_FALSE(SetUser("Bob")) << "the same learner cannot be opened twice";

  // Message 114 refuses a name with a dot, accepts "Eve", and leaves no Eve.tmp file behind.
  EXPECT_FALSE(Ask(114, "a.b"));
  EXPECT_TRUE(Ask(114, "Eve"));
  EXPECT_FALSE(QFile::exists(UsersDir() + "/Eve.tmp"));
}

TEST_F(DataTest, LogMessagesFollowTheConfiguration) {
  ASSERT_TRUE(SetUser("Anna"));
  // Message 132 takes a scene and an event; with logging off it writes no file for the learner.
  Send(132, {std::string("Quiz"), std::string("3 of 4")});
  EXPECT_FALSE(QFile::exists(UsersDir() + "/Anna.log")) << "logging is off by default";

  configText = "setLogging true\r\n";
  // The fixture rereads configText here, and "setLogging true" turns logging on for the next send.
  ResetConfigForTests();
  Send(132, {std::string("Quiz"), std::string("3 of 4")});
  std::string text = ReadFile(UsersDir() + "/Anna.log");
  // rfind with position 0 checks that the file starts with the tab-separated header row; every row
  // ends in CRLF.
  EXPECT_EQ(text.rfind("DATE\tTIME\tSCENE\tEVENT\tDETAILS\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("\tQuiz\t3 of 4\r\n"), std::string::npos) << text;
  // The same event also reaches the recorder as "message 3", with scene and event joined by a
  // slash.
  auto shown = Filtered({"message 3"});
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("Quiz/3 of 4"), std::string::npos) << shown[0];
}

TEST_F(DataTest, RegistryReadsGiveTheDefaultOnAnyFailure) {
  platform::RegistryWriteString(platform::RegRoot::CurrentUser, "Software\\Test", "Name", "value");
  // An empty value name writes the key's default value, which is read back below under the name
  // "(Default)".
  platform::RegistryWriteString(platform::RegRoot::CurrentUser, "Software\\Test", "", "main");
  struct Case {
    const char* key;
    const char* name;
    const char* result;
  };
  // Root, key and value names match without regard to case; a missing value, a missing key, an
  // unknown root and a bare root with no subkey all return the fallback.
  const Case cases[] = {
      {"HKEY_CURRENT_USER\\Software\\Test", "Name", "value"},
      {"hkey_current_user\\software\\test", "NAME", "value"},
      {"HKEY_CURRENT_USER\\Software\\Test", "(Default)", "main"},
      {"HKEY_CURRENT_USER\\Software\\Test", "Missing", "fallback"},
      {"HKEY_CURRENT_USER\\Software\\Other", "Name", "fallback"},
      {"HKEY_NOWHERE\\Software\\Test", "Name", "fallback"},
      {"HKEY_CURRENT_USER", "Name", "fallback"},
  };
  for (const Case& c : cases) {
    Send(135, {std::string(c.key), std::string(c.name), std::string("fallback")});
    EXPECT_EQ(PopString(), c.result) << c.key << " " << c.name;
  }
}

class ResourceTest : public DataTest {
protected:
  // Builds a course tree: course.kta holds a script, nested includes and a file that includes
  // itself, and course.x02 holds one 5-byte file.
  void SetUp() override {
    DataTest::SetUp();
    QDir dir(env.path());
    ASSERT_TRUE(dir.mkpath("course.kta"));
    ASSERT_TRUE(dir.mkpath("course.x02"));
    WriteFile(env.path() + "/course.kta/main.txt", "first\r\n#include part.inc\r\n#include notes.txt\r\nlast\r\n");
    WriteFile(env.path() + "/course.kta/part.inc", "p1\r\n#include inner.inc\r\np2\r\n");
    WriteFile(env.path() + "/course.kta/inner.inc", "i1\r\n");
    WriteFile(env.path() + "/course.kta/loop.inc", "x\r\n#include loop.inc\r\n");
    WriteFile(env.path() + "/course.x02/extra.txt", "12345");
    // The resource manager is freed before the base path is set so that its next use starts from
    // this test's folders; the base names course.img, but the queries below find files in the
    // sibling .kta and .x02 folders.
    TKtResManager::FreeInstance();
    TKtResManager::SetBasePath((env.path() + "/course.img/course").toStdString());
    // While `lists` lives, every string list the program creates is a TTestStringList, so tests
    // can read its lines directly.
    lists = std::make_unique<TKtClassOverride>(
        kKtClassStringList, [] { return std::unique_ptr<TKtObject>(std::make_unique<TTestStringList>()); });
  }
  // The override is dropped only after the base teardown has destroyed the objects, and the
  // resource manager is freed so the next test does not inherit this base path.
  void TearDown() override {
    DataTest::TearDown();
    lists.reset();
    TKtResManager::FreeInstance();
  }
  // A handle that is not a test list yields "<no list>", so a wrong handle shows up in the
  // comparison instead of causing a null dereference.
  std::vector<std::string> Lines(int32_t handle) {
    TTestStringList* list = manager->FindAs<TTestStringList>(handle);
    return list ? list->lines : std::vector<std::string>{"<no list>"};
  }
  std::unique_ptr<TKtClassOverride> lists;
};

TEST_F(ResourceTest, ResourceQueries) {
  // Message 61 finds files in both folders; 126 answers true for x02, whose folder exists, and
  // false for x03.
  EXPECT_TRUE(Ask(61, "main.txt"));
  EXPECT_TRUE(Ask(61, "extra.txt"));
  EXPECT_FALSE(Ask(61, "nope.txt"));
  EXPECT_TRUE(Ask(126, "x02"));
  EXPECT_FALSE(Ask(126, "x03"));
  // The returned path is compared in canonical form, so differences in separators or relative
  // parts do not matter.
  Send(119, {std::string("main.txt")});
  std::string path = PopString();
  EXPECT_EQ(QFileInfo(QString::fromStdString(path)).canonicalFilePath(),
            QFileInfo(env.path() + "/course.kta/main.txt").canonicalFilePath());

  // Message 105 returns a new list holding the names from both folders, sorted by name.
  Send(105);
  int32_t list = stack.Pop();
  EXPECT_EQ(Lines(list),
            (std::vector<std::string>{"extra.txt", "inner.inc", "loop.inc", "main.txt", "part.inc"}));

  // The authoring marks cycle unmarked, yellow, green.
  std::vector<int32_t> states;
  // Three sends of 137 for the same name step its mark through 1, 2 and back to 0.
  for (int i = 0; i < 3; ++i) {
    Send(137, {std::string("intro")});
    states.push_back(stack.Pop());
  }
  EXPECT_EQ(states, (std::vector<int32_t>{1, 2, 0}));
}

TEST_F(ResourceTest, ScriptTextExpandsIncludesWithLineMarks) {
  Send(104, {std::string("main.txt")});
  EXPECT_EQ(Lines(stack.Pop()),
            (std::vector<std::string>{"first", "//!line part.inc 1", "p1", "//!line inner.inc 1", "i1",
                                      "//!line part.inc 3", "p2", "//!line main.txt 3", "#include notes.txt",
                                      "last"}));
  // loop.inc includes itself; the expansion must throw, name the file in its message and free
  // every object it created, which the count check confirms.
  const int32_t live = manager->Count();
  try {
    Send(104, {std::string("loop.inc")});
    FAIL() << "an include loop was followed";
  } catch (const EMwException& e) {
    EXPECT_NE(std::string(e.what()).find("loop.inc"), std::string::npos) << e.what();
  }
  EXPECT_EQ(manager->Count(), live);
  EXPECT_THROW(Send(104, {std::string("missing.txt")}), EMwException);
}

TEST_F(ResourceTest, ListsAreSplitAndSearched) {
  Send(62);  // newStringList
  int32_t list = stack.Pop();
  // Message 87 splits on spaces, and double quotes or backticks group words into one item; an
  // unclosed quote throws.
  Send(87, {std::string("a \"two words\" `c d` e"), list});
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"a", "two words", "c d", "e"}));
  EXPECT_THROW(Send(87, {std::string("a \"open"), list}), EMwException);

  // Message 96 returns the first line, in order, whose text before a tab equals the key:
  // "keyboard" is passed over and "key\tvalue" wins over the later "key". A mere prefix such as
  // "oth" gives an empty string.
  manager->FindAs<TTestStringList>(list)->lines = {"keyboard", "key\tvalue", "key", "other"};
  Send(96, {list, std::string("key")});
  EXPECT_EQ(PopString(), "key\tvalue");
  Send(96, {list, std::string("oth")});
  EXPECT_EQ(PopString(), "");
  const int32_t live = manager->Count();
  // A handle that is not a string list throws without leaking the key string.
  EXPECT_THROW(Send(96, {sys, std::string("key")}), EMwException);
  EXPECT_EQ(manager->Count(), live);
}

TEST_F(ResourceTest, StatisticsShowPrefetchesUntilTheSceneChanges) {
  // Message 123 queues extra.txt for prefetch; selector 6 of message 95 reports it as one waiting
  // item of 5 bytes, with zero transition time and zero scene image loads.
  Send(123, {std::string("extra.txt")});
  Send(95, {6});
  std::string text = PopString();
  EXPECT_NE(text.find("prefetchItemsWaitingCount=1 (extra.txt)\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("prefetchItemsWaitingBytes=5\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\ntransitionTime=0.000 seconds\r\n\r\noggaudioDllRevision="), std::string::npos) << text;
  EXPECT_EQ(text.rfind("currentSceneImageLoadCount=0\r\ncurrentSceneImageLoadBytes=0\r\n", 0), 0u) << text;

  // After a scene switch the queue is empty: the count is 0, followed by a space and an empty name
  // list.
  int32_t scene = assembler.ForwardArgument(recorder, 1);
  Load();
  Send(0, {scene});
  RunEvents();
  Send(95, {6});
  text = PopString();
  EXPECT_NE(text.find("prefetchItemsWaitingCount=0 \r\n"), std::string::npos) << text;
}

TEST_F(ResourceTest, ListMessagesFillTheProgramsStringLists) {
  // With the override gone, message 105 creates the program's own TKtStringListObject.
  lists.reset();  // the program's own string list class
  Send(105);
  auto* list = manager->FindAs<TKtStringListObject>(stack.Pop());
  ASSERT_NE(list, nullptr);
  std::vector<std::string> names = list->GetLines();
  EXPECT_NE(std::find(names.begin(), names.end(), "extra.txt"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "main.txt"), names.end());
}

TEST_F(DataTest, ExecuteStartsProgramsAndReportsFailures) {
  // Message 113 takes "flags|program|parameters"; the program runs on its own, so the test pumps
  // events for up to 20 seconds until the marker file appears, and no dialog may be shown.
  const QString marker = env.path() + "/started";
  Send(113, {"/hide|touch|" + mw::ToCp1252(marker)});
  QElapsedTimer clock;
  clock.start();
  while (!QFile::exists(marker) && clock.elapsed() < 20000) QCoreApplication::processEvents();
  EXPECT_TRUE(QFile::exists(marker));
  EXPECT_TRUE(dialogs.empty());

  // A program that cannot start produces exactly one dialog listing the file, the parameters as
  // given (inner quotes included) and the error code.
  Send(113, {std::string("/no/such/program|-x \"y z\"")});
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0],
            "Execution error.\r\n\r\n   File = \"/no/such/program\"\r\n   Parameters = \"-x \"y z\"\"\r\n   Error code = 2");
}
