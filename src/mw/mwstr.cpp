/*
 * Converts between Windows-1252 bytes and Qt Unicode strings, maps and compares Windows-1252 case
 * byte by byte, trims and splits blank-separated text, and computes CRC-32 checksums. Both
 * conversions use kHigh for bytes 0x80..0x9F, since every other byte equals its code point;
 * CompareText and SameText build on UpperChar, and UpperCase and LowerCase apply the single-byte
 * mappers to copies.
 */
#include "mw/mwstr.h"

#include "mw/mwexcept.h"

namespace mw {
namespace {

// Unicode code points of Windows-1252 bytes 0x80..0x9F (0 where undefined).
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

// Inside 0x80..0x9F a zero table entry keeps the byte value as the code point, so the undefined
// bytes survive a round trip through ToCp1252.
QString FromCp1252(std::string_view text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  for (unsigned char c : text) {
    if (c >= 0x80 && c < 0xA0) {
      char16_t u = kHigh[c - 0x80];
      out.append(QChar(u ? u : c));
    } else {
      out.append(QChar(c));
    }
  }
  return out;
}

std::string ToCp1252(const QString& text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  for (QChar ch : text) {
    char16_t u = ch.unicode();
    // ASCII and 0xA0..0xFF are the byte itself; other characters are found by a linear search of
    // the 32 entries, and one found nowhere becomes '?'.
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      out.push_back(static_cast<char>(u));
      continue;
    }
    char mapped = '?';
    for (int i = 0; i < 32; ++i) {
      if (kHigh[i] == u && u != 0) {
        mapped = static_cast<char>(0x80 + i);
        break;
      }
    }
    // Undefined bytes 0x81, 0x8D, 0x8F, 0x90, 0x9D map to themselves.
    if (mapped == '?' && u >= 0x80 && u < 0xA0 && kHigh[u - 0x80] == 0) mapped = static_cast<char>(u);
    out.push_back(mapped);
  }
  return out;
}

char UpperChar(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
  // 0xF7 is excluded from the shift; e.g. 0xE9 becomes 0xC9.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char>(c - 32);
  switch (c) {
    case 0x9A: return static_cast<char>(0x8A);
    case 0x9C: return static_cast<char>(0x8C);
    case 0x9E: return static_cast<char>(0x8E);
    case 0xFF: return static_cast<char>(0x9F);
    default: return ch;
  }
}

char LowerChar(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char>(c + 32);
  switch (c) {
    case 0x8A: return static_cast<char>(0x9A);
    case 0x8C: return static_cast<char>(0x9C);
    case 0x8E: return static_cast<char>(0x9E);
    case 0x9F: return static_cast<char>(0xFF);
    default: return ch;
  }
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperChar(c);
  return out;
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerChar(c);
  return out;
}

// Upper-cased bytes compare as unsigned, so bytes above 0x7F sort after ASCII, and a prefix sorts
// first: "abc" vs "ABD" gives -1 at the third byte, "ab" vs "abc" gives -1.
int CompareText(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(UpperChar(a[i]));
    unsigned char y = static_cast<unsigned char>(UpperChar(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareText(a, b) == 0;
}

// Every byte up to 0x20, control characters included, counts as blank; the unsigned cast keeps
// bytes 0x80 and above from doing so.
std::string Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return std::string(text.substr(b, e - b));
}

// Only the space character separates: `x "a b" y` gives x, a b and y; a quote inside a word stays
// literal and "" gives an empty word.
std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) break;
    char q = text[i];
    if (q == '"' || q == '`') {
      size_t close = text.find(q, i + 1);
      if (close == std::string_view::npos) throw EMwException("Quotation mismatch: " + std::string(text));
      words.emplace_back(text.substr(i + 1, close - i - 1));
      // Resuming right after the closing quote makes text glued to it, as in "ab"cd, a separate
      // word.
      i = close + 1;
    } else {
      size_t end = text.find(' ', i);
      if (end == std::string_view::npos) end = text.size();
      words.emplace_back(text.substr(i, end - i));
      i = end;
    }
  }
  return words;
}

// The inversion on entry and exit lets an earlier result passed as crc continue the checksum, so
// chaining two parts equals the checksum of their concatenation.
uint32_t Crc32(const void* data, size_t size, uint32_t crc) {
  static const auto table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  const unsigned char* p = static_cast<const unsigned char*>(data);
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace mw
