// The learner data store and its file format.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "kten/users/ktreg.h"
#include "mw/mwexcept.h"
#include "scratch.h"

namespace {

// Copies the 4 bytes of v in the host's byte order; the expected file bytes are built from this,
// so the tests assume the store writes integers the same way.
std::string Int(int32_t v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}
// A string is its length as a 4-byte integer followed by its bytes, so Str("ab") is 6 bytes; an
// item is its name, type and value strings in that order, so Item("a", "S", "v") is 15 bytes.
std::string Str(const std::string& s) { return Int(static_cast<int32_t>(s.size())) + s; }
std::string Item(const std::string& n, const std::string& t, const std::string& v) { return Str(n) + Str(t) + Str(v); }

// Returns the message of the EMwException that Parse throws, or an empty string when the bytes
// parse; any other exception type passes on to the test.
std::string ParseError(const std::string& bytes) {
  try {
    TKtReg::Parse(bytes);
  } catch (const EMwException& e) {
    return e.what();
  }
  return {};
}

class Store : public ScratchTest {
protected:
  std::string File() const { return users_ + "/anna.ktr"; }
};

TEST_F(Store, WritesItemsInNameOrder) {
  TKtReg store(File());
  // Deleting from an empty store removes nothing, and the check below shows that no file is
  // written then.
  store.DeleteMatching("", "");
  EXPECT_FALSE(fs::exists(File()));  // nothing removed, nothing saved
  store.Save();
  // An empty store saves as the magic "KTR1" plus a count of 0.
  EXPECT_EQ(ReadFile(File()), std::string("KTR1") + Int(0));  // 8 bytes
  store.PutString("b", "two");
  store.PutBool("a", true);
  store.PutString("B", "");
  // Each Put saved the file without a call to Save; items come out sorted by byte order, so
  // upper-case "B" precedes "a" and "b".
  EXPECT_EQ(ReadFile(File()),
            std::string("KTR1") + Int(3) + Item("B", "S", "") + Item("a", "B", "1") + Item("b", "S", "two"));
  store.PutString("b", "again");  // replaces
  TKtReg reread(File());
  EXPECT_EQ(reread.Items().Count(), 3u);
  EXPECT_EQ(reread.GetString("b", "x"), "again");
  // A save writes through File() + ".new" (the failed-save test below blocks that name), and after
  // a good save it must be gone.
  EXPECT_FALSE(fs::exists(File() + ".new"));
}

TEST_F(Store, TypedReadsFallBackToTheDefault) {
  TKtReg store;  // memory only
  store.PutBool("flag", true);
  store.Put("word", "B", "yes");
  store.Put("zero", "B", "0");
  store.PutString("text", "1");
  // Get and its typed forms return the default unless the stored type matches the asked one
  // exactly; GetBool also reads only "1" as true and "0" as false, and any other B value, such as
  // "yes", as the default.
  EXPECT_EQ(store.GetString("flag", "dflt"), "dflt");  // stored as B, asked as S
  EXPECT_TRUE(store.GetBool("flag", false));
  EXPECT_TRUE(store.GetBool("word", true));
  EXPECT_FALSE(store.GetBool("word", false));
  EXPECT_FALSE(store.GetBool("zero", true));
  EXPECT_FALSE(store.GetBool("text", false));  // stored as S
  EXPECT_EQ(store.Get("text", "s", "dflt"), "dflt");  // types compare exactly
  EXPECT_EQ(store.GetString("missing", "dflt"), "dflt");
}

TEST_F(Store, DeleteMatchingByPrefixAndSuffix) {
  TKtReg store(File());
  for (const char* n : {"a", "q1", "q2", "xq", "q_done", "a_done"}) store.PutString(n, "v");
  // DeleteMatching removes names that start with the first argument and end with the second, an
  // empty argument matching any name; so ("q", "") drops "q1", "q2" and "q_done" but keeps "xq".
  store.DeleteMatching("q", "");
  auto names = [&store] {
    std::vector<std::string> v;
    for (const auto& i : store.Items().Items()) v.push_back(i.name);
    return v;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "a_done", "xq"}));
  store.DeleteMatching("", "_done");
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "xq"}));
  // With both given, a name must match at both ends: "xq" starts with "x" and ends with "q".
  store.DeleteMatching("x", "q");
  EXPECT_EQ(names(), std::vector<std::string>{"a"});
  EXPECT_TRUE(store.Delete("a"));
  EXPECT_FALSE(store.Delete("a"));
  // The deletes were saved as they happened, so a fresh read finds no items.
  EXPECT_EQ(TKtReg(File()).Items().Count(), 0u);
}

TEST_F(Store, FindPositionsAreInsertionPoints) {
  // Items stay sorted; Find sets pos to the index of the match or, on a miss, to where the name
  // would be inserted: "a" at 0 before all, "e" at 2 between "d" and "f", "g" at 3 after all.
  TKtRegItems items;
  for (const char* n : {"b", "d", "f"}) items.Put({n, "S", ""});
  size_t pos;
  EXPECT_TRUE(items.Find("d", pos));
  EXPECT_EQ(pos, 1u);
  EXPECT_FALSE(items.Find("a", pos));
  EXPECT_EQ(pos, 0u);
  EXPECT_FALSE(items.Find("e", pos));
  EXPECT_EQ(pos, 2u);
  EXPECT_FALSE(items.Find("g", pos));
  EXPECT_EQ(pos, 3u);
  EXPECT_FALSE(items.Find("D", pos));  // case-sensitive, byte order: "D" < "b"
  EXPECT_EQ(pos, 0u);
}

