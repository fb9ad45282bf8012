#pragma once
// Names of message sends and object creations in disassembly listings, from
// the script interface table.
//
// At each `method` or `method2` the receiver is the value pushed just before
// it and the message index the constant pushed before the receiver's code.
// The receiver's class is known when it is
//   - a global or a local whose type the compiler's map names
//     ("OFFSET NAME ; global Sprite", "# ROUTINE local FRAMEOFFSET NAME Sprite"),
//   - the system object's cell (the map's "system", else the first data cell),
//   - an object created right there (`loadc c; createobj`).
// A send is then named "Class.message"; with an unknown receiver the message
// is named when the index means one name in every class (or is -1, 1000,
// 1001), else "message N".
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "kten/script/ktdis.h"

namespace ktiface {

class MessageNames : public ktdis::Annotator {
public:
  // Learns variable types and the system cell from a compiler map's lines
  // "OFFSET NAME ; global TYPE" and "# ROUTINE local FRAMEOFFSET NAME TYPE".
  void AddMapText(const std::string& text);
  void AddMapFile(const std::string& path);
  void Annotate(ktdis::Listing& listing) const override;

private:
  std::map<int32_t, int32_t> globalClass_;  // body offset -> class index
  // routine offset -> (frame offset -> class index)
  std::map<int32_t, std::map<int32_t, int32_t>> localClass_;
  std::set<int32_t> routines_;  // body offsets where routines start
  int32_t systemCell_ = -1;
};

}  // namespace ktiface
