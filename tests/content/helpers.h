#pragma once
// Shared helpers of the content tests: temporary folders, files and archives.
#include <QTemporaryDir>
#include <string>
#include <utility>
#include <vector>

#include "mw/mwark.h"
#include "mw/mwstream.h"

namespace testutil {

inline std::string Bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// Writes a file, creating the folders on the way.
void WriteFile(const std::string& path, const std::string& data);

// A memory stream that records the size of every write and can refuse bytes
// beyond a limit (to show short writes).
class RecordingStream : public TMwMemoryStream {
public:
  int64_t Write(const void* buffer, int64_t count) override {
    writes.push_back(count);
    if (limit >= 0 && Position() + count > limit) count = std::max<int64_t>(0, limit - Position());
    return TMwMemoryStream::Write(buffer, count);
  }
  std::vector<int64_t> writes;
  int64_t limit = -1;
};

// An archive in memory built by the writer.
std::string MakeArk(uint8_t cipherType, const std::vector<std::pair<std::string, std::string>>& items);

}  // namespace testutil