TEST(Ktr1, ReadsWhatOthersWroteAndRejectsDamage) {
  const std::string head = "KTR1";
  // Out of order and repeated names: sorted, the later one counts.
  TKtRegParseInfo info;
  // The count says 3 and three items follow, then two stray bytes: parsing reads exactly count
  // items, keeps the last of a repeated name, and reports the rest as trailingBytes instead of
  // failing.
  TKtRegItems items =
      TKtReg::Parse(head + Int(3) + Item("z", "S", "1") + Item("a", "B", "0") + Item("z", "S", "2") + "xx", &info);
  ASSERT_EQ(items.Count(), 2u);
  EXPECT_EQ(items[0].name, "a");
  EXPECT_EQ(items[1].value, "2");
  EXPECT_FALSE(info.inOrder);
  EXPECT_EQ(info.itemsRead, 3u);
  EXPECT_EQ(info.uniqueItems, 2u);
  EXPECT_EQ(info.trailingBytes, 2u);
  // Counts of zero or less mean no items; negative lengths read as empty.
  EXPECT_EQ(TKtReg::Parse(head + Int(-7) + "junk").Count(), 0u);
  // The name length -5 reads as an empty name, and parsing goes on with the type and value
  // strings.
  items = TKtReg::Parse(head + Int(1) + Int(-5) + Str("S") + Str("v"));
  ASSERT_EQ(items.Count(), 1u);
  EXPECT_EQ(items[0].name, "");

  // Offsets count from the file start, magic and count taking 8 bytes: after one 15-byte Item("a",
  // "S", "v") the next item would start at 23; in the cut item the value's 5 bytes would start at
  // 25, where only 3 of the 20 kept bytes remain.
  struct Bad {
    const char* what;
    std::string bytes;
    std::string error;
  } bad[] = {
      {"empty file", "", "Unsupported or corrupt user data file"},
      {"wrong magic", "KTR2" + Int(0), "Unsupported or corrupt user data file"},
      {"lower-case magic", "ktr1" + Int(0), "Unsupported or corrupt user data file"},
      {"no count", head + "\x01", "Read error: user data file is truncated (4 bytes needed at offset 4, 1 left)"},
      {"count beyond the data", head + Int(0x7FFFFFFF) + Item("a", "S", "v"),
       "Read error: user data file is truncated (4 bytes needed at offset 23, 0 left)"},
      {"length beyond the data", head + Int(1) + Int(0x7FFFFFF0) + "abc",
       "Read error: user data file is truncated (2147483632 bytes needed at offset 12, 3 left)"},
      {"cut in a value", head + Int(1) + Item("name", "S", "value").substr(0, 20),
       "Read error: user data file is truncated (5 bytes needed at offset 25, 3 left)"},
  };
  for (const auto& b : bad) EXPECT_EQ(ParseError(b.bytes), b.error) << b.what;
}

TEST_F(Store, LoadErrorsNameTheFileAndNeverLookEmpty) {
  WriteFile(File(), "KTR1" + Int(2) + Item("a", "S", "v"));
  try {
    TKtReg store(File());
    FAIL() << "a truncated file was read";
  } catch (const EMwException& e) {
    // A load error is the parse message with the file's path appended in quotes; a count of 2 with
    // one item fails at offset 23 as in the Ktr1 test.
    EXPECT_EQ(std::string(e.what()), "Read error: user data file is truncated (4 bytes needed at offset 23, 0 left): \"" +
                                         File() + "\"");
  }
  // Bytes with another magic also fail to load, not yield an empty store.
  WriteFile(File(), "PK\x03\x04");
  EXPECT_THROW(TKtReg{File()}, EMwException);
  // A path that exists but cannot be read as a file is an error, not an empty
  // store that the next save would write over.
  fs::remove(File());
  fs::create_directories(File());
  EXPECT_THROW(TKtReg{File()}, EMwException);
  // A missing file is a new learner.
  EXPECT_EQ(TKtReg(users_ + "/new.ktr").Items().Count(), 0u);
}

TEST_F(Store, FailedSaveLeavesTheOldFile) {
  TKtReg store(File());
  store.PutString("a", "1");
  // A directory where the temporary file would go makes the save fail.
  fs::create_directories(File() + ".new");
  EXPECT_THROW(store.PutString("b", "2"), EMwException);
  // The failed Put leaves the file as the previous save wrote it, holding only "a".
  EXPECT_EQ(TKtReg(File()).Items().Count(), 1u);
}

}  // namespace

namespace {

// A symlink with the temporary file's name points outside the users directory; the save must not
// write through it, so the target keeps its bytes, the new value is stored, and the link is gone
// afterwards.
TEST_F(Store, SaveNeverWritesThroughALinkInTheUsersDirectory) {
  WriteFile(root_ + "/victim.txt", "precious");
  fs::create_symlink(root_ + "/victim.txt", File() + ".new");
  TKtReg store(File());
  store.PutString("a", "1");
  EXPECT_EQ(ReadFile(root_ + "/victim.txt"), "precious");
  EXPECT_EQ(TKtReg(File()).GetString("a", ""), "1");
  EXPECT_FALSE(fs::exists(File() + ".new"));
}

}  // namespace
