/*
 * Compares a typed answer with bar-separated alternatives. Both sides are normalised, the
 * alternatives are split, and the one sharing the longest normalised prefix with the answer is
 * chosen. AnswerMatches accepts only when that choice equals the answer.
 */
#include "kten/exercises/ktanswer.h"

#include "mw/mwstr.h"

namespace kt {

namespace {
// The cast keeps bytes above 0x7F from counting as negative, and so as blanks.
bool IsSpaceOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

std::string NormalizeAnswer(std::string_view text) {
  std::string trimmed = mw::Trim(text);
  std::string out;
  out.reserve(trimmed.size());
  for (char c : trimmed) {
    // Only the first character of each run is kept: "a \tb" becomes "a b", since the tab follows a
    // space.
    if (IsSpaceOrControl(c) && !out.empty() && IsSpaceOrControl(out.back())) continue;
    if (c == '\xB4' || c == '\x92') c = '\'';
    out += c;
  }
  return mw::LowerCase(out);
}

std::vector<std::string> SplitAlternatives(std::string_view alternatives) {
  std::vector<std::string> items;
  if (alternatives.empty()) return items;
  size_t start = 0;
  for (;;) {
    size_t bar = alternatives.find('|', start);
    if (bar == std::string_view::npos) {
      items.emplace_back(alternatives.substr(start));
      return items;
    }
    items.emplace_back(alternatives.substr(start, bar - start));
    start = bar + 1;
  }
}

std::string ClosestAnswer(std::string_view answer, const std::vector<std::string>& alternatives) {
  if (alternatives.empty()) return std::string();
  const std::string typed = NormalizeAnswer(answer);
  size_t best = 0;
  size_t bestLength = 0;
  for (size_t i = 0; i < alternatives.size(); ++i) {
    const std::string alt = NormalizeAnswer(alternatives[i]);
    size_t n = 0;
    while (n < typed.size() && n < alt.size() && typed[n] == alt[n]) ++n;
    // The strict comparison lets the earlier alternative win a tie, and a zero start keeps index 0
    // when nothing is shared.
    if (n > bestLength) {
      bestLength = n;
      best = i;
    }
  }
  return alternatives[best];
}

std::string ClosestAnswer(std::string_view answer, std::string_view alternatives) {
  return ClosestAnswer(answer, SplitAlternatives(alternatives));
}

bool AnswerMatches(std::string_view answer, std::string_view alternatives) {
  // For "cat|car" and answer "Car ", "cat" shares 2 characters and "car" shares 3, so "car" is
  // chosen and matches.
  return NormalizeAnswer(ClosestAnswer(answer, alternatives)) == NormalizeAnswer(answer);
}

}  // namespace kt
