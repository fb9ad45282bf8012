/*
 * Checks the archive reader and writer on files built in memory, either with MakeArk or byte by
 * byte with HandMade. The layout HandMade writes is the tag ARK2, a cipher type byte and a
 * little-endian 32-bit table offset, followed by the item data. Then come the count and, for each
 * entry, a length byte, the name, the offset and the size. ErrorOf turns a failing reader
 * constructor into its message, so header and table faults are compared as text. The other tests
 * cover lookup without regard to case, duplicate names, raw .ogg items, items outside the file and
 * limits on names.
 */
#include <gtest/gtest.h>

#include "helpers.h"
#include "mw/mwark.h"
#include "mw/mwexcept.h"

using testutil::Bytes;
using testutil::MakeArk;

namespace {

std::string ErrorOf(const std::string& bytes) {
  TMwMemoryStream stream(bytes);
  try {
    TMwArkReader reader(stream);
  } catch (const EMwException& e) {
    return e.what();
  }
  return "";
}

void PutInt(std::string& s, int32_t v) {
  // Writes the lowest byte first. A negative value goes through uint32_t, so -20 comes out as EC
  // FF FF FF.
  for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * k)) & 0xFF));
}

// A plain (cipher type 0) archive whose table is written by hand.
std::string HandMade(const std::vector<std::tuple<std::string, int32_t, int32_t>>& entries, int32_t count,
                     const std::string& data = "") {
  std::string s = "ARK2";
  s.push_back(0);
  // The 9 bytes are the 4-byte tag, the type byte and the 4-byte offset, so the table starts right
  // after data.
  PutInt(s, static_cast<int32_t>(9 + data.size()));
  s += data;
  PutInt(s, count);
  for (const auto& [name, offset, size] : entries) {
    // The name length is stored in a single byte.
    s.push_back(static_cast<char>(name.size()));
    s += name;
    PutInt(s, offset);
    PutInt(s, size);
  }
  return s;
}

}  // namespace

TEST(ArkReader, HeaderErrorsCarryTheirMessages) {
  EXPECT_EQ(ErrorOf("ARK3\0\0\0\0\0"), "Unknown file format ($334B5241)");
  std::string badType = MakeArk(0, {});
  // Byte 4 is the cipher type, and 4 lies beyond the types 0 to 3 the reader accepts.
  badType[4] = 4;
  EXPECT_EQ(ErrorOf(badType), "Error #2719");
  EXPECT_EQ(ErrorOf("AR"), "Stream read error");
  EXPECT_EQ(ErrorOf(std::string("ARK2\0\x05\0", 7)), "Stream read error");
  // Truncated tables, tables outside the file, and huge counts with no entries.
  std::string table = HandMade({{"a.txt", 9, 1}, {"b.txt", 9, 1}}, 2, "x");
  // Every cut from 10 bytes (the header plus the one data byte) up to one byte short of the full
  // table must fail as a read error.
  for (size_t cut = 10; cut < table.size(); ++cut) EXPECT_EQ(ErrorOf(table.substr(0, cut)), "Stream read error") << cut;
  EXPECT_EQ(ErrorOf(HandMade({}, 0x7FFFFFFF)), "Stream read error");
  std::string outside = "ARK2";
  outside.push_back(0);
  PutInt(outside, 1 << 30);
  EXPECT_EQ(ErrorOf(outside), "Stream read error");
  std::string negative = "ARK2";
  negative.push_back(0);
  PutInt(negative, -20);
  EXPECT_EQ(ErrorOf(negative), "Stream read error");
}

TEST(ArkReader, EmptyAndNegativeCountsLoadAndFindNothing) {
  // A count of zero or below loads as an empty archive. Opening any name then throws "not found"
  // with that name.
  for (int32_t count : {0, -1, -100000}) {
    TMwMemoryStream stream(HandMade({}, count));
    TMwArkReader reader(stream);
    EXPECT_EQ(reader.Count(), 0);
    try {
      reader.Open("Intro.jpg");
      FAIL();
    } catch (const EMwException& e) {
      EXPECT_STREQ(e.what(), "Resource \"Intro.jpg\" not found");
    }
  }
}

TEST(ArkReader, LaterDuplicateWinsAndLookupIgnoresCase) {
  for (uint8_t type = 0; type <= 3; ++type) {
    std::string first = Bytes(50, 1), second = Bytes(70, 2), intro = Bytes(3000, 3);
    // The later A.JPG entry replaces the earlier a.jpg: the count stays 2, and the stored name
    // takes the later spelling.
    TMwMemoryStream stream(MakeArk(type, {{"a.jpg", first}, {"intro.jpg", intro}, {"A.JPG", second}}));
    TMwArkReader reader(stream);
    ASSERT_EQ(reader.Count(), 2);
    EXPECT_EQ(reader.Names(0), "A.JPG");
    EXPECT_EQ(reader.Open("a.jpg")->ReadAll(), second);
    EXPECT_EQ(reader.Open("Intro.JPG")->ReadAll(), intro) << "type " << int(type);
    EXPECT_EQ(reader.IndexOf("INTRO.jpg"), 1);
    EXPECT_EQ(reader.IndexOf("intro.bmp"), -1);
  }
}

