// Feeds source text to the course-language compiler: any input must end in an
// image or a compile error, never in a crash, a hang or a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kten/compiler/ktcompiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string source(reinterpret_cast<const char*>(data), size);
  // Includes reach a small library and the input itself.
  static const ktc::SourceLoader loader = [](const std::string& path) -> std::optional<std::string> {
    if (path == "lib.kts") return std::string("const int K = 3;\nint twice(int v) { return v * 2; }\nstring s = \"x\";\n");
    return std::nullopt;
  };
  try {
    ktc::CompiledImage image = ktc::CompileSource(source, "fuzz.kts", loader);
    (void)image.ImageBytes();
    (void)image.MapText();
  } catch (const ktc::EKtCompileError&) {
  }
  return 0;
}
