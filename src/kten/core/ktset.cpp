/*
 * Splits and joins a tag set's separator-delimited text and answers membership questions by exact
 * linear search.
 */
#include "kten/core/ktset.h"

#include <algorithm>

#include "mw/mwexcept.h"

void TKtSet::SetText(std::string_view text) {
  items_.clear();
  if (text.empty()) return;
  // Example with '|': "a||b" gives "a", "" and "b", which Text joins back to "a||b"; a set holding
  // one empty item, however, gives "" and so comes back as an empty set.
  size_t start = 0;
  for (;;) {
    size_t sep = text.find(separator_, start);
    if (sep == std::string_view::npos) {
      items_.emplace_back(text.substr(start));
      return;
    }
    items_.emplace_back(text.substr(start, sep - start));
    start = sep + 1;
  }
}

std::string TKtSet::Text() const {
  std::string result;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (i > 0) result += separator_;
    result += items_[i];
  }
  return result;
}

const std::string& TKtSet::Item(int index) const {
  if (index < 0 || index >= Count())
    throw EMwException("Tag index out of range (" + std::to_string(index) + ")");
  return items_[static_cast<size_t>(index)];
}

void TKtSet::Assign(const TKtSet& other) {
  // Self-assignment is returned from early, leaving the set unchanged.
  if (&other == this) return;
  items_ = other.items_;
  separator_ = other.separator_;
}

int TKtSet::IndexOf(std::string_view item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TKtSet::Intersect(const TKtSet& other) {
  // This check comes before the self test, so an empty `other` always clears the set.
  if (other.items_.empty()) {
    items_.clear();
    return;
  }
  if (&other == this) return;
  // Each item is searched for linearly in `other`; duplicate items that occur there are all kept.
  std::erase_if(items_, [&other](const std::string& s) { return !other.Contains(s); });
}

bool TKtSet::Disjoint(const TKtSet& other) const {
  // An empty set returns true at once.
  for (const auto& s : items_)
    if (other.Contains(s)) return false;
  return true;
}
