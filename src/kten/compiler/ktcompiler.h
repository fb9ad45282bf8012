#pragma once
// The course-language compiler: turns course source text into a KTBC script
// image that the script processor runs. The language is described in
// docs/language.md; the messages it can send come from the script interface
// table (kten/iface/ktiface.h).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mw/mwexcept.h"

namespace ktc {

// A compile error: the file, the 1-based line and column, and what is wrong.
// Its message reads "file:line:column: error: text".
class EKtCompileError : public EMwException {
public:
  EKtCompileError(std::string file, int line, int column, std::string text);
  const std::string& File() const { return file_; }
  int Line() const { return line_; }
  int Column() const { return column_; }
  const std::string& Text() const { return text_; }

private:
  std::string file_;
  int line_;
  int column_;
  std::string text_;
};

// Reads a source file by the name an include gives (already joined with the
// including file's folder); nullopt when there is no such file.
using SourceLoader = std::function<std::optional<std::string>(const std::string& path)>;

// Loader for the file system.
SourceLoader FileLoader();
// Loader for sources held in memory, keyed by path (tests, fuzzing).
SourceLoader MemoryLoader(std::map<std::string, std::string> files);

// One name of the map output: kind is "routine", "global", "local" or
// "string". The routine at offset 0 (no routine) is "none$", the main and stop
// routines are "main$" and "stop$"; a variable's type is its type name ("int",
// "Sprite"). A local's offset is its frame offset, `routine` the body offset
// of its routine.
struct MapEntry {
  std::string kind;
  int32_t offset = 0;
  std::string name;
  std::string type;
  int32_t routine = 0;
};

struct CompiledImage {
  std::vector<uint8_t> body;
  int32_t mainEntry = 0;
  int32_t stopEntry = 0;
  int32_t dataStart = 0;  // first byte of the data area (the system object's cell)
  std::vector<MapEntry> map;

  // The whole image file: the 20-byte header followed by the body.
  std::vector<uint8_t> ImageBytes() const;
  // The map as text, in offset order: "OFFSET NAME ; kind [type]" for routines
  // and globals (the symbol map that ktdis reads), "# OFFSET string TEXT" for
  // string constants and "# ROUTINE local FRAMEOFFSET NAME TYPE" for locals
  // and parameters.
  std::string MapText() const;
};

// Compiles the program whose main file is `path`. Raises EKtCompileError.
CompiledImage Compile(const std::string& path, const SourceLoader& loader);
// Compiles one source text; its includes are looked up with `loader` when given.
CompiledImage CompileSource(const std::string& source, const std::string& name = "main.kts",
                            const SourceLoader& loader = {});

}  // namespace ktc
