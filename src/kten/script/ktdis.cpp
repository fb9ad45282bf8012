/*
 * Turns a script image back into assembly source that the assembler in this program can read.
 * Disassemble finds where the code ends, splits the code into instructions and runs of undecodable
 * bytes, and labels branch and call targets and entry points. It then marks the data offsets
 * loaded by loadcon that hold texts, and lets Annotators such as SymbolMap add names. Format
 * prints the header directives, the code and a data section split at labels and strings, with each
 * line carrying an offset mark so that reassembly checks every item lands where it was.
 */
#include "kten/script/ktdis.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "kten/script/ktinstr.h"
#include "mw/mwexcept.h"

namespace ktdis {
namespace {

using ktinstr::Opcode;

// The caller ensures at + 4 is within the body.
int32_t Load32(const std::vector<uint8_t>& body, int32_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(body[size_t(at) + i]) << (8 * i);
  return int32_t(v);
}

bool IsTextByte(uint8_t b) { return b >= 0x20 || b == '\r' || b == '\n' || b == '\t'; }

bool IsLabelName(const std::string& name) {
  if (name.empty() || !(std::isalpha(uint8_t(name[0])) || name[0] == '_')) return false;
  for (char c : name)
    if (!(std::isalnum(uint8_t(c)) || c == '_' || c == '.' || c == '$' || c == '@')) return false;
  return true;
}

bool TransfersControl(uint8_t op) {
  return op == ktinstr::op_jump || op == ktinstr::op_brfalse || op == ktinstr::op_brtrue || op == ktinstr::op_call;
}

// End of the code: after the `return` or `returnval` that ends the routine at
// `start`, or the whole body when none is found.
int32_t FindCodeEnd(const std::vector<uint8_t>& body, int32_t start) {
  const int32_t size = int32_t(body.size());
  int32_t p = start;
  while (p < size) {
    uint8_t op = body[size_t(p)];
    if (op >= ktinstr::kCount) return size;
    int32_t len = 1 + ktinstr::ImmediateSize(op);
    if (p + len > size) return size;
    p += len;
    if (op == ktinstr::op_return || op == ktinstr::op_returnval) return p;
  }
  return size;
}

void AppendComment(std::string& comment, const std::string& text) {
  if (!comment.empty()) comment += "; ";
  comment += text;
}

std::string Pad(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string OffsetMark(int32_t offset) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%05d:", offset);
  return buf;
}

std::string Hex(uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02x", b);
  return buf;
}

}  // namespace

// Binary search relies on items being in rising offset order, which Disassemble's single forward
// pass gives.
int Listing::ItemAt(int32_t offset) const {
  auto it = std::lower_bound(items.begin(), items.end(), offset,
                             [](const Item& item, int32_t off) { return item.offset < off; });
  if (it != items.end() && it->offset == offset) return int(it - items.begin());
  return -1;
}

std::string Listing::TextAt(int32_t offset) const {
  std::string text;
  if (offset < 0) return text;
  // Reads up to a NUL or the end of the body; an unterminated text simply stops there.
  for (size_t i = size_t(offset); i < image.body.size() && image.body[i] != 0; ++i) text += char(image.body[i]);
  return text;
}

void Listing::Comment(size_t index, const std::string& text) { AppendComment(items.at(index).comment, text); }

// Produces the escapes the assembler's Text accepts, so quoted output reads back byte for byte;
// other bytes outside 0x20..0x7E become \xNN.
std::string QuoteText(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    uint8_t b = uint8_t(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (b >= 0x20 && b < 0x7F) {
          out += ch;
        } else {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", b);
          out += buf;
        }
    }
  }
  return out + "\"";
}

// --- symbol map --------------------------------------------------------------

SymbolMap SymbolMap::FromFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw EMwException("Cannot open the symbol map \"" + path + "\"");
  std::ostringstream text;
  text << file.rdbuf();
  return FromText(text.str(), path);
}

