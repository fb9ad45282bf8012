/*
 * Implements the string-list object, a vector of Line records, each a text plus an attached
 * integer. Scripts edit it through HandleMessage, and other code reads or replaces it through
 * GetLines and SetLines. Messages that take an index go through CheckIndex, which raises an error
 * outside the valid range. Messages that take another list resolve its handle through PopList.
 * Lookups by text, IndexOf and Value, use mw::SameText, and sortList orders by mw::CompareText.
 */
#include "kten/objects/ktstrlist.h"

#include <algorithm>

#include "kten/content/ktresmgr.h"
#include "kten/core/ktclasses.h"
#include "kten/config/ktconfig.h"
#include "mw/mwexcept.h"
#include "mw/mwstr.h"

KT_REGISTER_CLASS(kKtClassStringList, TKtStringListObject)

std::vector<std::string> TKtStringListObject::Strings() const {
  std::vector<std::string> out;
  out.reserve(lines_.size());
  for (const auto& line : lines_) out.push_back(line.text);
  return out;
}

void TKtStringListObject::SetLines(std::vector<std::string> lines) {
  lines_.clear();
  lines_.reserve(lines.size());
  // Each moved-in string gets the attached integer 0.
  for (auto& line : lines) lines_.push_back({std::move(line)});
}

void TKtStringListObject::Split(const std::string& text, const std::string& separator) {
  lines_.clear();
  if (text.empty()) return;
  if (separator.empty()) {
    lines_.push_back({text});
    return;
  }
  size_t start = 0;
  for (;;) {
    // Example: "a,,b," split by "," yields "a", "", "b". The trailing empty piece is dropped
    // because start then equals the text length.
    size_t at = text.find(separator, start);
    if (at == std::string::npos) break;
    lines_.push_back({text.substr(start, at - start)});
    start = at + separator.size();
  }
  if (start < text.size()) lines_.push_back({text.substr(start)});
}

std::string TKtStringListObject::Join(const std::string& separator) const {
  std::string out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    // The separator goes only between lines: ["a", "b"] joined by "-" gives "a-b", and an empty
    // list gives "".
    if (i) out += separator;
    out += lines_[i].text;
  }
  return out;
}

int32_t TKtStringListObject::IndexOf(const std::string& text) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (mw::SameText(lines_[i].text, text)) return static_cast<int32_t>(i);
  return -1;
}

std::string TKtStringListObject::Value(const std::string& name) const {
  for (const auto& line : lines_) {
    // Splits at the first '=', so "a=b=c" has the name "a" and the value "b=c"; lines without '='
    // are skipped.
    size_t eq = line.text.find('=');
    if (eq != std::string::npos && mw::SameText(std::string_view(line.text).substr(0, eq), name))
      return line.text.substr(eq + 1);
  }
  // A missing name and an empty value both give "".
  return {};
}

TKtStringListObject& TKtStringListObject::PopList(TKtScriptObject& self) {
  int32_t handle = self.popInt();
  auto* list = self.Manager().FindAs<TKtStringListObject>(handle);
  if (!list)
    throw EMwException("String list expected: handle " + TKtObjectManager::HandleText(handle) +
                       " names no string list object");
  return *list;
}

void TKtStringListObject::CheckIndex(int32_t index, bool inserting) const {
  // Computed in 64 bits. With 3 lines, index 3 is rejected for reading but accepted for inserting
  // at the end.
  int64_t limit = static_cast<int64_t>(lines_.size()) + (inserting ? 1 : 0);
  if (index < 0 || index >= limit) throw EMwException("List index out of bounds (" + std::to_string(index) + ")");
}

void TKtStringListObject::HandleMessage(TKtMessage& message) {
  switch (message.MsgIndex) {
    case 0:  // clearList
      lines_.clear();
      break;
    case 1:  // getListCount
      pushInt(static_cast<int32_t>(lines_.size()));
      break;
    case 2:  // addString
      // The attached integer starts at 0.
      lines_.push_back({popString()});
      break;
    case 3: {  // addList
      TKtStringListObject& other = PopList(*this);
      std::vector<Line> copy = other.lines_;  // the other list may be this one
      lines_.insert(lines_.end(), copy.begin(), copy.end());
      break;
    }
    case 4: {  // deleteString
      int32_t index = popInt();
      CheckIndex(index);
      // The index is checked before erase, which has undefined behaviour out of range.
      lines_.erase(lines_.begin() + index);
      break;
    }
    case 5: {  // insertString(index, string)
      // The string is popped first, so the script pushes the index and then the string.
      std::string text = popString();
      int32_t index = popInt();
      CheckIndex(index, true);
      lines_.insert(lines_.begin() + index, {text});
      break;
    }
    case 6:  // indexOfString
      pushInt(IndexOf(popString()));
      break;
    case 7: {  // getString
      int32_t index = popInt();
      CheckIndex(index);
      pushString(lines_[index].text);
      break;
    }
    case 8: {  // setString(index, string)
      std::string text = popString();
      int32_t index = popInt();
      CheckIndex(index);
      lines_[index].text = text;
      break;
    }
    case 9:  // joinList(separator)
      pushString(Join(popString()));
      break;
    case 10: {  // splitString(text, separator)
      std::string separator = popString();
      std::string text = popString();
      Split(text, separator);
      break;
    }
    case 11: {  // loadList(resource)
      std::string name = popString();
      std::vector<std::string> strings;
      LoadStringsResource(strings, name);
      lines_.clear();
      // Replaces the whole list; the attached integers reset to 0.
      for (auto& s : strings) lines_.push_back({std::move(s)});
      break;
    }
    case 12: {  // getStringAsInteger
      int32_t index = popInt();
      CheckIndex(index);
      pushInt(KtStrToInt(lines_[index].text));
      break;
    }
    case 13:  // sortList
      // A stable sort keeps lines that compare equal in their previous order, each with its
      // attached integer.
      std::stable_sort(lines_.begin(), lines_.end(),
                       [](const Line& a, const Line& b) { return mw::CompareText(a.text, b.text) < 0; });
      break;
    case 14: {  // assignList
      TKtStringListObject& other = PopList(*this);
      // The copy is made before assigning, so assigning a list to itself leaves it unchanged.
      lines_ = std::vector<Line>(other.lines_);
      break;
    }
    // Messages 15 and 20 do the same thing.
    case 15:
    case 20: {  // addObject(string, integer)
      // The integer is pushed last and popped first.
      int32_t object = popInt();
      std::string text = popString();
      lines_.push_back({text, object});
      break;
    }
    case 16: {  // insertObject(index, string, integer)
      int32_t object = popInt();
      std::string text = popString();
      // Pops in reverse: the script pushes index, string, integer.
      int32_t index = popInt();
      CheckIndex(index, true);
      lines_.insert(lines_.begin() + index, {text, object});
      break;
    }
    case 17: {  // getObject
      int32_t index = popInt();
      CheckIndex(index);
      pushInt(lines_[index].object);
      break;
    }
    case 18:  // getValue(name)
      pushString(Value(popString()));
      break;
    case 19:  // getValueAsInteger(name)
      // A missing name converts from an empty string.
      pushInt(KtStrToInt(Value(popString())));
      break;
    default:
      TKtScriptObject::HandleMessage(message);
  }
}
