// Reads every item of a 50 MB archive of each cipher type through the reader
// (deciphering) and the same bytes of the same file plainly, in one run, and
// prints each cipher's time over the plain read: "cipherN ratio <value>".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mw/mwark.h"

namespace {

constexpr int kItems = 200;
constexpr int64_t kItemSize = 50 * 1024 * 1024 / kItems;  // 50 MB in all
constexpr int kRounds = 15;

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

uint64_t Sink(const char* p, int64_t n) {
  uint64_t s = 0;
  for (int64_t i = 0; i < n; i += 4096) s += static_cast<unsigned char>(p[i]);
  return s;
}

// Every item through the archive reader (deciphering).
double ReadArchive(const std::string& path, uint64_t& sink) {
  TMwFileStream file(path, TMwFileStream::fmOpenRead);
  TMwArkReader reader(file);
  std::vector<char> buffer(65536);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < reader.Count(); ++i) {
    auto item = reader.Open(reader.Names(i));
    int64_t n;
    while ((n = item->Read(buffer.data(), static_cast<int64_t>(buffer.size()))) > 0) sink += Sink(buffer.data(), n);
  }
  return Seconds(start, std::chrono::steady_clock::now());
}

// The same byte ranges straight from the file.
double ReadPlain(const std::string& path, const std::vector<TMwArkItem>& items, uint64_t& sink) {
  TMwFileStream file(path, TMwFileStream::fmOpenRead);
  std::vector<char> buffer(65536);
  auto start = std::chrono::steady_clock::now();
  for (const auto& item : items) {
    file.SetPosition(item.Offset);
    int64_t left = item.Size;
    while (left > 0) {
      int64_t n = file.Read(buffer.data(), std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
      if (n <= 0) break;
      sink += Sink(buffer.data(), n);
      left -= n;
    }
  }
  return Seconds(start, std::chrono::steady_clock::now());
}

}  // namespace

int main() {
  char pattern[] = "/tmp/bench_archive_XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  std::string dir = pattern;
  std::string data(static_cast<size_t>(kItemSize), '\0');
  uint32_t x = 12345;
  for (auto& c : data) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  std::vector<std::string> paths;
  std::vector<std::vector<TMwArkItem>> entries;
  for (int type = 0; type <= 3; ++type) {
    std::string path = dir + "/bench" + std::to_string(type) + ".kta";
    TMwFileStream file(path, TMwFileStream::fmCreate);
    TMwArkWriter writer(file, static_cast<uint8_t>(type));
    for (int i = 0; i < kItems; ++i) writer.Add("item" + std::to_string(i) + ".bin", data);
    writer.Finish();
    entries.push_back(writer.Entries());
    paths.push_back(path);
  }
  uint64_t sink = 0;
  // For each cipher type: the archive read through the reader, and the same
  // bytes of the same file read plainly; best of several rounds, interleaved
  // so that both see the same machine load.
  std::vector<double> best(4, 1e9), plain(4, 1e9);
  for (int round = 0; round < kRounds; ++round) {
    for (size_t type = 1; type <= 3; ++type) {
      plain[type] = std::min(plain[type], ReadPlain(paths[type], entries[type], sink));
      best[type] = std::min(best[type], ReadArchive(paths[type], sink));
    }
  }
  for (const auto& p : paths) std::remove(p.c_str());
  std::remove(dir.c_str());
  for (size_t type = 1; type <= 3; ++type)
    std::fprintf(stderr, "cipher %zu: %.2f ms through the cipher, %.2f ms plain\n", type, best[type] * 1000,
                 plain[type] * 1000);
  std::fprintf(stderr, "(checksum %llu)\n", static_cast<unsigned long long>(sink % 1000));
  for (size_t type = 1; type <= 3; ++type) std::printf("cipher%zu ratio %.3f\n", type, best[type] / plain[type]);
  return 0;
}
