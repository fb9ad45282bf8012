// ktc: compiles a course source file into a KTBC script image.
//   ktc [-o IMAGE] [--map MAPFILE] SOURCE
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "kten/compiler/ktcompiler.h"

namespace {

// Returns 2, which main passes on as the exit status for every argument error and for help.
int Usage() {
  std::cerr << "usage: ktc [-o IMAGE] [--map MAPFILE] SOURCE\n"
               "  compiles SOURCE into a KTBC script image (default: SOURCE with extension .ktbc)\n";
  return 2;
}

// Close comes before the final test so that a failed flush also counts. On false, the caller reads
// errno for the reason.
bool WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(static_cast<const char*>(data), std::streamsize(size));
  out.close();
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::string source, output, mapFile;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Both options need a following argument. A trailing "-o" falls through to the unknown-option
    // branch.
    if ((a == "-o" || a == "--map") && i + 1 < argc) {
      (a == "-o" ? output : mapFile) = argv[++i];
    } else if (a == "-h" || a == "--help") {
      return Usage();
    } else if (!a.empty() && a[0] == '-') {
      std::cerr << "ktc: unknown option " << a << "\n";
      return Usage();
    } else if (source.empty()) {
      source = a;
    } else {
      return Usage();
    }
  }
  if (source.empty()) return Usage();
  if (output.empty()) {
    // The dot counts only after the last "/" or "\": "lessons/intro.kts" gives
    // "lessons/intro.ktbc", and "v1.2/intro" gives "v1.2/intro.ktbc".
    size_t dot = source.rfind('.');
    size_t slash = source.find_last_of("/\\");
    output = (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? source.substr(0, dot) : source) +
             ".ktbc";
  }
  try {
    ktc::CompiledImage image = ktc::Compile(source, ktc::FileLoader());
    std::vector<uint8_t> bytes = image.ImageBytes();
    if (!WriteFile(output, bytes.data(), bytes.size())) {
      std::cerr << "ktc: cannot write " << output << ": " << std::strerror(errno) << "\n";
      return 1;
    }
    // The map is written only after the image was written successfully.
    if (!mapFile.empty()) {
      std::string text = image.MapText();
      if (!WriteFile(mapFile, text.data(), text.size())) {
        std::cerr << "ktc: cannot write " << mapFile << ": " << std::strerror(errno) << "\n";
        return 1;
      }
    }
  } catch (const ktc::EKtCompileError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
