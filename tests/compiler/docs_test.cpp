// The language guide's examples compile as they stand, and the ktc tool writes
// images and maps and reports errors.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kten/compiler/ktcompiler.h"

namespace {

// Reads the whole file as bytes; a file that cannot be opened yields an empty string, which
// callers check.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The ```kts blocks of a Markdown text, with the line each starts on.
std::vector<std::pair<int, std::string>> KtsBlocks(const std::string& md) {
  std::vector<std::pair<int, std::string>> blocks;
  std::istringstream in(md);
  std::string line, current;
  int lineNo = 0, start = 0;
  bool inside = false;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!inside && line == "```kts") {
      inside = true;
      start = lineNo + 1;
      current.clear();
    } else if (inside && line == "```") {
      inside = false;
      blocks.emplace_back(start, current);
    } else if (inside) {
      current += line + "\n";
    }
  }
  // A block still open at the end is reported and not returned.
  EXPECT_FALSE(inside) << "unclosed code block";
  return blocks;
}

}  // namespace

TEST(LanguageGuide, EveryExampleCompiles) {
  std::string md = ReadFile(std::string(KT_SOURCE_DIR) + "/docs/language.md");
  ASSERT_FALSE(md.empty());
  auto blocks = KtsBlocks(md);
  EXPECT_GE(blocks.size(), 4u);
  for (const auto& [line, code] : blocks) {
    try {
      // The unit name carries the block's line so compiler messages point into the guide.
      ktc::CompiledImage img = ktc::CompileSource(code, "language.md:" + std::to_string(line));
      EXPECT_GT(img.body.size(), 0u);
    } catch (const ktc::EKtCompileError& e) {
      // A failing example is recorded and the loop goes on with the rest.
      ADD_FAILURE() << "example at docs/language.md line " << line << ": " << e.what();
    }
  }
}

TEST(KtcTool, WritesImageAndMapAndReportsErrors) {
  QTemporaryDir dir;
  std::string base = dir.path().toStdString();
  {
    std::ofstream(base + "/lesson.kts") << "include \"lib/util.kts\";\nvoid main() { system.showNote(greeting()); }\n";
    std::filesystem::create_directories(base + "/lib");
    std::ofstream(base + "/lib/util.kts") << "string greeting() { return \"hi\"; }\n";
  }
  std::string ktc = std::string(KT_BIN_DIR) + "/ktc";
  // No -o is given, so the image is expected beside the source as lesson.ktbc; stderr goes to
  // err.txt, which is shown if the tool fails.
  std::string cmd = ktc + " --map " + base + "/lesson.map " + base + "/lesson.kts 2>" + base + "/err.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadFile(base + "/err.txt");
  std::string image = ReadFile(base + "/lesson.ktbc");
  ASSERT_GT(image.size(), 20u);
  EXPECT_EQ(image.substr(0, 4), "KTBC");
  // The tool's image must equal the one the library compiles from the same file.
  EXPECT_EQ(image, [&] {
    auto bytes = ktc::Compile(base + "/lesson.kts", ktc::FileLoader()).ImageBytes();
    return std::string(bytes.begin(), bytes.end());
  }());
  std::string map = ReadFile(base + "/lesson.map");
  EXPECT_NE(map.find(" greeting ; routine\n"), std::string::npos);
  EXPECT_NE(map.find(" main$ ; routine\n"), std::string::npos);
  EXPECT_NE(map.find(" string \"hi\"\n"), std::string::npos);

  std::ofstream(base + "/bad.kts") << "void main() {\n  undefined();\n}\n";
  cmd = ktc + " -o " + base + "/bad.ktbc " + base + "/bad.kts 2>" + base + "/err.txt";
  EXPECT_NE(std::system(cmd.c_str()), 0);
  // Errors read path:line:column; the column is 3 because undefined is indented by two spaces.
  EXPECT_EQ(ReadFile(base + "/err.txt"), base + "/bad.kts:2:3: error: unknown function 'undefined'\n");
  // A failed compile leaves no output file.
  EXPECT_FALSE(std::ifstream(base + "/bad.ktbc").good());
}
