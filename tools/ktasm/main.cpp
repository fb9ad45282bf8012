// ktasm SOURCE [-o IMAGE]: assembles script assembly into a KTBC image
// (default output: SOURCE with the extension .bin). Errors go to stderr as
// "file:line: problem".
#include <cstdio>
#include <cstring>
#include <string>

#include "kten/script/ktasm.h"

int main(int argc, char** argv) {
  std::string source, output;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      output = argv[++i];
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      std::fprintf(stderr, "ktasm: unknown option %s\n", argv[i]);
      return 2;
    } else if (source.empty()) {
      source = argv[i];
    } else {
      std::fprintf(stderr, "usage: ktasm SOURCE [-o IMAGE]\n");
      return 2;
    }
  }
  if (source.empty()) {
    std::fprintf(stderr, "usage: ktasm SOURCE [-o IMAGE]\n");
    return 2;
  }
  if (output.empty()) {
    size_t dot = source.find_last_of('.');
    size_t slash = source.find_last_of('/');
    output = (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? source.substr(0, dot) : source) + ".bin";
  }
  try {
    ktasm::Output out = ktasm::AssembleFile(source);
    ktimage::WriteImageFile(output, out.image);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
