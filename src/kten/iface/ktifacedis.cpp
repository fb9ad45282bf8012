/*
 * Labels disassembly listings with the class made at each `createobj` and the class and message of
 * each `method` or `method2` send, using the interface table. `AddMapText` fills the global and
 * local variable classes, the routine starts and the system cell from a compiler map. `Annotate`
 * then reads only that state: it matches the two items before a send against three receiver shapes
 * and takes the message index from the item before them, so maps must be added before annotating.
 */
#include "kten/iface/ktifacedis.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

#include "kten/iface/ktiface.h"
#include "kten/script/ktinstr.h"
#include "mw/mwexcept.h"

namespace ktiface {
namespace {

using ktdis::Item;

// The constant an instruction pushes, if it pushes one.
std::optional<int32_t> ConstantOf(const Item& item) {
  // Only instructions push constants; `loadc` and `loadcon` both carry theirs in `immediate`.
  if (item.kind != Item::Kind::Instruction) return std::nullopt;
  switch (item.opcode) {
    case ktinstr::op_zero: return 0;
    case ktinstr::op_one: return 1;
    case ktinstr::op_minusone: return -1;
    case ktinstr::op_loadc:
    case ktinstr::op_loadcon: return item.immediate;
    default: return std::nullopt;
  }
}

bool Is(const Item& item, uint8_t op) { return item.kind == Item::Kind::Instruction && item.opcode == op; }

// The name set collapses duplicates, so an index used under one name by several classes still gets
// that name, while two different names give "message N".
std::string NameWithoutClass(int32_t msg) {
  if (msg == kDestroyMessage) return "destroy";
  std::set<std::string> names;
  for (const Message& m : BaseMessages())
    if (m.index == msg) names.insert(m.name);
  // Class messages are searched only when no base message has the index, so 1000 and 1001 always
  // get their base names.
  if (names.empty())
    for (const Class& c : Classes())
      for (const Message& m : c.messages)
        if (m.index == msg) names.insert(m.name);
  if (names.size() == 1) return *names.begin();
  return "message " + std::to_string(msg);
}

}  // namespace

void MessageNames::AddMapText(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    if (line.rfind("# ", 0) == 0) {
      std::string hash, routine, kind, frame, localName, localType;
      // `stoll` with base 0 takes decimal or 0x hex; a malformed number throws and the line is
      // dropped, as is a type that names no class.
      if (words >> hash >> routine >> kind >> frame >> localName >> localType && kind == "local") {
        try {
          if (const Class* c = FindClassByName(localType))
            localClass_[int32_t(std::stoll(routine, nullptr, 0))][int32_t(std::stoll(frame, nullptr, 0))] = c->index;
        } catch (const std::exception&) {
        }
      }
      continue;
    }
    std::string offset, name, semicolon, kind, type;
    // Lines without "OFFSET NAME ; KIND" are ignored.
    if (!(words >> offset >> name >> semicolon >> kind) || semicolon != ";") continue;
    int32_t at = 0;
    try {
      at = int32_t(std::stoll(offset, nullptr, 0));
    } catch (const std::exception&) {
      continue;
    }
    // Routine starts are kept whatever follows; only global lines go on to read a type.
    if (kind == "routine") routines_.insert(at);
    if (kind != "global" || !(words >> type)) continue;
    if (name == "system") systemCell_ = at;
    if (const Class* c = FindClassByName(type)) globalClass_[at] = c->index;
  }
}

void MessageNames::AddMapFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw EMwException("Cannot open the symbol map \"" + path + "\"");
  std::ostringstream text;
  text << file.rdbuf();
  AddMapText(text.str());
}

void MessageNames::Annotate(ktdis::Listing& listing) const {
  // Without a "system" entry the first data cell, `codeEnd`, is taken as the system object's cell.
  const int32_t systemCell = systemCell_ >= 0 ? systemCell_ : listing.codeEnd;
  const auto& items = listing.items;
  for (size_t k = 0; k < items.size(); ++k) {
    const Item& item = items[k];
    // The `continue` keeps a creation from also being read as a send.
    if (Is(item, ktinstr::op_createobj) && k >= 1) {
      if (auto c = ConstantOf(items[k - 1]))
        if (const Class* cls = FindClass(*c)) listing.Comment(k, "new " + cls->scriptName);
      continue;
    }
    if (!Is(item, ktinstr::op_method) && !Is(item, ktinstr::op_method2)) continue;
    // A send needs three earlier items: the message constant and two receiver items.
    if (k < 3) continue;
    // The receiver: two items that push one handle.
    const Item& r1 = items[k - 2];
    const Item& r2 = items[k - 1];
    int32_t cls = -1;
    bool simple = false;
    // A typed global's class takes priority over matching the system cell.
    if (Is(r2, ktinstr::op_gload) && Is(r1, ktinstr::op_loadcon)) {
      simple = true;
      auto it = globalClass_.find(r1.immediate);
      if (it != globalClass_.end()) cls = it->second;
      else if (r1.immediate == systemCell) cls = kSystemClass;
    } else if (Is(r2, ktinstr::op_load) && ConstantOf(r1)) {
      simple = true;
      // The routine holding the send: the nearest routine start at or before it.
      auto start = routines_.upper_bound(item.offset);
      if (start != routines_.begin()) {
        auto routine = localClass_.find(*std::prev(start));
        if (routine != localClass_.end()) {
          auto it = routine->second.find(*ConstantOf(r1));
          if (it != routine->second.end()) cls = it->second;
        }
      }
    } else if (Is(r2, ktinstr::op_createobj) && ConstantOf(r1)) {
      simple = true;
      cls = *ConstantOf(r1);
    }
    // Any other receiver shape leaves the send without a comment.
    if (!simple) continue;
    std::optional<int32_t> msg = ConstantOf(items[k - 3]);
    if (!msg) continue;
    std::string text;
    const Class* c = FindClass(cls);
    // Destroy is named even when the class is unknown.
    if (*msg == kDestroyMessage) {
      text = c ? "destroy " + c->scriptName : "destroy";
    } else if (c) {
      const Message* m = FindMessage(*c, *msg);
      text = c->scriptName + "." + (m ? m->name : "message " + std::to_string(*msg));
    } else {
      text = NameWithoutClass(*msg);
    }
    listing.Comment(k, text);
  }
}

}  // namespace ktiface
