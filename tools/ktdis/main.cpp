// ktdis IMAGE [--map FILE] [--code-end N] [-o LISTING]: lists a KTBC image as
// assembly source (to stdout by default); ktasm rebuilds the same bytes from it.
// Message sends and object creations are named from the script interface
// table; a map of the compiler adds routine and global names and global types.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "kten/iface/ktifacedis.h"
#include "kten/script/ktdis.h"

namespace {
void Usage() { std::fprintf(stderr, "usage: ktdis IMAGE [--map FILE] [--code-end N] [-o LISTING]\n"); }
}  // namespace

int main(int argc, char** argv) {
  std::string imagePath, output;
  std::vector<std::string> maps;
  ktdis::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--map" && i + 1 < argc) {
      maps.push_back(argv[++i]);
    } else if (arg == "--code-end" && i + 1 < argc) {
      try {
        options.codeEnd = std::stoi(argv[++i], nullptr, 0);
      } catch (const std::exception&) {
        std::fprintf(stderr, "ktdis: bad code end %s\n", argv[i]);
        return 2;
      }
    } else if (arg == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      Usage();
      return 2;
    } else if (imagePath.empty()) {
      imagePath = arg;
    } else {
      Usage();
      return 2;
    }
  }
  if (imagePath.empty()) {
    Usage();
    return 2;
  }
  try {
    std::vector<std::unique_ptr<ktdis::SymbolMap>> symbolMaps;
    ktiface::MessageNames messages;  // names sends from the script interface table
    for (const std::string& path : maps) {
      symbolMaps.push_back(std::make_unique<ktdis::SymbolMap>(ktdis::SymbolMap::FromFile(path)));
      options.annotators.push_back(symbolMaps.back().get());
      messages.AddMapFile(path);
    }
    options.annotators.push_back(&messages);
    std::string listing = ktdis::ListImage(ktimage::ReadImageFile(imagePath), options);
    if (output.empty()) {
      std::cout << listing;
    } else {
      std::ofstream file(output, std::ios::binary | std::ios::trunc);
      file << listing;
      file.close();
      if (!file) throw std::runtime_error("Cannot write the listing \"" + output + "\"");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
