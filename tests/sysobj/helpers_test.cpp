// The text, number, answer and shell helpers behind the system object.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <set>

#include "kten/core/ktstrutil.h"
#include "kten/exercises/ktanswer.h"
#include "kten/services/ktshell.h"
#include "mw/mwexcept.h"
#include "mw/mwstr.h"

using namespace kt;

// Index and count are zero-based. An index at or past the end copies nothing and deletes nothing;
// a negative index copies from the start yet deletes nothing; a zero or negative count yields
// nothing; a count of INT32_MAX takes the rest without overflowing.
TEST(StrUtil, CopyDeleteAndPos) {
  struct Case { int32_t index, count; const char* copy; const char* del; };
  const Case cases[] = {
      {0, 3, "abc", "def"},   {1, 2, "bc", "adef"},    {4, 10, "ef", "abcd"},
      {6, 1, "", "abcdef"},   {9, 1, "", "abcdef"},    {-2, 3, "abc", "abcdef"},
      {2, 0, "", "abcdef"},   {2, -1, "", "abcdef"},   {0, 2147483647, "abcdef", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + "," + std::to_string(c.count));
    EXPECT_EQ(Copy("abcdef", c.index, c.count), c.copy);
    EXPECT_EQ(Delete("abcdef", c.index, c.count), c.del);
  }
  // Pos gives the zero-based first match and is case-sensitive; both an absent text and an empty
  // needle give -1.
  EXPECT_EQ(Pos("x", "abc"), -1);
  EXPECT_EQ(Pos("ab", "abcab"), 0);
  EXPECT_EQ(Pos("ca", "abcab"), 2);
  EXPECT_EQ(Pos("A", "abc"), -1);
  EXPECT_EQ(Pos("", "abc"), -1);
  // Replacement scans left to right and does not rescan inserted text: "aaa" with "aa" becomes
  // "ba". An empty pattern leaves the text unchanged.
  EXPECT_EQ(ReplaceAll("a-b-c", "-", "--"), "a--b--c");
  EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
  // NormalizeText trims, collapses whitespace runs to one space and lowercases, including bytes
  // above 0x7F, as the second case shows.
  EXPECT_EQ(NormalizeText("  Hello   World \t"), "hello world");
  EXPECT_EQ(NormalizeText("\xC4pfel  GR\xDCN"), "\xE4pfel gr\xFCn");
}

TEST(StrUtil, Fields) {
  // A separator is either a single character or "$" with two hex digits in either case; empty or
  // longer text gives '\0', and bad hex digits throw.
  EXPECT_EQ(FieldSeparator("|"), '|');
  EXPECT_EQ(FieldSeparator("$7C"), '|');
  EXPECT_EQ(FieldSeparator("$2c"), ',');
  EXPECT_EQ(FieldSeparator(""), '\0');
  EXPECT_EQ(FieldSeparator("ab"), '\0');
  EXPECT_THROW(FieldSeparator("$ZZ"), EMwException);

  struct Case { const char* text; int32_t count; };
  // Empty text has no fields; otherwise the count is the number of separators plus one, so "a||"
  // has 3.
  for (const Case& c : {Case{"", 0}, Case{"a", 1}, Case{"a|b", 2}, Case{"|", 2}, Case{"a||", 3}})
    EXPECT_EQ(FieldCount(c.text, '|'), c.count) << c.text;

  // Fields are zero-based and empty fields count; an index out of range on either side gives an
  // empty string.
  EXPECT_EQ(GetField("a|b|c", '|', 1), "b");
  EXPECT_EQ(GetField("a|b|c", '|', 3), "");
  EXPECT_EQ(GetField("a|b|c", '|', -1), "");
  EXPECT_EQ(GetField("a||c", '|', 2), "c");
  EXPECT_EQ(SetField("a|b|c", '|', 1, "X"), "a|X|c");
  // SetField pads with separators up to the index: "a" with index 3 becomes "a|||X". A negative
  // index leaves the text unchanged.
  EXPECT_EQ(SetField("a", '|', 3, "X"), "a|||X");
  EXPECT_EQ(SetField("", '|', 0, "X"), "X");
  EXPECT_EQ(SetField("", '|', 2, "X"), "||X");
  EXPECT_EQ(SetField("a|b", '|', -1, "X"), "a|b");
  EXPECT_EQ(SetField("a,b", ',', 0, ""), ",b");
}

