#pragma once
// A general list of strings with an integer attached to each line, which
// scripts fill and other objects accept as an argument (class 19).
#include <cstdint>
#include <string>
#include <vector>

#include "kten/core/ktobjs.h"
#include "kten/core/ktstrlines.h"

class TKtStringListObject : public TKtScriptObject, public TIKtStringLines {
public:
  struct Line {
    std::string text;
    int32_t object = 0;
  };

  std::vector<Line>& Lines() { return lines_; }
  const std::vector<Line>& Lines() const { return lines_; }
  std::vector<std::string> Strings() const;
  // The lines as a whole, for the system object (attached integers become 0).
  std::vector<std::string> GetLines() const override { return Strings(); }
  void SetLines(std::vector<std::string> lines) override;

  // The split rule: the list is emptied; an empty text adds nothing, an empty
  // separator adds the whole text; otherwise every piece before a separator is
  // a line, and what is left at the end is added when not empty.
  void Split(const std::string& text, const std::string& separator);
  std::string Join(const std::string& separator) const;
  // Index of the first line equal to text without regard to case, or -1.
  int32_t IndexOf(const std::string& text) const;
  // The value of the first "name=value" line (name without regard to case).
  std::string Value(const std::string& name) const;

  // Pops the handle of a string-list object (not consumed); raises
  // EMwException when the handle names none.
  static TKtStringListObject& PopList(TKtScriptObject& self);

protected:
  void HandleMessage(TKtMessage& message) override;

private:
  // Raises the list error for an index outside 0..count-1 (or 0..count when
  // inserting).
  void CheckIndex(int32_t index, bool inserting = false) const;

  std::vector<Line> lines_;
};
