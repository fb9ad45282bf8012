/*
 * Checks the cipher tables and routines and the streams built on them. Reference restates each
 * cipher type one byte at a time from the byte's position q. The fast Decipher and Encipher
 * routines must agree with it from several start offsets and must undo each other. Then come the
 * cipher stream, which must give the same bytes however reads are split and must cut writes into
 * chunks, and the client stream, which exposes a clamped window of its parent.
 */
#include <gtest/gtest.h>

#include "helpers.h"
#include "mw/mwcipher.h"
#include "mw/mwexcept.h"
#include "mw/mwstr.h"

using testutil::Bytes;

TEST(CipherKeys, SubstDecodeInvertsSubstEncodeAndTablesNeverChange) {
  const auto& enc = mw::SubstEncode();
  const auto& dec = mw::SubstDecode();
  bool seen[256] = {};
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(dec[enc[b]], b);
    seen[enc[b]] = true;
  }
  for (bool s : seen) EXPECT_TRUE(s);  // a permutation
  // The tables are part of the file format: archives written today must stay
  // readable, so their contents are pinned.
  EXPECT_EQ(mw::Crc32(enc.data(), enc.size()), 0xEA81C00Eu) << std::hex << mw::Crc32(enc.data(), enc.size());
  EXPECT_EQ(mw::Crc32(mw::RollingKey().data(), 251), 0x482B4DD4u)
      << std::hex << mw::Crc32(mw::RollingKey().data(), 251);
  EXPECT_EQ(mw::kXorKeyByte, 0x6D);
}

// The ciphers as the format defines them, byte by byte.
static uint8_t Reference(uint8_t type, uint8_t b, int64_t q) {
  switch (type) {
    case ctXor: return b ^ 0x6D;
    // The byte's position is taken modulo 239 and indexes the key modulo 251. Both are prime, so
    // the pair repeats only every 239 * 251 = 59989 bytes.
    case ctRolling: return static_cast<uint8_t>(b ^ (q % 239) ^ mw::RollingKey()[static_cast<size_t>(q % 251)]);
    case ctSubst: return mw::SubstDecode()[b];
    default: return b;
  }
}

TEST(CipherKeys, FastRoutinesMatchTheDefinitionAtAnyPosition) {
  for (uint8_t type = 0; type <= 3; ++type) {
    // 59988 and 59989 sit on either side of the point where both moduli wrap together. 1000003
    // tests a far start.
    for (int64_t start : {int64_t{0}, int64_t{5}, int64_t{59988}, int64_t{59989}, int64_t{1000003}}) {
      std::string data = Bytes(200000, static_cast<unsigned>(start) + type);
      std::string work = data;
      mw::Decipher(type, work.data(), static_cast<int64_t>(work.size()), start);
      for (size_t k = 0; k < data.size(); ++k)
        ASSERT_EQ(static_cast<uint8_t>(work[k]), Reference(type, static_cast<uint8_t>(data[k]), start + static_cast<int64_t>(k)))
            << "type " << int(type) << " start " << start << " byte " << k;
      mw::Encipher(type, work.data(), static_cast<int64_t>(work.size()), start);
      ASSERT_EQ(work, data) << "type " << int(type);
    }
  }
}

TEST(CipherStream, RejectsUnknownType) {
  TMwMemoryStream parent;
  try {
    TMwCipherStream s(parent, 4);
    FAIL();
  } catch (const EMwException& e) {
    EXPECT_STREQ(e.what(), "Error #2719");
  }
}

TEST(CipherStream, PieceReadsEqualOneReadForEveryType) {
  for (uint8_t type = 0; type <= 3; ++type) {
    TMwMemoryStream parent(Bytes(2000, 7));
    TMwCipherStream cipher(parent, type);
    // Reading 10 bytes whole, and then one at a time from the same position, must give equal
    // bytes. This shows that each byte is keyed by its stream position.
    cipher.SetPosition(1000);
    char whole[10];
    ASSERT_EQ(cipher.Read(whole, 10), 10);
    cipher.SetPosition(1000);
    for (int k = 0; k < 10; ++k) {
      char one;
      ASSERT_EQ(cipher.Read(&one, 1), 1);
      EXPECT_EQ(one, whole[k]) << "type " << int(type) << " byte " << k;
    }
  }
}

