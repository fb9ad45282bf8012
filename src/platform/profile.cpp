/*
 * Answers ini lookups by scanning the whole text on each call. Find walks the lines, tracks
 * whether it is inside the first section of the wanted name, and returns the trimmed value of the
 * first matching key. ProfileStringFromText then strips quotes and cuts the value to the buffer,
 * or falls back to the default with its trailing spaces removed. ReadProfileString only loads the
 * file, so an unreadable file behaves like empty text.
 */
#include "platform/profile.h"

#include <fstream>
#include <optional>
#include <sstream>

#include "mw/mwstr.h"

namespace platform {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string CopyEntry(std::string_view value, size_t bufferSize, bool stripQuotes) {
  // Quotes go only when both ends carry the same quote and the value has two or more characters:
  // "'x'" gives x, while a lone quote or a mixed pair stays.
  if (stripQuotes && value.size() > 1 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  if (bufferSize == 0) return {};
  // The value is cut to bufferSize - 1: a buffer of 4 turns "abcdef" into "abc", and a buffer of 0
  // gives the empty string.
  if (value.size() > bufferSize - 1) value = value.substr(0, bufferSize - 1);
  return std::string(value);
}

// The value of the first key of that name in the first section of that name.
std::optional<std::string_view> Find(std::string_view text, std::string_view section, std::string_view key) {
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.remove_prefix(3);
  bool inSection = false;
  bool sectionSeen = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = TrimView(text.substr(pos, end - pos));
    // Lines end at CR or LF; the empty line between a CR and its LF is skipped as blank.
    pos = end + 1;
    if (line.empty()) continue;
    if (line.front() == '[') {
      // A line starting with "[" but lacking "]" is no header and is read as a possible key line.
      size_t close = line.rfind(']');
      if (close != std::string_view::npos) {
        // Any header after the wanted section ends the search, since that section's keys are over.
        if (inSection) return std::nullopt;  // only the first section of the name counts
        std::string_view name = line.substr(1, close - 1);
        inSection = !sectionSeen && mw::SameText(name, section);
        sectionSeen = sectionSeen || inSection;
        continue;
      }
    }
    if (!inSection) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (mw::SameText(TrimView(line.substr(0, eq)), key)) return TrimView(line.substr(eq + 1));
  }
  return std::nullopt;
}

}  // namespace

std::string ProfileStringFromText(std::string_view iniText, std::string_view section, std::string_view key,
                                  std::string_view def, size_t bufferSize) {
  if (auto value = Find(iniText, section, key)) return CopyEntry(*value, bufferSize, true);
  while (!def.empty() && def.back() == ' ') def.remove_suffix(1);
  return CopyEntry(def, bufferSize, false);
}

std::string ReadProfileString(const std::string& path, std::string_view section, std::string_view key,
                              std::string_view def, size_t bufferSize) {
  std::string text;
  if (std::ifstream in{path, std::ios::binary}) {
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
  }
  return ProfileStringFromText(text, section, key, def, bufferSize);
}

}  // namespace platform
