/*
 * Tests TKtSet, an ordered list of strings kept as one text split on a separator character ('|'
 * unless given). The text must split into items and join back into the identical text, empty items
 * included. The tests also cover range-checked Item access, exact-match IndexOf, Assign and Clear,
 * and Intersect and Disjoint, which compare items exactly and keep the left set's order and
 * duplicates.
 */
#include <gtest/gtest.h>

#include "kten/core/ktset.h"
#include "mw/mwexcept.h"

namespace {

using Items = std::vector<std::string>;

// Builds a set with the given separator and fills it from text in one step.
TKtSet Make(const std::string& text, char separator = '|') {
  TKtSet set(separator);
  set.SetText(text);
  return set;
}

TEST(TKtSet, SplitsAndJoins) {
  struct Case {
    std::string text;
    Items items;
  };
  // An empty text gives no items, but a text made only of the separator "|" gives two empty items.
  // Every case must also rejoin into exactly its original text.
  for (const Case& c : std::vector<Case>{{"", {}},
                                         {"a", {"a"}},
                                         {"a|b|c", {"a", "b", "c"}},
                                         {"a|", {"a", ""}},
                                         {"|a", {"", "a"}},
                                         {"|", {"", ""}},
                                         {"a||b", {"a", "", "b"}},
                                         {"x y|Z", {"x y", "Z"}}}) {
    TKtSet set = Make(c.text);
    EXPECT_EQ(set.Items(), c.items) << c.text;
    EXPECT_EQ(set.Count(), static_cast<int>(c.items.size())) << c.text;
    EXPECT_EQ(set.Text(), c.text) << c.text;
  }
  TKtSet set = Make("one,two", ',');
  EXPECT_EQ(set.Items(), (Items{"one", "two"}));
  // Setting an empty text leaves zero items; nothing remains from before.
  set.SetText("");  // setting clears what was there
  EXPECT_EQ(set.Count(), 0);
}

TEST(TKtSet, ItemIndexOfAndAssign) {
  TKtSet set = Make("Red|green|red");
  EXPECT_EQ(set.Item(2), "red");
  // Indexes outside 0..Count()-1 throw EMwException, on both sides of the range.
  EXPECT_THROW(set.Item(3), EMwException);
  EXPECT_THROW(set.Item(-1), EMwException);
  // "Red" at index 0 does not match "red", so the match is the item at index 2.
  EXPECT_EQ(set.IndexOf("red"), 2);  // exact, case-sensitive
  EXPECT_EQ(set.IndexOf("GREEN"), -1);
  EXPECT_EQ(set.IndexOf(""), -1);

  TKtSet copy;
  // Assign copies the separator as well as the items, so the copy joins with ';'.
  copy.Assign(Make("a;b", ';'));
  EXPECT_EQ(copy.Separator(), ';');
  EXPECT_EQ(copy.Text(), "a;b");
  copy.Clear();
  EXPECT_EQ(copy.Text(), "");
}

TEST(TKtSet, IntersectAndDisjoint) {
  struct Case {
    std::string a, b, intersection;
    bool disjoint;
  };
  // Each case gives a, b, the expected a ∩ b and whether the two are disjoint. Matching is
  // case-sensitive, so "A|b" ∩ "a|b" is "b". Duplicates in a survive: "a|a|b" ∩ "a" is "a|a". Any
  // empty side makes the sets disjoint.
  for (const Case& c : std::vector<Case>{{"a|b|c", "c|a", "a|c", false},
                                         {"a|b", "x|y", "", true},
                                         {"a|b", "", "", true},
                                         {"", "a|b", "", true},
                                         {"", "", "", true},
                                         {"A|b", "a|b", "b", false},
                                         {"a|a|b", "a", "a|a", false}}) {
    TKtSet a = Make(c.a), b = Make(c.b);
    EXPECT_EQ(a.Disjoint(b), c.disjoint) << c.a << " / " << c.b;
    a.Intersect(b);
    EXPECT_EQ(a.Text(), c.intersection) << c.a << " / " << c.b;
  }
  TKtSet self = Make("a|b");
  // Intersecting a set with itself must leave it unchanged, even though the argument is the same
  // object.
  self.Intersect(self);
  EXPECT_EQ(self.Text(), "a|b");
}

}  // namespace