TEST(CipherStream, WritesInChunksOfTheWorkBufferWithoutTouchingTheSource) {
  testutil::RecordingStream parent;
  TMwCipherStream cipher(parent, ctRolling);
  std::string data = Bytes(200000, 3);
  std::string copy = data;
  parent.SetPosition(17);
  EXPECT_EQ(cipher.Write(data.data(), 200000), 200000);
  EXPECT_EQ(data, copy);
  // 200000 = 3 * 65536 + 3392. The source buffer stays unchanged, and the stream started at parent
  // position 17.
  EXPECT_EQ(parent.writes, (std::vector<int64_t>{65536, 65536, 65536, 3392}));
  // Each chunk enciphered with its own position: reading back gives the data.
  cipher.SetPosition(17);
  std::string back(200000, '\0');
  EXPECT_EQ(cipher.Read(back.data(), 200000), 200000);
  EXPECT_EQ(back, data);
}

TEST(CipherStream, ShortWriteStopsAndReportsWhatWasAccepted) {
  testutil::RecordingStream parent;
  parent.limit = 70000;
  TMwCipherStream cipher(parent, ctSubst);
  std::string data = Bytes(200000, 4);
  // The parent takes only 70000 bytes: the first 65536-byte chunk in full and the second in part.
  // Write stops there and answers what was accepted.
  EXPECT_EQ(cipher.Write(data.data(), 200000), 70000);
  EXPECT_EQ(parent.writes.size(), 2u);
}

TEST(ClientStream, WindowReadsSeeksAndGrows) {
  TMwMemoryStream parent(Bytes(300, 1));
  // The window covers parent bytes 100 to 109, so a 50-byte read yields only 10.
  TMwClientStream client(parent, 100, 10);
  char buffer[50];
  EXPECT_EQ(client.Read(buffer, 50), 10);
  EXPECT_EQ(std::string(buffer, 10), parent.Data().substr(100, 10));
  EXPECT_EQ(client.Read(buffer, 50), 0);

  struct SeekCase { int64_t offset; int origin; int64_t expected; };
  // Seeks are clamped to 0 through the window size, with origin 0 from the start, 1 from the
  // current position and 2 from the end. For example, -10 from position 4 gives 0, and 5 past the
  // end gives 10.
  for (auto c : {SeekCase{-5, 0, 0}, SeekCase{5, 2, 10}, SeekCase{-3, 2, 7}, SeekCase{50, 0, 10},
                 SeekCase{4, 0, 4}, SeekCase{-10, 1, 0}})
    EXPECT_EQ(client.Seek(c.offset, c.origin), c.expected) << c.offset << "/" << c.origin;

  client.Seek(0, 2);
  // A write at the end extends the window into the parent at offset 110 and grows its size from 10
  // to 14.
  EXPECT_EQ(client.Write("abcd", 4), 4);
  EXPECT_EQ(client.Size(), 14);
  EXPECT_EQ(parent.Data().substr(110, 4), "abcd");
  client.Seek(0, 0);
  EXPECT_EQ(client.Read(buffer, 50), 14);
}

TEST(ClientStream, WindowsBeforeOrBeyondTheParentGiveShortReads) {
  TMwMemoryStream parent(Bytes(100, 2));
  char buffer[64];
  TMwClientStream before(parent, -10, 20);
  EXPECT_EQ(before.Read(buffer, 64), 0);
  TMwClientStream past(parent, 90, 50);
  EXPECT_EQ(past.Read(buffer, 64), 10);
  TMwClientStream negative(parent, 10, -5);
  EXPECT_EQ(negative.Read(buffer, 64), 0);
}
