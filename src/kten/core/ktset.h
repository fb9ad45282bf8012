#pragma once
// A tag set: an ordered list of strings with a separator character ('|' by
// default). Script objects carry one each; the sprite commands of the system
// object select sprites by their tags.
#include <string>
#include <string_view>
#include <vector>

class TKtSet {
public:
  explicit TKtSet(char separator = '|') : separator_(separator) {}

  // Clears the set, then splits the text at every separator. The text after
  // the last separator is the last item ("a|" gives "a" and ""); an empty
  // text gives an empty set, a text without separator one item.
  void SetText(std::string_view text);
  // The items joined with the separator; empty for an empty set.
  std::string Text() const;

  int Count() const { return static_cast<int>(items_.size()); }
  // Raises EMwException for an index outside 0..Count-1.
  const std::string& Item(int index) const;
  const std::vector<std::string>& Items() const { return items_; }
  void Add(std::string item) { items_.push_back(std::move(item)); }
  void Clear() { items_.clear(); }

  // Copies the items and the separator.
  void Assign(const TKtSet& other);

  // Position of the item, compared exactly (case-sensitive); -1 when absent.
  int IndexOf(std::string_view item) const;
  bool Contains(std::string_view item) const { return IndexOf(item) >= 0; }

  // Keeps only the items that occur in `other`; empty when either set is.
  void Intersect(const TKtSet& other);
  // True when either set is empty or no item of this set occurs in `other`.
  bool Disjoint(const TKtSet& other) const;

  char Separator() const { return separator_; }
  void SetSeparator(char separator) { separator_ = separator; }

private:
  std::vector<std::string> items_;
  char separator_;
};