SymbolMap SymbolMap::FromText(const std::string& text, const std::string& name) {
  SymbolMap map;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    std::istringstream words(line);
    std::string offset, symbol, rest;
    // Empty lines and lines starting with ; or # are skipped, and a third word is allowed only as
    // a comment.
    if (!(words >> offset) || offset[0] == ';' || offset[0] == '#') continue;
    if (!(words >> symbol) || (words >> rest && rest[0] != ';' && rest[0] != '#'))
      throw EMwException(name + ":" + std::to_string(number) + ": expected \"OFFSET NAME\"");
    size_t used = 0;
    long long value = 0;
    try {
      // Base 0 takes 0x hex, but it also reads a leading 0 as octal, so "010" means 8.
      value = std::stoll(offset, &used, 0);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != offset.size() || value < 0 || value > INT32_MAX)
      throw EMwException(name + ":" + std::to_string(number) + ": bad offset \"" + offset + "\"");
    if (!IsLabelName(symbol))
      throw EMwException(name + ":" + std::to_string(number) + ": \"" + symbol + "\" is not a valid name");
    // A later line for the same offset replaces the earlier name.
    map.names_[int32_t(value)] = symbol;
  }
  return map;
}

void SymbolMap::Annotate(Listing& listing) const {
  // Assignment overwrites the automatic "L" labels, because annotators run after those are made.
  for (const auto& [offset, name] : names_) listing.labels[offset] = name;
  for (size_t i = 0; i + 1 < listing.items.size(); ++i) {
    Item& item = listing.items[i];
    const Item& next = listing.items[i + 1];
    if (item.kind != Item::Kind::Instruction || item.opcode != ktinstr::op_loadcon) continue;
    if (!names_.count(item.immediate) || next.kind != Item::Kind::Instruction) continue;
    // A loadcon is shown as a name only when the next instruction jumps, branches, calls or loads
    // or stores a global.
    if (TransfersControl(next.opcode) || next.opcode == ktinstr::op_gload || next.opcode == ktinstr::op_gstore)
      item.immediateIsAddress = true;
  }
}

// --- disassembly -------------------------------------------------------------

Listing Disassemble(const ktimage::Image& image, const Options& options) {
  Listing listing;
  listing.image = image;
  const std::vector<uint8_t>& body = listing.image.body;
  const int32_t size = listing.BodySize();

  const int32_t mainEntry = image.header.mainEntry, stopEntry = image.header.stopEntry;
  if (options.codeEnd) {
    // An explicit end is clamped into the body, so 0 gives an all-data listing.
    listing.codeEnd = std::clamp(*options.codeEnd, 0, size);
  } else if (mainEntry >= 0 && mainEntry < size && stopEntry >= 0 && stopEntry < size) {
    listing.codeEnd = FindCodeEnd(body, std::max(mainEntry, stopEntry));
  } else {
    listing.codeEnd = size;
  }

  // Code: instructions, and runs of bytes where no instruction fits.
  for (int32_t p = 0; p < listing.codeEnd;) {
    uint8_t op = body[size_t(p)];
    int32_t len = 1 + ktinstr::ImmediateSize(op);
    // An unknown opcode, or an instruction cut off by the code end, falls into the byte run below.
    if (op < ktinstr::kCount && p + len <= listing.codeEnd) {
      Item item;
      item.offset = p;
      item.length = len;
      item.opcode = op;
      if (op == ktinstr::op_loadcon) item.immediate = Load32(body, p + 1);
      // The loadc byte is read as signed, matching the -128..255 the assembler takes back.
      if (op == ktinstr::op_loadc) item.immediate = int8_t(body[size_t(p) + 1]);
      listing.items.push_back(item);
      p += len;
      continue;
    }
    // A byte run grows one byte at a time up to 8 bytes, and then a new run starts.
    if (listing.items.empty() || listing.items.back().kind != Item::Kind::Bytes || listing.items.back().length >= 8) {
      Item bytes;
      bytes.kind = Item::Kind::Bytes;
      bytes.offset = p;
      listing.items.push_back(bytes);
    }
    ++listing.items.back().length;
    ++p;
  }

  // Branch and call targets and the entry points get labels.
  auto labelCode = [&](int32_t target) {
    // Only offsets that start an item get a label, so a target inside an instruction or beyond the
    // code is printed as a number.
    if (listing.ItemAt(target) >= 0 && !listing.labels.count(target))
      listing.labels[target] = "L" + std::to_string(target);
  };
  labelCode(mainEntry);
  labelCode(stopEntry);
  for (size_t i = 0; i + 1 < listing.items.size(); ++i) {
    Item& item = listing.items[i];
    const Item& next = listing.items[i + 1];
    if (item.kind != Item::Kind::Instruction || item.opcode != ktinstr::op_loadcon) continue;
    // Only a loadcon right before a jump, branch or call counts as an address.
    if (next.kind != Item::Kind::Instruction || !TransfersControl(next.opcode)) continue;
    labelCode(item.immediate);
    item.immediateIsAddress = true;
  }

  // String constants: loadcon values in the data area that hold a text and its
  // NUL; an empty text only where the string-literal sequence follows.
  for (size_t i = 0; i < listing.items.size(); ++i) {
    const Item& item = listing.items[i];
    if (item.kind != Item::Kind::Instruction || item.opcode != ktinstr::op_loadcon) continue;
    int32_t at = item.immediate;
    if (at < listing.codeEnd || at >= size) continue;
    int32_t end = at;
    while (end < size && body[size_t(end)] != 0 && IsTextByte(body[size_t(end)])) ++end;
    if (end >= size || body[size_t(end)] != 0) continue;
    bool literal = i + 4 < listing.items.size() && listing.items[i + 1].opcode == ktinstr::op_one &&
                   listing.items[i + 2].opcode == ktinstr::op_zero &&
                   listing.items[i + 3].opcode == ktinstr::op_createobj &&
                   listing.items[i + 4].opcode == ktinstr::op_method2;
    // An empty text counts only with the one, zero, createobj, method2 sequence after it;
    // otherwise any zero byte in the data would pass for a string.
    if (end == at && !literal) continue;
    listing.strings.insert(at);
  }
  for (size_t i = 0; i < listing.items.size(); ++i) {
    Item& item = listing.items[i];
    if (item.kind == Item::Kind::Instruction && item.opcode == ktinstr::op_loadcon &&
        listing.strings.count(item.immediate)) {
      std::string text = listing.TextAt(item.immediate);
      // Caps the comment at 60 characters: 57 of text and "...".
      if (text.size() > 60) text = text.substr(0, 57) + "...";
      AppendComment(item.comment, QuoteText(text));
    }
  }

  for (const Annotator* annotator : options.annotators) annotator->Annotate(listing);
  return listing;
}

