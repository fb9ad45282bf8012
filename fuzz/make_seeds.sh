#!/usr/bin/env bash
# Regenerates the seed corpora fuzz/corpus/ark2 and fuzz/corpus/picture:
# small archives of every cipher type (packed with build/bin/ktark) and the
# test pictures of tests/content/pictures.h (every bitmap kind, JPEGs).
# Usage: fuzz/make_seeds.sh   (after building ktark in build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ktark="$root/build/bin/ktark"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$root/fuzz/corpus/ark2" "$root/fuzz/corpus/picture" "$work/in/sub"
printf 'hello' > "$work/in/a.txt"
printf 'OggS0000' > "$work/in/Song.ogg"
head -c 300 /dev/zero | tr '\0' 'x' > "$work/in/sub/b.bin"
for t in 0 1 2 3; do "$ktark" pack -c "$t" "$root/fuzz/corpus/ark2/seed$t.ark" "$work/in" >/dev/null; done
cat > "$work/seeds.cpp" <<'CPP'
#include <fstream>
#include "pictures.h"
int main(int, char** argv) {
  std::string dir = argv[1];
  int n = 0;
  for (const auto& kind : pictures::AllBmpKinds())
    std::ofstream(dir + "/bmp" + std::to_string(n++) + ".bmp", std::ios::binary) << pictures::MakeBmp(kind);
  pictures::JpegKind kinds[] = {{16, 16}, {16, 8, true}, {24, 16, false, true}, {8, 8, false, false, true}};
  n = 0;
  for (const auto& kind : kinds)
    std::ofstream(dir + "/jpeg" + std::to_string(n++) + ".jpg", std::ios::binary) << pictures::MakeJpeg(kind);
}
CPP
g++ -std=c++20 -O1 -I"$root/tests/content" "$work/seeds.cpp" -ljpeg -o "$work/seeds"
"$work/seeds" "$root/fuzz/corpus/picture"
