// ktark: packs, lists, extracts, prints and checks ARK2 content archives.
#include <iostream>
#include <string>
#include <vector>

#include "mw/mwarktool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return ktark::Run(args, std::cout, std::cerr);
}