// --- output ------------------------------------------------------------------

std::string Format(const Listing& listing) {
  const std::vector<uint8_t>& body = listing.image.body;
  const int32_t size = listing.BodySize();
  const ktimage::Header& h = listing.image.header;

  // Labels that can be printed: valid, unique names at the start of an item.
  // The data area is split wherever one of them points, so that is any offset
  // there; in the code it must be an instruction's first byte.
  std::map<int32_t, std::string> placed;
  std::set<std::string> used;
  std::vector<std::pair<int32_t, std::string>> unplaced;
  for (const auto& [offset, name] : listing.labels) {
    // A data label may sit at the body size itself, which is printed as a final label after the
    // data.
    bool atItem = offset >= listing.codeEnd ? offset <= size : listing.ItemAt(offset) >= 0;
    if (offset < 0 || !atItem) {
      unplaced.push_back({offset, name});
      continue;
    }
    // A bad or repeated name falls back to "L" plus the offset; if that is taken too, "_offset" is
    // added, so two labels "x" at 8 and 12 print as x and L12.
    std::string label = IsLabelName(name) && !used.count(name) ? name : "L" + std::to_string(offset);
    if (used.count(label)) label += "_" + std::to_string(offset);
    used.insert(label);
    placed[offset] = label;
  }
  auto reference = [&](int32_t value) -> std::string {
    auto it = placed.find(value);
    return it != placed.end() ? it->second : std::to_string(value);
  };

  std::ostringstream out;
  out << "; script image of " << (ktimage::kHeaderSize + size) << " bytes; body " << size << " bytes, code 0.."
      << listing.codeEnd - 1 << ", data " << listing.codeEnd << ".." << size - 1 << "\n";
  out << "; header: magic " << Hex(uint8_t(h.magic)) << " " << Hex(uint8_t(h.magic >> 8)) << " "
      << Hex(uint8_t(h.magic >> 16)) << " " << Hex(uint8_t(h.magic >> 24)) << ", reserved " << h.reserved
      << ", MainEntry " << h.mainEntry << ", StopEntry " << h.stopEntry << ", BodySize " << h.bodySize << "\n";
  for (const auto& [offset, name] : unplaced)
    out << "; " << name << " = " << offset << " (not at the start of an item)\n";
  // Directives are printed only where the header differs from the assembler's defaults, so
  // reassembly rebuilds the same header.
  if (h.magic != ktimage::kMagic) out << ".magic " << h.magic << "\n";
  if (h.reserved != 0) out << ".reserved " << h.reserved << "\n";
  if (h.bodySize != uint32_t(size)) out << ".bodysize " << h.bodySize << "\n";
  out << ".main " << reference(h.mainEntry) << "\n";
  out << ".stop " << reference(h.stopEntry) << "\n";

  auto line = [&](int32_t offset, const std::string& text, const std::string& comment) {
    auto label = placed.find(offset);
    if (label != placed.end()) out << label->second << ":\n";
    // For example, offset 42 prints as "00042:", which the assembler reads as the decimal mark 42;
    // comments start at column 40.
    std::string l = OffsetMark(offset) + "  " + text;
    if (!comment.empty()) l = Pad(l, 40) + "; " + comment;
    out << l << "\n";
  };
  auto bytesText = [&](int32_t from, int32_t count) {
    std::string text = ".byte ";
    for (int32_t i = 0; i < count; ++i) text += (i ? ", " : "") + Hex(body[size_t(from + i)]);
    return text;
  };

  out << ".code\n";
  for (const Item& item : listing.items) {
    if (item.kind == Item::Kind::Bytes) {
      line(item.offset, bytesText(item.offset, item.length), item.comment);
      continue;
    }
    std::string text(ktinstr::Name(item.opcode));
    if (item.opcode == ktinstr::op_loadcon)
      text += " " + (item.immediateIsAddress ? reference(item.immediate) : std::to_string(item.immediate));
    else if (item.opcode == ktinstr::op_loadc)
      text += " " + std::to_string(item.immediate);
    line(item.offset, text, item.comment);
  }

  // Data: string constants, runs of zero cells, other bytes; split at every
  // label and string start.
  out << ".data\n";
  // Data output stops before the next label or string start, so each of them begins its own line
  // and its mark can be checked.
  auto nextBoundary = [&](int32_t p) {
    int32_t next = size;
    auto l = placed.upper_bound(p);
    if (l != placed.end()) next = std::min(next, l->first);
    auto s = listing.strings.upper_bound(p);
    if (s != listing.strings.end()) next = std::min(next, *s);
    return next;
  };
  // End of a text starting at p (its NUL), or -1.
  auto textEnd = [&](int32_t p, int32_t limit) -> int32_t {
    int32_t end = p;
    while (end < limit && body[size_t(end)] != 0 && IsTextByte(body[size_t(end)])) ++end;
    // A text that reaches the boundary before its NUL is not a string.
    if (end >= limit || body[size_t(end)] != 0) return -1;
    if (end == p && !listing.strings.count(p)) return -1;
    return end;
  };
  // An unreferenced text of two or more characters after a NUL.
  auto textStart = [&](int32_t q, int32_t limit) {
    // A text only starts right after a NUL, and at least two characters are needed, so short runs
    // stay bytes.
    if (q <= listing.codeEnd || body[size_t(q) - 1] != 0) return false;
    int32_t end = textEnd(q, limit);
    return end >= q + 2;
  };
  auto zeroCell = [&](int32_t p, int32_t limit) {
    if (p + 4 > limit) return false;
    for (int32_t k = 0; k < 4; ++k)
      if (body[size_t(p + k)] != 0) return false;
    return true;
  };
  for (int32_t p = listing.codeEnd; p < size;) {
    int32_t limit = nextBoundary(p);
    int32_t end = textEnd(p, limit);
    if (end >= 0) {
      std::string t(body.begin() + p, body.begin() + end);
      line(p, ".string " + QuoteText(t), "");
      p = end + 1;
      continue;
    }
    if (zeroCell(p, limit)) {
      int32_t cells = 0, q = p;
      while (zeroCell(q, limit)) {
        ++cells;
        q += 4;
      }
      line(p, ".cells " + std::to_string(cells), "");
      p = q;
      continue;
    }
    int32_t q = p + 1;
    while (q < limit && q - p < 8 && !zeroCell(q, limit) && !textStart(q, limit)) ++q;
    line(p, bytesText(p, q - p), "");
    p = q;
  }
  // A label at the body end has no item under it, so it is printed by itself, matching an
  // assembler label that ends the data.
  if (placed.count(size)) out << placed[size] << ":\n";
  return out.str();
}

std::string ListImage(const ktimage::Image& image, const Options& options) {
  return Format(Disassemble(image, options));
}

}  // namespace ktdis
