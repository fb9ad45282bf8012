/*
 * Assembles line-oriented assembly text into a script image in two passes. Run feeds each line to
 * ParseLine, which lexes it through Cursor and adds instructions and data directives as Items to a
 * code list or a data list, recording labels as positions in those lists. Header directives only
 * set fields. Layout then gives offsets to all code, then all data, then the deduplicated loadcon
 * texts, resolves labels and expressions, checks offset marks and emits the little-endian body and
 * header. Any error throws EKtAsm with the file and line.
 */
#include "kten/script/ktasm.h"

#include <cctype>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <vector>

#include "kten/script/ktinstr.h"

namespace ktasm {
namespace {

// A number or a label with an optional constant added.
struct Expr {
  std::string label;  // empty: a plain number
  int64_t value = 0;
};

enum class Section { Code, Data };

// Items are sized during parsing, but their offsets and label values are known only in Layout.
struct Item {
  int line = 0;
  Section section = Section::Code;
  // An instruction (opcode set) or raw data (bytes, possibly with words to fix up).
  std::optional<uint8_t> opcode;
  Expr operand;
  std::string literal;   // loadcon "text": the text, placed with the literals
  bool isLiteral = false;
  std::vector<uint8_t> bytes;
  std::vector<std::pair<size_t, Expr>> words;  // data words: byte position in `bytes`, value
  std::optional<int64_t> mark;                 // offset mark the item must land on
  // Filled only by Layout.
  int32_t offset = 0;
  int32_t Size() const {
    // For example, loadcon has a 4-byte operand and so takes 5 bytes; an opcode-less item is just
    // its bytes.
    if (opcode) return 1 + ktinstr::ImmediateSize(*opcode);
    return static_cast<int32_t>(bytes.size());
  }
};

struct LabelDef {
  int line;
  Section section;
  // An index equal to the list's size means the label ends its section and resolves to the end of
  // the code or of the data.
  size_t index;  // index of the next item in that section
};

class Assembler {
public:
  Assembler(std::string_view source, std::string file) : source_(source), file_(std::move(file)) {}

  Output Run() {
    size_t pos = 0;
    int line = 0;
    // The `<=` makes a last line without a newline count; a trailing newline yields one more empty
    // line, which ParseLine skips.
    while (pos <= source_.size()) {
      size_t end = source_.find('\n', pos);
      if (end == std::string_view::npos) end = source_.size();
      ++line;
      ParseLine(source_.substr(pos, end - pos), line);
      pos = end + 1;
    }
    return Layout();
  }

private:
  [[noreturn]] void Fail(int line, const std::string& problem) const { throw EKtAsm(file_, line, problem); }

  // --- lexing -------------------------------------------------------------

  struct Cursor {
    std::string_view text;
    size_t pos = 0;
    void SkipBlanks() {
      while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r')) ++pos;
    }
    bool AtEnd() {
      SkipBlanks();
      // A `;` ends the statement, so anything after it is a comment.
      return pos >= text.size() || text[pos] == ';';
    }
    char Peek() {
      SkipBlanks();
      return pos < text.size() ? text[pos] : '\0';
    }
  };

  static bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
  static bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$' || c == '@';
  }

  std::string Word(Cursor& c) {
    c.SkipBlanks();
    size_t start = c.pos;
    // Word takes the longest run of name characters without checking the first one; callers test
    // IsNameStart or `.` where that matters.
    while (c.pos < c.text.size() && (IsNameChar(c.text[c.pos]) || (c.pos == start && c.text[c.pos] == '.')))
      ++c.pos;
    return std::string(c.text.substr(start, c.pos - start));
  }

