#pragma once
// The stores the writer child saves: item i is Key(i) = Value(i), so any
// complete store is exactly the items 0..n-1.
#include <cstdio>
#include <string>

namespace savecheck {

inline std::string Key(size_t i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "k%07zu", i);
  return buf;
}

inline std::string Value(size_t i) { return std::string(64 + i % 700, static_cast<char>('a' + i % 26)) + std::to_string(i); }

}  // namespace savecheck
