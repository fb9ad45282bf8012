/*
 * Tests the string-list object through numbered messages, with Joined reading the lines back
 * joined by '|'. Cases cover the split rule, editing lines with attached integer values,
 * name=value lookup, sorting, and index and number errors. They also check that string arguments
 * are consumed while list arguments are only read.
 */
#include <gtest/gtest.h>

#include "kten/objects/ktstrlist.h"
#include "objects_fixture.h"

namespace {

class StringList : public ObjectsFixture {
protected:
  int32_t list = manager->CreateObject(kKtClassStringList);
  TKtStringListObject& List() { return *manager->FindAs<TKtStringListObject>(list); }
  std::string Joined() { return SendStr(list, 9, {Str("|")}); }
};

TEST_F(StringList, SplitRule) {
  struct Case {
    const char* text;
    const char* separator;
    const char* joined;  // lines joined by '|'
    int count;
  } cases[] = {
      {"a,b,c", ",", "a|b|c", 3}, {"a,,b", ",", "a||b", 3}, {"a,b,", ",", "a|b", 2},
      {",a", ",", "|a", 2},       {"", ",", "", 0},         {"a,b", "", "a,b", 1},
      {"a<>b<>", "<>", "a|b", 2}, {"abc", ",", "abc", 1},
  };
  // Message 10 splits the text by the separator. Empty pieces are kept except a final one, empty
  // text gives no lines, and an empty separator keeps the text whole.
  for (const auto& c : cases) {
    Send(list, 10, {Str(c.text), Str(c.separator)});
    EXPECT_EQ(SendInt(list, 1), c.count) << c.text;
    EXPECT_EQ(Joined(), c.joined) << c.text;
  }
}

TEST_F(StringList, EditingMessagesAndStringConsumption) {
  int32_t live = manager->Count();
  Send(list, 2, {Str("beta")});
  Send(list, 5, {0, Str("Alpha")});
  Send(list, 15, {Str("gamma"), 7});
  Send(list, 20, {Str("delta"), 9});
  Send(list, 16, {1, Str("x=42"), 5});
  // Insertions at 0 and 1 and three appends give this order. Message 17 reads back the integer
  // stored with a line, 6 matches text case-insensitively, and 18 and 19 look up the part after
  // '=' by name.
  EXPECT_EQ(Joined(), "Alpha|x=42|beta|gamma|delta");
  EXPECT_EQ(SendInt(list, 17, {3}), 7);
  EXPECT_EQ(SendInt(list, 17, {4}), 9);
  EXPECT_EQ(SendInt(list, 17, {1}), 5);
  EXPECT_EQ(SendInt(list, 6, {Str("BETA")}), 2);
  EXPECT_EQ(SendInt(list, 6, {Str("none")}), -1);
  EXPECT_EQ(SendStr(list, 18, {Str("X")}), "42");
  EXPECT_EQ(SendInt(list, 19, {Str("x")}), 42);
  EXPECT_EQ(SendStr(list, 18, {Str("y")}), "");
  Send(list, 8, {0, Str("alpha")});
  Send(list, 4, {1});
  Send(list, 13);
  EXPECT_EQ(Joined(), "alpha|beta|delta|gamma");
  EXPECT_EQ(SendStr(list, 7, {2}), "delta");
  // Every string argument was consumed, every result destroyed by the test.
  EXPECT_EQ(manager->Count(), live);
}

TEST_F(StringList, ListArgumentsAreReadNotConsumed) {
  Send(list, 10, {Str("a b"), Str(" ")});
  int32_t other = manager->CreateObject(kKtClassStringList);
  Send(other, 14, {list});
  Send(other, 3, {list});
  // Message 14 copies list's two lines into other and 3 appends them again. Appending other to
  // itself then adds its own four lines.
  Send(other, 3, {other});  // appending a list to itself doubles it
  EXPECT_EQ(SendStr(other, 9, {Str(",")}), "a,b,a,b,a,b,a,b");
  EXPECT_NE(manager->Find(list), nullptr);
  EXPECT_THROW(Send(other, 3, {Str("not a list")}), EMwException);
}

TEST_F(StringList, BadIndicesAndNumbersRaise) {
  Send(list, 2, {Str("12")});
  Send(list, 2, {Str("twelve")});
  EXPECT_EQ(SendInt(list, 12, {0}), 12);
  EXPECT_THROW(SendInt(list, 12, {1}), EMwException);
  // With two lines, both -1 and 2 are out of range for reading and deleting.
  for (int32_t bad : {-1, 2}) {
    EXPECT_THROW(SendStr(list, 7, {bad}), EMwException) << bad;
    EXPECT_THROW(Send(list, 4, {bad}), EMwException) << bad;
  }
  EXPECT_THROW(Send(list, 5, {3, Str("x")}), EMwException);
  Send(list, 5, {2, Str("end")});  // inserting at the end is allowed
  EXPECT_EQ(Joined(), "12|twelve|end");
  Send(list, 0);
  EXPECT_EQ(Joined(), "");
}

}  // namespace