TEST(ArkItems, FindGivesTheInsertionPointAndSortsAsWindowsDoes) {
  TMwArkItems items;
  // The accented pair differs only in case under Windows-1252, so it counts once and the later
  // spelling stays. The sorted order is a, b, C, D and then the accented name.
  for (const char* name : {"b", "D", "\xE9t\xE9", "a", "C", "\xC9T\xC9"}) items.Add({name, 0, 0});
  ASSERT_EQ(items.Count(), 5);
  EXPECT_EQ(items.Items(4).Name, "\xC9T\xC9");
  int index;
  EXPECT_FALSE(items.Find("bb", index));
  EXPECT_EQ(index, 2);
  EXPECT_TRUE(items.Find("c", index));
  EXPECT_EQ(index, 2);
}

TEST(ArkReader, OggItemsAreStoredAndReadRaw) {
  std::string song = Bytes(4000, 9);
  for (uint8_t type = 1; type <= 3; ++type) {
    std::string ark = MakeArk(type, {{"Song.OGG", song}, {"text.txt", song}});
    TMwMemoryStream stream(ark);
    TMwArkReader reader(stream);
    const TMwArkItem& item = reader.Items(reader.IndexOf("song.ogg"));
    EXPECT_EQ(ark.substr(static_cast<size_t>(item.Offset), song.size()), song);
    EXPECT_EQ(reader.Open("song.ogg")->ReadAll(), song);
    const TMwArkItem& text = reader.Items(reader.IndexOf("text.txt"));
    EXPECT_NE(ark.substr(static_cast<size_t>(text.Offset), song.size()), song);
    EXPECT_EQ(reader.Open("TEXT.txt")->ReadAll(), song);
  }
}

TEST(ArkReader, ItemsOutsideTheFileGiveShortReads) {
  std::string data = "0123456789";
  std::string file = HandMade({{"long.txt", 14, 1000}, {"neg.txt", -5, 10}, {"negsize.txt", 9, -3},
                               {"far.txt", 0x7FFFFFF0, 0x7FFFFFFF}},
                              4, data);
  TMwMemoryStream stream(file);
  TMwArkReader reader(stream);
  // The offset 14 with size 1000 runs past the end of the file, so the read gives everything from
  // 14 on, table bytes included.
  EXPECT_EQ(reader.Open("long.txt")->ReadAll(), file.substr(14));
  EXPECT_EQ(reader.Open("neg.txt")->ReadAll(), "");
  EXPECT_EQ(reader.Open("negsize.txt")->ReadAll(), "");
  EXPECT_EQ(reader.Open("far.txt")->ReadAll(), "");
}

TEST(ArkReader, InterleavedReadsOfTwoItemsStayInOrder) {
  std::string a = Bytes(1000, 11), b = Bytes(1000, 12);
  TMwMemoryStream stream(MakeArk(ctRolling, {{"a.bin", a}, {"b.bin", b}}));
  TMwArkReader reader(stream);
  // Each opened item keeps its own position over the shared parent stream. Alternating reads of 7
  // and 3 bytes must not mix the two positions up.
  auto sa = reader.Open("a.bin"), sb = reader.Open("b.bin");
  std::string ra, rb;
  char buffer[7];
  for (;;) {
    int64_t na = sa->Read(buffer, 7);
    ra.append(buffer, static_cast<size_t>(na));
    int64_t nb = sb->Read(buffer, 3);
    rb.append(buffer, static_cast<size_t>(nb));
    if (na == 0 && nb == 0) break;
  }
  EXPECT_EQ(ra, a);
  EXPECT_EQ(rb, b);
}

TEST(ArkWriter, RefusesNamesTheFormatCannotHold) {
  TMwMemoryStream stream;
  TMwArkWriter writer(stream, 0);
  EXPECT_THROW(writer.Add(std::string(256, 'a'), "x"), EMwException);
  EXPECT_THROW(writer.Add(std::string("a\0b", 3), "x"), EMwException);
  EXPECT_THROW(writer.Add("", "x"), EMwException);
  writer.Add(std::string(255, 'a'), "x");
  writer.Finish();
  TMwArkReader reader(stream);
  EXPECT_EQ(reader.Count(), 1);
}

TEST(ArkReader, NulInsideANameCutsIt) {
  // The stored name is 7 bytes long, but a reader loading it keeps only the part before the NUL.
  TMwMemoryStream stream(HandMade({{std::string("abc\0def", 7), 9, 0}}, 1));
  TMwArkReader reader(stream);
  EXPECT_EQ(reader.Names(0), "abc");
}
