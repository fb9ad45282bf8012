// ktstamp FILE: appends the build stamp (marker 7A03EF7C and the current time
// as days since 30 Dec 1899) to a freshly linked program.
#include <cstdio>
#include <fstream>

#include "kten/director/ktstartup.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ktstamp FILE\n");
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::app);
  out << ktstartup::MakeBuildStamp(ktstartup::NowAsDays());
  out.close();
  if (!out) {
    std::fprintf(stderr, "ktstamp: cannot append to %s\n", argv[1]);
    return 1;
  }
  return 0;
}