  int64_t Number(Cursor& c, int line) {
    c.SkipBlanks();
    size_t start = c.pos;
    bool negative = false;
    if (c.pos < c.text.size() && (c.text[c.pos] == '-' || c.text[c.pos] == '+')) {
      negative = c.text[c.pos] == '-';
      ++c.pos;
    }
    int base = 10;
    // Only a 0x prefix changes the base, so a leading zero stays decimal: "00042" reads as 42, the
    // form of the disassembler's offset marks.
    if (c.pos + 1 < c.text.size() && c.text[c.pos] == '0' && (c.text[c.pos + 1] == 'x' || c.text[c.pos + 1] == 'X')) {
      base = 16;
      c.pos += 2;
    }
    size_t digits = c.pos;
    int64_t value = 0;
    while (c.pos < c.text.size()) {
      int d;
      char ch = c.text[c.pos];
      if (ch >= '0' && ch <= '9') d = ch - '0';
      else if (base == 16 && ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
      else if (base == 16 && ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
      else break;
      value = value * base + d;
      // Checked after each digit, so a long digit string fails before int64 can overflow; the
      // exact 32-bit ranges are checked by the callers.
      if (value > (int64_t(1) << 40)) Fail(line, "number out of range: " + std::string(c.text.substr(start)));
      ++c.pos;
    }
    if (c.pos == digits) Fail(line, "number expected at \"" + std::string(c.text.substr(start)) + "\"");
    // Rejects digits run straight into letters, such as "12ab" in decimal.
    if (c.pos < c.text.size() && IsNameChar(c.text[c.pos]))
      Fail(line, "malformed number \"" + std::string(c.text.substr(start)) + "\"");
    return negative ? -value : value;
  }

  std::string Text(Cursor& c, int line) {
    c.SkipBlanks();
    if (c.Peek() != '"') Fail(line, "text in double quotes expected");
    ++c.pos;
    std::string out;
    for (;;) {
      if (c.pos >= c.text.size()) Fail(line, "text not closed with a double quote");
      char ch = c.text[c.pos++];
      if (ch == '"') break;
      if (ch != '\\') {
        out += ch;
        continue;
      }
      if (c.pos >= c.text.size()) Fail(line, "text not closed with a double quote");
      char e = c.text[c.pos++];
      switch (e) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'x': {
          auto hex = [&](char h) -> int {
            if (h >= '0' && h <= '9') return h - '0';
            if (h >= 'a' && h <= 'f') return h - 'a' + 10;
            if (h >= 'A' && h <= 'F') return h - 'A' + 10;
            return -1;
          };
          if (c.pos + 1 >= c.text.size() || hex(c.text[c.pos]) < 0 || hex(c.text[c.pos + 1]) < 0)
            Fail(line, "\\x needs two hex digits");
          // For example, \x41 gives the byte 0x41; upper and lower case hex digits are both
          // accepted.
          out += static_cast<char>(hex(c.text[c.pos]) * 16 + hex(c.text[c.pos + 1]));
          c.pos += 2;
          break;
        }
        default: Fail(line, std::string("unknown escape \\") + e);
      }
    }
    return out;
  }

  // An expression is either a label with an optional +N or -N, or a plain number; the label is
  // resolved only in Layout.
  Expr Expression(Cursor& c, int line) {
    Expr e;
    char ch = c.Peek();
    if (IsNameStart(ch)) {
      e.label = Word(c);
      char op = c.Peek();
      if (op == '+' || op == '-') {
        ++c.pos;
        int64_t n = Number(c, line);
        e.value = op == '+' ? n : -n;
      }
    } else {
      e.value = Number(c, line);
    }
    return e;
  }

  void ExpectEnd(Cursor& c, int line) {
    if (!c.AtEnd()) Fail(line, "unexpected \"" + std::string(c.text.substr(c.pos)) + "\"");
  }

  // --- parsing ------------------------------------------------------------

  void Add(Item item) {
    // The running total caps the source as it is read, before any offsets exist.
    total_ += item.Size();
    if (total_ > kMaxBody) Fail(item.line, "the body grows beyond " + std::to_string(kMaxBody) + " bytes");
    item.section = section_;
    // A pending offset mark attaches to the next item in whichever section is current.
    item.mark = pendingMark_;
    pendingMark_.reset();
    (section_ == Section::Code ? code_ : data_).push_back(std::move(item));
  }

  void ParseLine(std::string_view text, int line) {
    Cursor c{text};
    if (c.AtEnd()) return;
    // Offset mark: digits and a colon.
    if (std::isdigit(static_cast<unsigned char>(c.Peek()))) {
      int64_t mark = Number(c, line);
      if (c.Peek() != ':') Fail(line, "an offset mark is digits followed by a colon");
      ++c.pos;
      if (pendingMark_) Fail(line, "two offset marks for one item");
      pendingMark_ = mark;
      pendingMarkLine_ = line;
      if (c.AtEnd()) return;
    }
    // Labels.
    while (IsNameStart(c.Peek())) {
      size_t save = c.pos;
      std::string name = Word(c);
      if (c.Peek() == ':') {
        ++c.pos;
        DefineLabel(name, line);
        if (c.AtEnd()) return;
        continue;
      }
      c.pos = save;
      break;
    }
    // Reached when digits follow a label, such as "a: 12:".
    if (std::isdigit(static_cast<unsigned char>(c.Peek()))) Fail(line, "an offset mark must come first on its line");
    std::string word = Word(c);
    if (word.empty()) Fail(line, "instruction or directive expected at \"" + std::string(c.text.substr(c.pos)) + "\"");
    if (word[0] == '.')
      Directive(word, c, line);
    else
      Instruction(word, c, line);
  }

  void DefineLabel(const std::string& name, int line) {
    if (labels_.count(name)) Fail(line, "label \"" + name + "\" defined twice (first on line " +
                                            std::to_string(labels_[name].line) + ")");
    auto& list = section_ == Section::Code ? code_ : data_;
    // Records the index the next item will take, so the label names that item's offset, or the
    // section end if none follows.
    labels_[name] = LabelDef{line, section_, list.size()};
  }

  void Instruction(const std::string& word, Cursor& c, int line) {
    auto op = ktinstr::LookupInstruction(word);
    if (!op) Fail(line, "unknown instruction \"" + word + "\"");
    if (section_ == Section::Data) Fail(line, "instruction \"" + word + "\" in the data section");
    Item item;
    item.line = line;
    item.opcode = *op;
    if (*op == ktinstr::op_loadcon) {
      if (c.AtEnd()) Fail(line, "loadcon needs a number, a label or a text");
      if (c.Peek() == '"') {
        item.isLiteral = true;
        item.literal = Text(c, line);
      } else {
        item.operand = Expression(c, line);
        // The range covers both signed and unsigned 32-bit values, since the operand is stored as
        // four raw bytes.
        if (item.operand.label.empty()) CheckRange(item.operand.value, INT32_MIN, UINT32_MAX, "loadcon value", line);
      }
    } else if (*op == ktinstr::op_loadc) {
      if (c.AtEnd()) Fail(line, "loadc needs a number");
      item.operand.value = Number(c, line);
      // -128..255 fits one byte either way; -1 is emitted as 0xFF.
      CheckRange(item.operand.value, -128, 255, "loadc value", line);
    }
    ExpectEnd(c, line);
    Add(std::move(item));
  }

  void CheckRange(int64_t v, int64_t lo, int64_t hi, const char* what, int line) {
    if (v < lo || v > hi)
      Fail(line, std::string(what) + " " + std::to_string(v) + " out of range " + std::to_string(lo) + ".." +
                     std::to_string(hi));
  }

  void Directive(const std::string& word, Cursor& c, int line) {
    if (word == ".code" || word == ".data") {
      ExpectEnd(c, line);
      // A section switch is not an item, so a mark before it would have nothing to land on.
      if (pendingMark_) Fail(line, "an offset mark must precede an item");
      section_ = word == ".code" ? Section::Code : Section::Data;
      return;
    }
    if (word == ".main" || word == ".stop") {
      Expr e = Expression(c, line);
      if (e.label.empty()) CheckRange(e.value, INT32_MIN, UINT32_MAX, "entry point", line);
      ExpectEnd(c, line);
      (word == ".main" ? mainEntry_ : stopEntry_) = {line, e};
      return;
    }
    if (word == ".magic") {
      if (c.Peek() == '"') {
        std::string t = Text(c, line);
        if (t.size() != 4) Fail(line, ".magic text must have exactly 4 characters");
        // The first character becomes the lowest byte, matching the little-endian header word.
        magic_ = uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
                 uint32_t(uint8_t(t[3])) << 24;
      } else {
        int64_t v = Number(c, line);
        CheckRange(v, INT32_MIN, UINT32_MAX, ".magic", line);
        magic_ = uint32_t(v);
      }
      ExpectEnd(c, line);
      return;
    }
    if (word == ".reserved" || word == ".bodysize") {
      int64_t v = Number(c, line);
      CheckRange(v, INT32_MIN, UINT32_MAX, word.c_str(), line);
      ExpectEnd(c, line);
      if (word == ".reserved")
        reserved_ = uint32_t(v);
      else
        bodySize_ = uint32_t(v);
      return;
    }
    Item item;
    item.line = line;
    if (word == ".cells") {
      int64_t n = 1;
      if (!c.AtEnd()) n = Number(c, line);
      // The count check keeps n * 4 within range before the size test below.
      CheckRange(n, 0, kMaxBody / 4, ".cells count", line);
      if (total_ + n * 4 > kMaxBody) Fail(line, "the body grows beyond " + std::to_string(kMaxBody) + " bytes");
      item.bytes.assign(size_t(n) * 4, 0);
    } else if (word == ".string") {
      std::string t = Text(c, line);
      item.bytes.assign(t.begin(), t.end());
      item.bytes.push_back(0);
    } else if (word == ".byte" || word == ".word") {
      bool words = word == ".word";
      do {
        if (words) {
          Expr e = Expression(c, line);
          if (e.label.empty()) CheckRange(e.value, INT32_MIN, UINT32_MAX, ".word value", line);
          // Each word is reserved as four zero bytes, and its position in `bytes` is kept so the
          // value can be patched in once labels are known.
          item.words.push_back({item.bytes.size(), e});
          item.bytes.insert(item.bytes.end(), 4, 0);
        } else {
          int64_t v = Number(c, line);
          CheckRange(v, -128, 255, ".byte value", line);
          item.bytes.push_back(uint8_t(v));
        }
        if (c.Peek() != ',') break;
        ++c.pos;
      } while (true);
    } else {
      Fail(line, "unknown directive \"" + word + "\"");
    }
    ExpectEnd(c, line);
    Add(std::move(item));
  }

  // --- layout and output ----------------------------------------------------

  int64_t Resolve(const Expr& e, int line) const {
    if (e.label.empty()) return e.value;
    auto it = symbols_.find(e.label);
    if (it == symbols_.end()) Fail(line, "undefined label \"" + e.label + "\"");
    return it->second + e.value;
  }

  Output Layout() {
    // A mark on the last line has no item after it.
    if (pendingMark_) Fail(pendingMarkLine_, "an offset mark must precede an item");
    // Offsets: code, then data, then the texts of loadcon "...".
    int64_t offset = 0;
    for (Item& item : code_) {
      item.offset = int32_t(offset);
      offset += item.Size();
    }
    const int64_t codeEnd = offset;
    for (Item& item : data_) {
      item.offset = int32_t(offset);
      offset += item.Size();
    }
    const int64_t dataEnd = offset;
    std::map<std::string, int32_t> literalOffsets;
    std::vector<const std::string*> literalOrder;
    // Texts are placed in the order loadcon first uses them; a repeated text reuses the first
    // offset, so two `loadcon "hi"` share three bytes.
    for (Item& item : code_) {
      if (!item.isLiteral || literalOffsets.count(item.literal)) continue;
      literalOffsets[item.literal] = int32_t(offset);
      literalOrder.push_back(&item.literal);
      offset += int64_t(item.literal.size()) + 1;
      if (offset > kMaxBody) Fail(item.line, "the body grows beyond " + std::to_string(kMaxBody) + " bytes");
    }
    // All label offsets are fixed here, before any emission, so forward references resolve like
    // backward ones.
    for (auto& [name, def] : labels_) {
      const auto& list = def.section == Section::Code ? code_ : data_;
      int64_t at = def.index < list.size() ? list[def.index].offset
                                           : (def.section == Section::Code ? codeEnd : dataEnd);
      symbols_[name] = int32_t(at);
    }

    Output out;
    std::vector<uint8_t>& body = out.image.body;
    body.reserve(size_t(offset));
    auto emit = [&](Item& item) {
      // Marks are checked against the final offsets, so any size change earlier in the source
      // shows up as an error here.
      if (item.mark && *item.mark != item.offset)
        Fail(item.line, "offset mark " + std::to_string(*item.mark) + " but the item lands at offset " +
                            std::to_string(item.offset));
      if (item.opcode) {
        body.push_back(*item.opcode);
        if (*item.opcode == ktinstr::op_loadcon) {
          int64_t v = item.isLiteral ? literalOffsets[item.literal] : Resolve(item.operand, item.line);
          CheckRange(v, INT32_MIN, UINT32_MAX, "loadcon value", item.line);
          // Low byte first; a negative value gives its two's complement, for example -1 gives FF
          // FF FF FF and 0x12345678 gives 78 56 34 12.
          for (int i = 0; i < 4; ++i) body.push_back(uint8_t(uint64_t(v) >> (8 * i)));
        } else if (*item.opcode == ktinstr::op_loadc) {
          body.push_back(uint8_t(item.operand.value));
        }
        return;
      }
      for (auto& [at, e] : item.words) {
        int64_t v = Resolve(e, item.line);
        CheckRange(v, INT32_MIN, UINT32_MAX, ".word value", item.line);
        for (int i = 0; i < 4; ++i) item.bytes[at + i] = uint8_t(uint64_t(v) >> (8 * i));
      }
      body.insert(body.end(), item.bytes.begin(), item.bytes.end());
    };
    for (Item& item : code_) emit(item);
    for (Item& item : data_) emit(item);
    for (const std::string* text : literalOrder) {
      body.insert(body.end(), text->begin(), text->end());
      body.push_back(0);
    }

    ktimage::Header& h = out.image.header;
    h.magic = magic_;
    h.reserved = reserved_;
    h.mainEntry = int32_t(Resolve(mainEntry_.second, mainEntry_.first));
    h.stopEntry = int32_t(Resolve(stopEntry_.second, stopEntry_.first));
    // An explicit .bodysize is written as given, even when it differs from the emitted body.
    h.bodySize = bodySize_ ? *bodySize_ : uint32_t(body.size());
    out.symbols = symbols_;
    out.dataStart = int32_t(codeEnd);
    return out;
  }

  // Far beyond any script; keeps a runaway source from exhausting memory.
  static constexpr int64_t kMaxBody = int64_t(64) << 20;

  std::string_view source_;
  std::string file_;
  int64_t total_ = 0;
  Section section_ = Section::Code;
  std::vector<Item> code_, data_;
  std::map<std::string, LabelDef> labels_;
  std::map<std::string, int32_t> symbols_;
  std::optional<int64_t> pendingMark_;
  int pendingMarkLine_ = 0;
  std::pair<int, Expr> mainEntry_{0, {}}, stopEntry_{0, {}};
  uint32_t magic_ = ktimage::kMagic;
  uint32_t reserved_ = 0;
  std::optional<uint32_t> bodySize_;
};

}  // namespace

// The source view must outlive the call, since the Assembler keeps it only as a view.
Output Assemble(std::string_view source, const std::string& fileName) {
  return Assembler(source, fileName).Run();
}

// Binary mode keeps the bytes of texts as they are; line ends in \r\n still work because Cursor
// skips \r.
Output AssembleFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw EMwException("Cannot open the assembly source \"" + path + "\"");
  std::ostringstream text;
  text << file.rdbuf();
  return Assemble(text.str(), path);
}

}  // namespace ktasm