// Results round half away from zero on the decimal value and use the given separator. With an
// empty separator no point is written: 7*2 at 1 decimal is 14.0, shown as "140", and 7/2 is 3.5,
// shown as "35". -0.001 rounds to "0.00" without a sign, and exponent notation is accepted.
TEST(StrUtil, Decimals) {
  struct Case { const char* a; const char* b; int32_t decimals; const char* sep; const char* product; const char* quotient; };
  const Case cases[] = {
      {"1.5", "2", 2, ",", "3,00", "0,75"},
      {"10", "3", 3, ".", "30.000", "3.333"},
      {"2.5", "0.5", 0, ",", "1", "5"},
      {"-1.25", "2", 1, ".", "-2.5", "-0.6"},
      {"0.5", "1", 0, ".", "1", "1"},          // halves away from zero
      {"-0.5", "1", 0, ".", "-1", "-1"},
      {"1.005", "1", 2, ".", "1.01", "1.01"},  // decimal rounding, not binary
      {"0.125", "1", 2, ".", "0.13", "0.13"},
      {"99.99", "1", 1, ".", "100.0", "100.0"},
      {"123456789", "1000", 0, ".", "123456789000", "123457"},
      {" 7 ", "2", 1, "", "140", "35"},
      {"-0.001", "1", 2, ".", "0.00", "0.00"},
      {"1e3", "2", 0, ".", "2000", "500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    EXPECT_EQ(MultiplyDecimal(c.a, c.b, c.decimals, c.sep), c.product);
    EXPECT_EQ(DivideDecimal(c.a, c.b, c.decimals, c.sep), c.quotient);
  }
  // Malformed numbers give an empty string rather than an exception; only division by zero throws.
  for (const char* bad : {"", "1,5", "abc", "1.2.3", "inf", "nan", "0x10", "."}) {
    EXPECT_EQ(MultiplyDecimal(bad, "2", 2, ","), "") << bad;
    EXPECT_EQ(DivideDecimal("2", bad, 2, ","), "") << bad;
  }
  EXPECT_THROW(DivideDecimal("1", "0", 2, ","), EMwException);
}

TEST(StrUtil, HexPaddingSequencesAndNames) {
  // IntToHex is upper case, pads to at least the width and never truncates; negative values print
  // as their 32-bit pattern. ZeroPadded pads the digits after the sign.
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(IntToHex(0x1234ABCD, 2), "1234ABCD");
  EXPECT_EQ(IntToHex(-1, 0), "FFFFFFFF");
  EXPECT_EQ(ZeroPadded(-5, 3), "-005");

  // RandomSequence(1, 3, 2, ",") shuffles 1..3, pads each to 2 digits and joins them: 3*2 digits +
  // 2 commas = 8 characters. Low above high gives an empty string, and a range spanning all of
  // int32 throws.
  std::string seq = RandomSequence(1, 3, 2, ",");
  ASSERT_EQ(seq.size(), 8u);
  std::multiset<std::string> items;
  for (int i = 0; i < 3; ++i) items.insert(GetField(seq, ',', i));
  EXPECT_EQ(items, (std::multiset<std::string>{"01", "02", "03"}));
  EXPECT_EQ(RandomSequence(5, 4, 1, ","), "");
  EXPECT_EQ(RandomSequence(7, 7, 0, ","), "7");
  EXPECT_THROW(RandomSequence(INT32_MIN, INT32_MAX, 1, ","), EMwException);
  for (int i = 0; i < 200; ++i) {
    int32_t r = RandomRange(-2, 2);
    EXPECT_TRUE(r >= -2 && r <= 2);
  }
  // Only checks that the full int32 range returns without throwing.
  EXPECT_EQ(RandomRange(INT32_MIN, INT32_MAX) >= INT32_MIN, true);

  EXPECT_EQ(GroupThousands(1234567), "1.234.567");
  EXPECT_EQ(GroupThousands(999), "999");
  EXPECT_EQ(GroupThousands(1000), "1.000");
  EXPECT_EQ(GroupThousands(0), "0");

  const std::string text = "123456789";
  // 0xCBF43926 is the standard CRC-32 check value for "123456789".
  EXPECT_EQ(mw::Crc32(text.data(), text.size()), 0xCBF43926u);
}

// Apostrophe-like bytes become ', case and outer blanks go, and in these cases a whitespace run
// collapses to its first character: a space in the first case, a tab in the second.
TEST(Answer, Normalisation) {
  struct Case { const char* text; const char* normal; };
  const Case cases[] = {
      {"  It\xB4s  ", "it's"},         {"Don\x92T", "don't"},
      {"a \t\r\n b", "a b"},           {"a\t  b", "a\tb"},
      {"\xC9T\xC9", "\xE9t\xE9"},      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeAnswer(c.text), c.normal) << c.text;
}

// The closest alternative shares the longest prefix with the normalised answer, and the earlier
// one wins a tie or when nothing is shared. A match needs equality after normalisation; an empty
// answer does not match the empty second alternative of "x|", yet matches an empty list.
TEST(Answer, ClosestAndMatches) {
  struct Case { const char* answer; const char* alternatives; const char* closest; bool matches; };
  const Case cases[] = {
      {"sits", "sat|sits", "sits", true},
      {"SITS ", "sat|sits", "sits", true},
      {"si", "sat|sits", "sits", false},
      {"s", "sat|sits", "sat", false},         // tie: the earlier alternative
      {"xyz", "sat|sits", "sat", false},       // nothing shared: the first alternative
      {"it\xB4s", "its|It's", "It's", true},
      {"a  b", "a b|ab", "a b", true},
      {"", "x|", "x", false},                  // an empty answer shares nothing
      {"", "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + " / " + c.alternatives);
    EXPECT_EQ(ClosestAnswer(c.answer, std::string_view(c.alternatives)), c.closest);
    EXPECT_EQ(AnswerMatches(c.answer, c.alternatives), c.matches);
  }
}

// Backslashes become separators and each existing component is matched without regard to case; a
// component that does not exist keeps its given spelling, and so does everything after it.
// Relative paths resolve against the given base.
TEST(Shell, NativePathFindsFilesWithoutRegardToCase) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath("Media/Sub"));
  QFile f(dir.path() + "/Media/Sub/Clip.WAV");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  EXPECT_EQ(NativePath("media\\sub\\clip.wav", dir.path()), dir.path() + "/Media/Sub/Clip.WAV");
  EXPECT_EQ(NativePath(mw::ToCp1252(dir.path()) + "\\MEDIA\\SUB\\clip.wav"), dir.path() + "/Media/Sub/Clip.WAV");
  EXPECT_EQ(NativePath("media\\missing\\x.wav", dir.path()), dir.path() + "/Media/missing/x.wav");
}

// Each name is claimed by creating an empty file, so 20 calls give 20 distinct files; a directory
// that does not exist gives an empty string.
TEST(Shell, UniqueTempFileNamesAreClaimed) {
  QTemporaryDir dir;
  const std::string prefix = mw::ToCp1252(dir.path()) + "\\~";
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    std::string name = UniqueTempFileName(prefix, ".tmp");
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(QFile::exists(mw::FromCp1252(name))) << name;
    EXPECT_EQ(QFileInfo(mw::FromCp1252(name)).size(), 0);
    EXPECT_TRUE(names.insert(name).second) << "name handed out twice: " << name;
  }
  EXPECT_EQ(UniqueTempFileName(mw::ToCp1252(dir.path()) + "/no/such/dir/~", ".tmp"), "");
}
