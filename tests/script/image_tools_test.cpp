/*
 * Tests of the script-image tools: the assembler turns source into an image, the disassembler
 * lists an image back as assembler source, and LoadImage puts an image's bytes into a TKtProcessor
 * and answers its entry points. Round trips feed the output of ListImage back through Assemble and
 * compare bytes, so anything the listing loses shows up as a difference. Processor runs attach a
 * Recorder that logs object creation and method calls in place of real objects.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "kten/script/ktasm.h"
#include "kten/script/ktdis.h"
#include "kten/script/ktimage.h"
#include "script_support.h"

using namespace kttest;

namespace {

std::istringstream Stream(const std::vector<uint8_t>& bytes) {
  return std::istringstream(std::string(bytes.begin(), bytes.end()));
}

ktimage::Image Roundtrip(const ktimage::Image& image, const ktdis::Options& options = {}) {
  std::string listing = ktdis::ListImage(image, options);
  return ktasm::Assemble(listing, "listing.kasm").image;
}

}  // namespace

// The assembled example is checked three ways: a slice of its body against fixed bytes, its symbol
// table, and a run. The onMethod handler answers message 2 with 4711, which ends up in result. The
// global at sysobj holds 100 after main, and the events show object 100 created with class 1, then
// sent message 2 by main and -1 by the stop routine.
TEST(ScriptImage, WorkedExampleRunsAgainstAStandInObjectManager) {
  ktasm::Output out = ktasm::AssembleFile(KT_TEST_DATA_DIR "/worked_example.kasm");
  const std::vector<uint8_t> routine(out.image.body.begin() + 32, out.image.body.begin() + 53);
  EXPECT_EQ(routine, (std::vector<uint8_t>{0x1F, 0x1F, 0x1E, 4, 0, 0, 0, 0x1E, 2, 0, 0, 0, 0x1E, 0xD4, 0x36, 0x01, 0x00,
                                          0x24, 0x27, 0x23, 0x06}));
  EXPECT_EQ(out.symbols.at("sysobj"), 79572);
  EXPECT_GE(out.symbols.at("sysobj"), out.dataStart);  // data after the code
  EXPECT_GT(out.image.header.stopEntry, out.image.header.mainEntry);

  std::vector<uint8_t> bytes = out.image.Bytes();
  // The bytes are the 20-byte header followed by the body.
  ASSERT_EQ(bytes.size(), 20 + out.image.body.size());
  auto stream = Stream(bytes);
  TKtStack stack;
  TKtProcessor p(stack);
  Recorder r;
  r.Attach(p);
  r.onMethod = [](TKtProcessor& sender, int32_t, int32_t msg) {
    if (msg == 2) sender.Stack().Push(4711);  // pops nothing, pushes the result
  };
  ktimage::Entries entries = ktimage::LoadImage(stream, p, "worked.bin");
  EXPECT_EQ(entries.mainEntry, out.symbols.at("main"));
  EXPECT_EQ(entries.stopEntry, out.symbols.at("finish"));
  p.Run(entries.mainEntry);
  EXPECT_EQ(stack.Size(), 0);
  EXPECT_EQ(p.ReadGlobal(79572), 100);
  EXPECT_EQ(p.ReadGlobal(out.symbols.at("result")), 4711);
  p.Run(entries.stopEntry);
  EXPECT_EQ(r.events, (std::vector<Event>{{"create", 1, 0}, {"method", 100, 2}, {"method", 100, -1}}));
  EXPECT_EQ(stack.Size(), 0);
}

TEST(ScriptImage, ShortStreamsFailInTheHeaderNamingTheImage) {
  // Every length below the 20-byte header, an empty stream included, fails with one message naming
  // the image and its byte count.
  for (size_t length : {0u, 12u, 19u}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> bytes(length, 0);
    auto stream = Stream(bytes);
    TKtStack stack;
    TKtProcessor p(stack);
    try {
      ktimage::LoadImage(stream, p, "bytecode.bin");
      ADD_FAILURE() << "no error";
    } catch (const EKtImage& e) {
      EXPECT_EQ(std::string(e.what()), "Stream read error: the script image \"bytecode.bin\" holds " +
                                           std::to_string(length) + " bytes, too few for its 20-byte header");
    }
  }
}

// The header records a body size of 3, but the loader takes the whole body. So the word at tail is
// there to be loaded and then overwritten with 5.
TEST(ScriptImage, HeaderWordsBeyondTheEntriesAreIgnored) {
  // Wrong magic, reserved word and body size; bytes beyond the recorded body
  // size are part of the body.
  ktasm::Output out = ktasm::Assemble(
      ".main start\n.magic \"XXXX\"\n.reserved 7\n.bodysize 3\n"
      "start: zero\n zero\n loadcon 4\n loadcon tail\n gload\n store\n"
      " loadcon tail\n loadcon 5\n gstore\n returnval\n"
      ".data\ntail: .word 0x12345678\n",
      "odd.kasm");
  auto stream = Stream(out.image.Bytes());
  TKtStack stack;
  TKtProcessor p(stack);
  ktimage::Entries entries = ktimage::LoadImage(stream, p, "odd.bin");
  EXPECT_EQ(p.BodySize(), int32_t(out.image.body.size()));
  p.Run(entries.mainEntry);
  EXPECT_EQ(Cells(stack), (std::vector<int32_t>{0x12345678}));
  EXPECT_EQ(p.ReadGlobal(out.symbols.at("tail")), 5);
}

// A default image has an empty body. The load succeeds and the first fetch at entry 0 fails with
// processor code 12.
TEST(ScriptImage, HeaderOnlyImageLoadsAnEmptyBodyThatFailsOnFetch) {
  ktimage::Image image;
  image.header.mainEntry = 0;
  auto stream = Stream(image.Bytes());
  TKtStack stack;
  TKtProcessor p(stack);
  ktimage::Entries entries = ktimage::LoadImage(stream, p, "empty.bin");
  EXPECT_EQ(p.BodySize(), 0);
  try {
    p.Run(entries.mainEntry);
    ADD_FAILURE() << "no error";
  } catch (const EKtProcessor& e) {
    EXPECT_EQ(e.Code(), 12);
  }
}

// Layout: four 5-byte loadcons, a 2-byte loadc and a 1-byte return make 23 code bytes. Data
// follows at 23: g1 as two 4-byte cells, s at 31 with 4 bytes, then three bytes and two words,
// ending at 46 where the texts start. Repeated texts share one copy, so both "hi" loadcons point
// at 46 and the next text lands at 49. .string data stays in the data section.
TEST(Assembler, LaysOutCodeThenDataThenTexts) {
  ktasm::Output out = ktasm::Assemble(
      "; comment line\n"
      ".main go\n"
      ".data\n"
      "g1: .cells 2\n"
      ".code\n"
      "go: loadcon \"hi\"   ; a text\n"
      "    loadcon g1+4\n"
      "    loadcon \"hi\"\n"
      "    loadcon \"a\\\"b\\x41\"\n"
      ".data\n"
      "s: .string \"x\\r\\n\"\n"
      "   .byte 1, -1, 0x7f\n"
      "   .word g1, -2\n"
      ".code\n"
      "    LOADC -128\n"
      "    return\n",
      "t.kasm");
  const auto& b = out.image.body;
  // Code: four loadcons, loadc, return = 23 bytes; then data; then the texts.
  EXPECT_EQ(out.dataStart, 23);
  EXPECT_EQ(out.symbols.at("go"), 0);
  EXPECT_EQ(out.symbols.at("g1"), 23);
  EXPECT_EQ(out.symbols.at("s"), 31);
  const std::vector<uint8_t> expected = {
      30, 46, 0, 0, 0,  // "hi" at 46
      30, 27, 0, 0, 0,  // g1+4
      30, 46, 0, 0, 0,  // the same text once
      30, 49, 0, 0, 0,  // a"bA at 49
      41, 0x80, 5,      // loadc -128, return
      0, 0, 0, 0, 0, 0, 0, 0,                  // g1
      'x', '\r', '\n', 0,                      // s
      1, 0xFF, 0x7F,                           // bytes
      23, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF,     // words
      'h', 'i', 0, 'a', '"', 'b', 'A', 0};
  EXPECT_EQ(b, expected);
  EXPECT_EQ(out.image.header.bodySize, expected.size());
  EXPECT_EQ(out.image.header.magic, ktimage::kMagic);
}

// Each case must throw EKtAsm with a text that starts with file name and line. Blank lines are
// counted, as the duplicate-label case shows.
TEST(Assembler, ErrorsNameFileAndLine) {
  struct Case {
    const char* source;
    const char* message;
  };
  const Case cases[] = {
      {"zero\nfrobnicate\n", "bad.kasm:2: unknown instruction \"frobnicate\""},
      {"loadcon nowhere\n", "bad.kasm:1: undefined label \"nowhere\""},
      {"a: zero\n\na: one\n", "bad.kasm:3: label \"a\" defined twice (first on line 1)"},
      {"loadc 300\n", "bad.kasm:1: loadc value 300 out of range -128..255"},
      {"loadcon 4294967296\n", "bad.kasm:1: loadcon value 4294967296 out of range -2147483648..4294967295"},
      {"loadcon\n", "bad.kasm:1: loadcon needs a number, a label or a text"},
      {"zero 5\n", "bad.kasm:1: unexpected \"5\""},
      {".string \"open\n", "bad.kasm:1: text not closed with a double quote"},
      {".string \"\\q\"\n", "bad.kasm:1: unknown escape \\q"},
      {".data\nzero\n", "bad.kasm:2: instruction \"zero\" in the data section"},
      {".org 5\n", "bad.kasm:1: unknown directive \".org\""},
      {"zero\n4: one\n", "bad.kasm:2: offset mark 4 but the item lands at offset 1"},
      {".main\n", "bad.kasm:1: number expected at \"\""},
      {"loadcon 12ab\n", "bad.kasm:1: malformed number \"12ab\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    try {
      ktasm::Assemble(c.source, "bad.kasm");
      ADD_FAILURE() << "no error";
    } catch (const EKtAsm& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Offsets: sub is 2 bytes, so main starts at 2 and its loadcon at 3. Code ends at 25, the one-cell
// global takes 4 bytes, and "Hello" lands at 29. A loadcon that points at a text keeps its number
// and gets the text as a comment.
TEST(Disassembler, ListsHeaderOffsetsAndMarksStringConstants) {
  ktasm::Output out = ktasm::Assemble(
      ".main main\n.stop main\n"
      "sub: zero\n return\n"
      "main: zero\n loadcon \"Hello\"\n one\n zero\n createobj\n method2\n wipe\n"
      " loadcon sub\n call\n loadcon 7\n return\n"
      ".data\nglobal: .cells 1\n",
      "t.kasm");
  std::string listing = ktdis::ListImage(out.image);
  EXPECT_NE(listing.find("MainEntry 2, StopEntry 2"), std::string::npos) << listing;
  EXPECT_NE(listing.find(".main L2\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("00003:  loadcon 29"), std::string::npos) << listing;
  EXPECT_NE(listing.find("; \"Hello\""), std::string::npos) << listing;
  EXPECT_NE(listing.find("loadcon L0\n"), std::string::npos) << listing;   // call target
  EXPECT_NE(listing.find("loadcon 7\n"), std::string::npos) << listing;    // a plain number stays one
  EXPECT_NE(listing.find("00025:  .cells 1\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("00029:  .string \"Hello\"\n"), std::string::npos) << listing;
  EXPECT_EQ(Roundtrip(out.image).Bytes(), out.image.Bytes());
}

TEST(Disassembler, SymbolMapNamesRoutinesAndGlobals) {
  ktasm::Output out = ktasm::Assemble(
      ".main main\nsub: zero\n return\nmain: zero\n loadcon sub\n call\n loadcon g\n gload\n wipe\n return\n"
      ".data\ng: .cells 3\n",
      "t.kasm");
  // Map lines are an offset and one name; g + 4 names the global's second cell. Mapped names
  // replace the generated labels, and the round trip still gives the same bytes.
  ktdis::SymbolMap map = ktdis::SymbolMap::FromText(
      "; routines\n0 helper\n2 entry\n" + std::to_string(out.symbols.at("g") + 4) + " counter\n", "t.map");
  ktdis::Options options;
  options.annotators.push_back(&map);
  std::string listing = ktdis::ListImage(out.image, options);
  EXPECT_NE(listing.find("helper:\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("loadcon helper\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find(".main entry\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("counter:\n"), std::string::npos) << listing;
  EXPECT_EQ(Roundtrip(out.image, options).Bytes(), out.image.Bytes());
  // A name with a space, or an offset that is not a number, makes FromText throw.
  EXPECT_THROW(ktdis::SymbolMap::FromText("12 bad name\n", "t.map"), EMwException);
  EXPECT_THROW(ktdis::SymbolMap::FromText("x12 name\n", "t.map"), EMwException);
}

TEST(Disassembler, AnyImageRoundTripsThroughTheAssembler) {
  // Bodies of random bytes (unknown opcodes, cut-off immediates, texts, zero
  // runs) and odd header words all come back byte for byte.
  std::mt19937 rng(777);
  // A fixed seed makes every run check the same 300 images. Style 0 uses any byte, style 1 bytes
  // below 44, and style 2 letters with about one byte in four zero. Headers vary too: a stop entry
  // of -5 every seventh round, random magic every fifth, random reserved every fourth, and every
  // sixth a body size unrelated to the body.
  for (int round = 0; round < 300; ++round) {
    ktimage::Image image;
    image.body.resize(rng() % 200);
    const int style = round % 3;
    for (auto& b : image.body) {
      uint32_t v = rng();
      b = style == 0 ? uint8_t(v) : style == 1 ? uint8_t(v % 44) : uint8_t(v % 4 == 0 ? 0 : 'a' + v % 26);
    }
    const int32_t size = int32_t(image.body.size());
    image.header.mainEntry = size ? int32_t(rng() % size) : 0;
    image.header.stopEntry = round % 7 == 0 ? -5 : size ? int32_t(rng() % size) : 0;
    if (round % 5 == 0) image.header.magic = rng();
    if (round % 4 == 0) image.header.reserved = rng();
    image.header.bodySize = round % 6 == 0 ? rng() : uint32_t(size);
    SCOPED_TRACE(round);
    ASSERT_EQ(Roundtrip(image).Bytes(), image.Bytes()) << ktdis::ListImage(image);
  }
}
