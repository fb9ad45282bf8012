/*
 * Compiles kten script source into one bytecode image in two passes. Parser lexes each file into
 * tokens and builds a Program of functions, globals and folded constants; included files are
 * parsed where they appear, each normalized path once. Generator then runs one FuncGen per
 * function, which type-checks expressions lazily through Infer while emitting code, and one more
 * FuncGen for the start routine that creates the system object, initializes the globals and calls
 * main. Generator joins the routines, appends a stop routine and a data area (system cell, global
 * cells, zero-terminated strings) and patches every recorded 4-byte immediate. Every error throws
 * EKtCompileError, so the first error ends the compilation.
 */
#include "kten/compiler/ktcompiler.h"

#include <QString>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include "kten/iface/ktiface.h"
#include "kten/script/ktinstr.h"
#include "mw/mwstr.h"

namespace ktc {

// The message has the form "file:line:column: error: text", for example "a.kt:3:7: error: unknown
// name 'x'", and the parts also stay available separately.
EKtCompileError::EKtCompileError(std::string file, int line, int column, std::string text)
    : EMwException(file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": error: " + text),
      file_(std::move(file)),
      line_(line),
      column_(column),
      text_(std::move(text)) {}

// Reads the whole file in binary mode. Failing to open or to read gives nullopt, while an empty
// file gives an empty string and compiles as empty source.
SourceLoader FileLoader() {
  return [](const std::string& path) -> std::optional<std::string> {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return s.str();
  };
}

// The map is held through a shared_ptr, so every copy of the loader shares one map. Lookup is by
// the exact path string, so keys must match the normalized form that Include builds.
SourceLoader MemoryLoader(std::map<std::string, std::string> files) {
  auto shared = std::make_shared<std::map<std::string, std::string>>(std::move(files));
  return [shared](const std::string& path) -> std::optional<std::string> {
    auto it = shared->find(path);
    if (it == shared->end()) return std::nullopt;
    return it->second;
  };
}

// Layout: five little-endian 32-bit words (magic, a zero word, main entry, stop entry, body size),
// then the body. For example, a 100-byte body gives a 120-byte image whose bytes 16 to 19 are 100,
// 0, 0, 0.
std::vector<uint8_t> CompiledImage::ImageBytes() const {
  std::vector<uint8_t> out(20 + body.size());
  const uint32_t header[5] = {0x4342544Bu /* "KTBC" */, 0, uint32_t(mainEntry), uint32_t(stopEntry),
                              uint32_t(body.size())};
  for (int w = 0; w < 5; ++w)
    for (int i = 0; i < 4; ++i) out[size_t(w) * 4 + i] = uint8_t(header[w] >> (8 * i));
  std::copy(body.begin(), body.end(), out.begin() + 20);
  return out;
}

std::string CompiledImage::MapText() const {
  std::vector<MapEntry> sorted = map;
  // A local's offset is a frame offset, not a body position, so locals sort by their routine's
  // start instead. Each routine entry is pushed before its locals with the same key, and
  // stable_sort keeps that order, so locals follow their routine line.
  auto at = [](const MapEntry& e) { return e.kind == "local" ? e.routine : e.offset; };
  std::stable_sort(sorted.begin(), sorted.end(), [&](const MapEntry& a, const MapEntry& b) { return at(a) < at(b); });
  std::string out = "; OFFSET NAME ; kind [type]\n";
  for (const MapEntry& e : sorted) {
    if (e.kind == "string") out += "# " + std::to_string(e.offset) + " string " + e.name + "\n";
    else if (e.kind == "local")
      out += "# " + std::to_string(e.routine) + " local " + std::to_string(e.offset) + " " + e.name + " " + e.type + "\n";
    else out += std::to_string(e.offset) + " " + e.name + " ; " + e.kind + (e.type.empty() ? "" : " " + e.type) + "\n";
  }
  return out;
}

namespace {

using namespace ktinstr;

// Caps both the recursion depth of the parser (Depth) and the height of expression trees
// (SetHeight). Deeply nested input therefore ends in a compile error instead of exhausting the
// native stack while parsing or walking the tree.
constexpr int kMaxNesting = 400;

// file indexes the compiler's list of file names, in the order the files were first parsed; line
// and column start at 1.
struct Pos {
  int file = 0;
  int line = 1;
  int col = 1;
};

// ---------------------------------------------------------------- tokens

enum class TK { End, Ident, Int, Str, Punct };

struct Token {
  TK kind = TK::End;
  std::string text;  // identifier, punctuator or the string literal's bytes
  // Set only for Int tokens and holds the literal as an unsigned 32-bit value.
  uint32_t value = 0;
  Pos pos;
};

// Holds a reference to the file list, which keeps growing while includes are parsed. A position
// whose file index is outside the list is reported with "?" as the file name.
class Errors {
public:
  explicit Errors(const std::vector<std::string>& files) : files_(files) {}
  [[noreturn]] void At(const Pos& p, const std::string& text) const {
    std::string file = p.file >= 0 && size_t(p.file) < files_.size() ? files_[p.file] : "?";
    throw EKtCompileError(file, p.line, p.col, text);
  }

private:
  const std::vector<std::string>& files_;
};

// Windows-1252 byte of a Unicode code point, or -1 when it has none.
int Cp1252Of(uint32_t cp) {
  // ASCII maps to itself. Any other code point is converted through mw and must give exactly one
  // byte that converts back to the same character, otherwise the result is -1.
  if (cp < 0x80) return int(cp);
  char32_t c = char32_t(cp);
  QString q = QString::fromUcs4(&c, 1);
  std::string b = mw::ToCp1252(q);
  if (b.size() != 1 || mw::FromCp1252(b) != q) return -1;
  return uint8_t(b[0]);
}

bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

// Produces the whole token list of one file, always ending with exactly one End token that carries
// the position just past the last character. The first bad character, literal or comment throws.
std::vector<Token> Lex(const std::string& src, int file, const Errors& err) {
  static const char* const kPuncts[] = {"<<=", ">>=", "==", "!=", "<=", ">=", "<<", ">>", "&&", "||", "+=", "-=",
                                        "*=",  "/=",  "%=", "&=", "|=", "^=", "++", "--", "(",  ")",  "{",  "}",
                                        ",",   ";",   ".",  "=",  "<",  ">",  "+",  "-",  "*",  "/",  "%",  "&",
                                        "|",   "^",   "~",  "!"};
  std::vector<Token> out;
  size_t i = 0;
  int line = 1;
  size_t lineStart = 0;
  // Columns count bytes from the start of the line, not characters, so a multi-byte UTF-8
  // character earlier in the line shifts later columns by more than one.
  auto pos = [&](size_t at) { return Pos{file, line, int(at - lineStart) + 1}; };
  while (true) {
    // blanks and comments
    while (i < src.size()) {
      char c = src[i];
      if (c == '\n') {
        ++i;
        ++line;
        lineStart = i;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++i;
      } else if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
        while (i < src.size() && src[i] != '\n') ++i;
      } else if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
        Pos start = pos(i);
        i += 2;
        while (true) {
          if (i + 1 >= src.size()) err.At(start, "unterminated comment");
          if (src[i] == '*' && src[i + 1] == '/') {
            i += 2;
            break;
          }
          // Newlines inside a block comment still advance the line count, so positions after the
          // comment stay right.
          if (src[i] == '\n') {
            ++line;
            lineStart = i + 1;
          }
          ++i;
        }
      } else {
        break;
      }
    }
    Token t;
    t.pos = pos(i);
    if (i >= src.size()) {
      t.kind = TK::End;
      out.push_back(t);
      return out;
    }
    char c = src[i];
    if (IsIdentStart(c)) {
      size_t s = i;
      while (i < src.size() && IsIdentChar(src[i])) ++i;
      t.kind = TK::Ident;
      t.text = src.substr(s, i - s);
    } else if (c >= '0' && c <= '9') {
      // Accumulates in 64 bits and checks after every digit, so the first digit beyond 0xFFFFFFFF
      // stops the lexer: 4294967295 is accepted, 4294967296 is refused.
      uint64_t v = 0;
      size_t s = i;
      if (c == '0' && i + 1 < src.size() && (src[i + 1] == 'x' || src[i + 1] == 'X')) {
        i += 2;
        size_t digits = 0;
        while (i < src.size() && std::isxdigit(uint8_t(src[i]))) {
          char d = src[i++];
          // OR-ing with 0x20 lowercases A to F, so 'B' and 'b' both give 11.
          v = v * 16 + uint64_t(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
          if (v > 0xFFFFFFFFull) err.At(t.pos, "integer literal too large");
          ++digits;
        }
        if (!digits) err.At(t.pos, "hexadecimal literal without digits");
      } else {
        while (i < src.size() && src[i] >= '0' && src[i] <= '9') {
          v = v * 10 + uint64_t(src[i++] - '0');
          if (v > 0xFFFFFFFFull) err.At(t.pos, "integer literal too large");
        }
      }
      // A digit run followed by a letter, digit or underscore, such as "12ab" or "0x1g", is one
      // malformed token rather than a number followed by a name. The message shows the text up to
      // and including that character.
      if (i < src.size() && IsIdentChar(src[i])) err.At(t.pos, "malformed number '" + src.substr(s, i - s + 1) + "'");
      t.kind = TK::Int;
      t.value = uint32_t(v);
    } else if (c == '"') {
      ++i;
      std::string bytes;
      while (true) {
        // A string literal must close on its own line; a raw newline inside it is reported as
        // unterminated.
        if (i >= src.size() || src[i] == '\n') err.At(t.pos, "unterminated string");
        uint8_t ch = uint8_t(src[i]);
        if (ch == '"') {
          ++i;
          break;
        }
        if (ch == '\\') {
          Pos ep = pos(i);
          if (i + 1 >= src.size()) err.At(ep, "unterminated string");
          char e = src[i + 1];
          i += 2;
          switch (e) {
            case 'n': bytes += '\n'; break;
            case 'r': bytes += '\r'; break;
            case 't': bytes += '\t'; break;
            case '"': bytes += '"'; break;
            case '\\': bytes += '\\'; break;
            case '\'': bytes += '\''; break;
            case 'x': {
              int v = 0;
              for (int k = 0; k < 2; ++k) {
                if (i >= src.size() || !std::isxdigit(uint8_t(src[i]))) err.At(ep, "\\x needs two hexadecimal digits");
                char d = src[i++];
                v = v * 16 + (d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
              }
              // A zero byte is refused here as it is for a raw NUL below, because Generate stores
              // every string in the data area followed by a terminating zero.
              if (v == 0) err.At(ep, "a string cannot hold a NUL character");
              bytes += char(v);
              break;
            }
            default: err.At(ep, std::string("unknown escape \\") + (e >= 32 && e < 127 ? std::string(1, e) : "?"));
          }
          continue;
        }
        if (ch < 0x80) {
          if (ch == 0) err.At(pos(i), "a string cannot hold a NUL character");
          bytes += char(ch);
          ++i;
          continue;
        }
        // UTF-8 sequence: the source is UTF-8, the script's strings are Windows-1252.
        Pos cp0 = pos(i);
        // The lead byte gives the length: 0xC0 to 0xDF two bytes, 0xE0 to 0xEF three, 0xF0 to 0xF7
        // four. A lone continuation byte (0x80 to 0xBF) or a byte from 0xF8 up is invalid.
        int len = ch >= 0xF0 ? 4 : ch >= 0xE0 ? 3 : ch >= 0xC0 ? 2 : 0;
        if (len == 0 || ch >= 0xF8 || i + len > src.size()) err.At(cp0, "invalid UTF-8 in string");
        // Keeps the payload bits of the lead byte. For example, "é" is C3 A9: 0xC3 & (0x7F >> 2) =
        // 3, then (3 << 6) | 0x29 = 0xE9.
        uint32_t cp = ch & (0x7F >> len);
        for (int k = 1; k < len; ++k) {
          uint8_t cc = uint8_t(src[i + k]);
          if ((cc & 0xC0) != 0x80) err.At(cp0, "invalid UTF-8 in string");
          cp = (cp << 6) | (cc & 0x3F);
        }
        i += len;
        // The decoded character must have a single Windows-1252 byte; otherwise the error names it
        // as U+XXXX at the start of its sequence.
        int b = Cp1252Of(cp);
        if (b < 0) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "U+%04X", unsigned(cp));
          err.At(cp0, std::string("character ") + hex + " has no Windows-1252 form");
        }
        bytes += char(b);
      }
      t.kind = TK::Str;
      t.text = std::move(bytes);
    } else {
      bool found = false;
      // The table lists longer punctuators before their prefixes, so "<<=" is taken before "<<"
      // and "<", and "++" before "+".
      for (const char* p : kPuncts) {
        size_t n = std::strlen(p);
        if (src.compare(i, n, p) == 0) {
          t.kind = TK::Punct;
          t.text = p;
          i += n;
          found = true;
          break;
        }
      }
      if (!found) {
        // Printable ASCII is shown as itself, and any other byte as \x followed by two hex digits.
        std::string shown = uint8_t(c) >= 32 && uint8_t(c) < 127 ? std::string(1, c) : "\\x" + [&] {
          char h[4];
          std::snprintf(h, sizeof h, "%02X", unsigned(uint8_t(c)));
          return std::string(h);
        }();
        err.At(t.pos, "unexpected character '" + shown + "'");
      }
    }
    out.push_back(std::move(t));
  }
}

// ---------------------------------------------------------------- types and tree

struct Type {
  // Null is the type of the null literal only. Routine is a reference to a script function.
  enum K { Void, Int, Bool, String, Handle, Routine, Null } k = Void;
  int cls = ktiface::kAnyClass;
  // Two handle types are equal only for the same class; the other kinds ignore cls.
  bool operator==(const Type& o) const { return k == o.k && (k != Handle || cls == o.cls); }
};

Type TInt() { return {Type::Int}; }
Type TBool() { return {Type::Bool}; }
Type TString() { return {Type::String}; }
Type TVoid() { return {Type::Void}; }
Type THandle(int cls) { return {Type::Handle, cls}; }

std::string TypeName(const Type& t) {
  switch (t.k) {
    case Type::Void: return "void";
    case Type::Int: return "int";
    case Type::Bool: return "bool";
    case Type::String: return "string";
    case Type::Routine: return "routine";
    case Type::Null: return "null";
    case Type::Handle:
      if (t.cls == ktiface::kAnyClass) return "object";
      return ktiface::FindClass(t.cls)->scriptName;
  }
  return "?";
}

// `to` accepts a value of type `from`.
bool Assignable(const Type& to, const Type& from) {
  // Accepts the identical type, null for a handle or a routine, and any handle for an "object"
  // (kAnyClass). An object value going to a variable of a specific class is refused and needs a
  // cast.
  if (to == from) return true;
  if (from.k == Type::Null) return to.k == Type::Handle || to.k == Type::Routine;
  if (to.k == Type::Handle && from.k == Type::Handle) return to.cls == ktiface::kAnyClass;
  return false;
}

struct Function;

struct Expr {
  enum Kind { IntLit, BoolLit, StrLit, NullLit, Name, System, Unary, Binary, Call, Send, New, Cast } kind;
  Pos pos;
  // Holds the value of an IntLit (already wrapped to int32) or of a BoolLit (0 or 1).
  int32_t value = 0;
  std::string text;  // name, operator, message, string bytes
  std::unique_ptr<Expr> a, b;
  std::vector<std::unique_ptr<Expr>> args;
  Type castType;
  // For New: the index of the class to create.
  int cls = 0;
  int height = 1;  // depth of the tree below, bounded so that walking it cannot exhaust the stack
  // filled by type checking
  bool typed = false;
  Type type;
  const ktiface::Message* message = nullptr;
  Function* function = nullptr;
};

struct Stmt {
  enum Kind { Block, Var, If, While, Do, For, Break, Continue, Return, Delete, Exit, ExprS, Assign } kind;
  Pos pos;
  std::vector<std::unique_ptr<Stmt>> body;
  Type type;
  std::string name;
  std::string op;
  std::unique_ptr<Expr> expr;    // initializer, condition, value, deleted handle
  std::unique_ptr<Expr> target;  // assignment target
  // init and step are used only by For; then holds the body of If and of the loops, and els the
  // else branch.
  std::unique_ptr<Stmt> init, step, then, els;
  // Code generation found that this loop's counter cannot live on the operand
  // stack; it stays in its frame cell.
  bool keepInFrame = false;
};

struct Param {
  Type type;
  std::string name;
  Pos pos;
};

struct Function {
  std::string name;
  Type ret;
  std::vector<Param> params;
  std::unique_ptr<Stmt> body;
  Pos pos;
  int id = 0;
};

struct Global {
  Type type;
  std::string name;
  std::unique_ptr<Expr> init;
  Pos pos;
  int id = 0;  // cell index after the system object's cell
};

struct ConstVal {
  Type type;
  int32_t i = 0;
  std::string s;
};

// topNames holds every top-level name (constants, functions and globals), so a name can be
// declared once across all three. functionByName and globalByName point into the owning vectors.
struct Program {
  std::vector<std::unique_ptr<Function>> functions;
  std::vector<std::unique_ptr<Global>> globals;
  std::map<std::string, ConstVal> constants;
  std::map<std::string, Function*> functionByName;
  std::map<std::string, Global*> globalByName;
  std::map<std::string, Pos> topNames;
};

// Words in this set cannot be declared as names, but a message name after '.' may still be one of
// them.
const std::set<std::string>& Keywords() {
  static const std::set<std::string> k = {"int",  "bool",   "string", "object", "routine", "void",   "const",
                                          "if",   "else",   "while",  "do",     "for",     "break",  "continue",
                                          "return", "delete", "exit", "new",    "true",    "false",  "null",
                                          "system", "include"};
  return k;
}

// ---------------------------------------------------------------- parser

int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// A recursive-descent parser over one token vector at a time. ParseFile saves and restores the
// token list and position, so an include can be parsed in the middle of a file and parsing goes on
// after the include's ';'.
class Parser {
public:
  Parser(Program& prog, std::vector<std::string>& files, const SourceLoader& loader, const Errors& err)
      : prog_(prog), files_(files), loader_(loader), err_(err) {}

  void ParseFile(const std::string& path, const std::string& text) {
    // The path of the file passed in is recorded as given, so a later include that normalizes to
    // the same text is skipped.
    included_.insert(path);
    int file = int(files_.size());
    files_.push_back(path);
    // Needed because Include calls ParseFile again while the outer file's tokens are still being
    // parsed.
    std::vector<Token> saved = std::move(toks_);
    size_t savedAt = at_;
    toks_ = Lex(text, file, err_);
    at_ = 0;
    while (Peek().kind != TK::End) TopLevel();
    toks_ = std::move(saved);
    at_ = savedAt;
  }

private:
  // Clamps to the last token, which is always End, so looking past the end of a file sees End
  // instead of reading out of range.
  const Token& Peek(size_t ahead = 0) const { return toks_[std::min(at_ + ahead, toks_.size() - 1)]; }
  // At End the position stays put, so calling Next repeatedly at the end of the input keeps
  // returning End.
  const Token& Next() {
    const Token& t = toks_[at_];
    if (at_ + 1 < toks_.size()) ++at_;
    return t;
  }
  bool IsP(const char* p, size_t ahead = 0) const {
    const Token& t = Peek(ahead);
    return t.kind == TK::Punct && t.text == p;
  }
  bool IsKw(const char* k, size_t ahead = 0) const {
    const Token& t = Peek(ahead);
    return t.kind == TK::Ident && t.text == k;
  }
  bool AcceptP(const char* p) {
    if (!IsP(p)) return false;
    Next();
    return true;
  }
  std::string Describe(const Token& t) const {
    switch (t.kind) {
      case TK::End: return "end of file";
      case TK::Ident: return "'" + t.text + "'";
      case TK::Int: return "number";
      case TK::Str: return "string";
      case TK::Punct: return "'" + t.text + "'";
    }
    return "?";
  }
  void ExpectP(const char* p) {
    if (!AcceptP(p)) err_.At(Peek().pos, std::string("expected '") + p + "' but found " + Describe(Peek()));
  }
  std::string ExpectName(const char* what) {
    const Token& t = Peek();
    if (t.kind != TK::Ident || Keywords().count(t.text))
      err_.At(t.pos, std::string("expected ") + what + " but found " + Describe(t));
    Next();
    return t.text;
  }

  // A type name at the current token (without consuming it).
  std::optional<Type> TypeAt(size_t ahead = 0) const {
    // Class names from the interface also serve as type names, except the string class, which must
    // be written 'string'.
    const Token& t = Peek(ahead);
    if (t.kind != TK::Ident) return std::nullopt;
    if (t.text == "int") return TInt();
    if (t.text == "bool") return TBool();
    if (t.text == "string") return TString();
    if (t.text == "object") return THandle(ktiface::kAnyClass);
    if (t.text == "routine") return Type{Type::Routine};
    if (const ktiface::Class* c = ktiface::FindClassByName(t.text))
      if (c->index != ktiface::kStringClass) return THandle(c->index);
    return std::nullopt;
  }
  Type ExpectType() {
    // "String" gets its own hint, because it reads as a class name that TypeAt refuses as a type.
    if (IsKw("String")) err_.At(Peek().pos, "strings are declared with the type 'string'");
    auto t = TypeAt();
    if (!t) err_.At(Peek().pos, "expected a type but found " + Describe(Peek()));
    Next();
    return *t;
  }

  // Constants, functions and globals share one namespace, and class names are reserved for all
  // three.
  void DeclareTop(const std::string& name, const Pos& pos) {
    if (prog_.topNames.count(name)) err_.At(pos, "'" + name + "' is already declared");
    if (ktiface::FindClassByName(name)) err_.At(pos, "'" + name + "' is the name of a class");
    prog_.topNames[name] = pos;
  }

  // Parses one top-level declaration per call: an include, a constant, a function, or a global
  // list such as "int a = 1, b;".
  void TopLevel() {
    Pos pos = Peek().pos;
    if (IsKw("include")) {
      Next();
      const Token& t = Peek();
      if (t.kind != TK::Str) err_.At(t.pos, "expected the file name of the include in double quotes");
      std::string name = t.text;
      Next();
      ExpectP(";");
      Include(name, pos);
      return;
    }
    if (IsKw("const")) {
      Next();
      Type type = ExpectType();
      Pos npos = Peek().pos;
      std::string name = ExpectName("a constant name");
      ExpectP("=");
      auto e = ParseExpr();
      ExpectP(";");
      // The value is folded right away, so a constant may use only literals and constants declared
      // above it: "const int B = A * 2;" needs A declared earlier.
      ConstVal v = Fold(*e);
      if (!(v.type == type)) err_.At(e->pos, "constant '" + name + "' is " + TypeName(type) + " but its value is " + TypeName(v.type));
      // The name is declared only after folding, so a constant cannot refer to itself in its own
      // value.
      DeclareTop(name, npos);
      prog_.constants[name] = v;
      return;
    }
    Type type;
    if (IsKw("void")) {
      Next();
      type = TVoid();
    } else {
      type = ExpectType();
    }
    Pos npos = Peek().pos;
    std::string name = ExpectName("a name");
    if (IsP("(")) {
      auto f = std::make_unique<Function>();
      f->name = name;
      f->ret = type;
      f->pos = npos;
      // The name is registered before the body is parsed. Calls are resolved only during code
      // generation, after all files are parsed, so a function may call functions declared later.
      DeclareTop(name, npos);
      Next();
      if (!IsP(")")) {
        do {
          Param p;
          p.type = ExpectType();
          p.pos = Peek().pos;
          p.name = ExpectName("a parameter name");
          for (const Param& q : f->params)
            if (q.name == p.name) err_.At(p.pos, "parameter '" + p.name + "' is declared twice");
          f->params.push_back(std::move(p));
        } while (AcceptP(","));
      }
      ExpectP(")");
      if (!IsP("{")) err_.At(Peek().pos, "expected '{' to begin the body of '" + name + "'");
      f->body = ParseBlock();
      // The id equals the function's index in the functions vector; Function fixups and
      // Generator's functionAt are indexed by it.
      f->id = int(prog_.functions.size());
      prog_.functionByName[name] = f.get();
      prog_.functions.push_back(std::move(f));
      return;
    }
    // void is allowed only as a return type.
    if (type.k == Type::Void) err_.At(pos, "a variable cannot be void");
    while (true) {
      auto g = std::make_unique<Global>();
      g->type = type;
      g->name = name;
      g->pos = npos;
      DeclareTop(name, npos);
      // The initializer is kept as an expression; GenerateMain checks its type and runs it in
      // declaration order.
      if (AcceptP("=")) g->init = ParseExpr();
      g->id = int(prog_.globals.size());
      prog_.globalByName[name] = g.get();
      prog_.globals.push_back(std::move(g));
      if (!AcceptP(",")) break;
      npos = Peek().pos;
      name = ExpectName("a variable name");
    }
    ExpectP(";");
  }

  // Turns backslashes into '/', drops empty and "." parts, and lets ".." remove the previous real
  // part. A leading ".." of a relative path is kept: "a/./b/../c" becomes "a/c", "../x" stays
  // "../x", and "/a/.." becomes "/".
  static std::string Normalize(const std::string& path) {
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    bool absolute = !p.empty() && p[0] == '/';
    std::vector<std::string> parts;
    std::stringstream ss(p);
    std::string part;
    while (std::getline(ss, part, '/')) {
      if (part.empty() || part == ".") continue;
      if (part == ".." && !parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
    return out;
  }

  void Include(const std::string& name, const Pos& pos) {
    if (name.empty()) err_.At(pos, "empty include file name");
    std::string here = files_[pos.file];
    std::replace(here.begin(), here.end(), '\\', '/');
    // Includes are resolved against the directory of the including file: "lib/a.kt" including
    // "b.kt" loads "lib/b.kt". An absolute include name is used as it is.
    std::string dir = here.substr(0, here.rfind('/') == std::string::npos ? 0 : here.rfind('/') + 1);
    std::string n = name;
    std::replace(n.begin(), n.end(), '\\', '/');
    std::string path = Normalize(n[0] == '/' ? n : dir + n);
    // Each normalized path is parsed once per compilation, so repeated and circular includes are
    // skipped without a word.
    if (included_.count(path)) return;
    // Bounds the chain of nested includes at 64; the count goes back down once an include has been
    // parsed.
    if (++includeDepth_ > 64) err_.At(pos, "includes nested too deeply");
    std::optional<std::string> text = loader_ ? loader_(path) : std::nullopt;
    if (!text) err_.At(pos, "cannot read include file '" + path + "'");
    ParseFile(path, *text);
    --includeDepth_;
  }

  // A scope guard that counts nested parse calls and refuses nesting deeper than kMaxNesting; the
  // destructor gives the level back when the call returns.
  struct Depth {
    Parser& p;
    Depth(Parser& parser, const Pos& pos) : p(parser) {
      if (++p.depth_ > kMaxNesting) p.err_.At(pos, "nested too deeply");
    }
    ~Depth() { --p.depth_; }
  };

  // Expects the current token to be '{' and consumes everything up to and including the matching
  // '}'.
  std::unique_ptr<Stmt> ParseBlock() {
    auto s = std::make_unique<Stmt>();
    s->kind = Stmt::Block;
    s->pos = Peek().pos;
    Depth d(*this, s->pos);
    ExpectP("{");
    while (!IsP("}")) {
      if (Peek().kind == TK::End) err_.At(Peek().pos, "expected '}' but found end of file");
      s->body.push_back(ParseStatement());
    }
    Next();
    return s;
  }

  // A declaration starts with a type followed by a name.
  bool AtDeclaration() const {
    // A declaration needs a type word followed by a non-keyword name, so "int(x)" is parsed as a
    // cast and "object" followed by something else is not a declaration.
    if (!TypeAt()) return false;
    const Token& n = Peek(1);
    return n.kind == TK::Ident && !Keywords().count(n.text);
  }

  std::unique_ptr<Stmt> ParseVar() {
    auto s = std::make_unique<Stmt>();
    s->kind = Stmt::Var;
    s->pos = Peek().pos;
    s->type = ExpectType();
    // The statement's position is moved to the name, so errors about the variable point at its
    // name and not at its type.
    s->pos = Peek().pos;
    s->name = ExpectName("a variable name");
    if (AcceptP("=")) s->expr = ParseExpr();
    return s;
  }

  // A simple statement: declaration, assignment, increment or expression (no ';').
  std::unique_ptr<Stmt> ParseSimple() {
    // Assignment operators are recognised only after a complete expression has been parsed. The
    // target is therefore any expression here, and Assign later refuses targets that are not plain
    // names.
    if (AtDeclaration()) return ParseVar();
    Pos pos = Peek().pos;
    auto e = ParseExpr();
    static const char* const kAssign[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>=", "++", "--"};
    for (const char* op : kAssign) {
      if (IsP(op)) {
        auto s = std::make_unique<Stmt>();
        s->kind = Stmt::Assign;
        s->pos = Peek().pos;
        s->op = op;
        Next();
        s->target = std::move(e);
        // "++" and "--" take no right side, so "i++" leaves expr empty; there is no prefix form,
        // as "++" cannot start an expression.
        if (s->op != "++" && s->op != "--") s->expr = ParseExpr();
        return s;
      }
    }
    auto s = std::make_unique<Stmt>();
    s->kind = Stmt::ExprS;
    s->pos = pos;
    s->expr = std::move(e);
    return s;
  }

  std::unique_ptr<Stmt> ParseStatement() {
    Pos pos = Peek().pos;
    Depth d(*this, pos);
    if (IsP("{")) return ParseBlock();
    auto s = std::make_unique<Stmt>();
    s->pos = pos;
    // A lone ';' becomes an empty Block.
    if (AcceptP(";")) {
      s->kind = Stmt::Block;
      return s;
    }
    if (IsKw("if")) {
      Next();
      s->kind = Stmt::If;
      ExpectP("(");
      s->expr = ParseExpr();
      ExpectP(")");
      s->then = ParseStatement();
      if (IsKw("else")) {
        Next();
        s->els = ParseStatement();
      }
      return s;
    }
    if (IsKw("while")) {
      Next();
      s->kind = Stmt::While;
      ExpectP("(");
      s->expr = ParseExpr();
      ExpectP(")");
      s->then = ParseStatement();
      return s;
    }
    if (IsKw("do")) {
      Next();
      s->kind = Stmt::Do;
      s->then = ParseStatement();
      if (!IsKw("while")) err_.At(Peek().pos, "expected 'while' after the body of 'do'");
      Next();
      ExpectP("(");
      s->expr = ParseExpr();
      ExpectP(")");
      ExpectP(";");
      return s;
    }
    if (IsKw("for")) {
      Next();
      s->kind = Stmt::For;
      ExpectP("(");
      if (!IsP(";")) s->init = ParseSimple();
      ExpectP(";");
      if (!IsP(";")) s->expr = ParseExpr();
      ExpectP(";");
      if (!IsP(")")) {
        s->step = ParseSimple();
        // A declaration in the step would have nowhere to be seen, since the step runs after the
        // body, so it is refused.
        if (s->step->kind == Stmt::Var) err_.At(s->step->pos, "the step of 'for' cannot declare a variable");
      }
      ExpectP(")");
      s->then = ParseStatement();
      return s;
    }
    if (IsKw("break") || IsKw("continue") || IsKw("exit")) {
      // break, continue and exit share one form, a keyword and ';'; exit becomes Stmt::Exit, which
      // generates op_stop.
      s->kind = IsKw("break") ? Stmt::Break : IsKw("continue") ? Stmt::Continue : Stmt::Exit;
      Next();
      ExpectP(";");
      return s;
    }
    if (IsKw("return")) {
      Next();
      s->kind = Stmt::Return;
      if (!IsP(";")) s->expr = ParseExpr();
      ExpectP(";");
      return s;
    }
    if (IsKw("delete")) {
      Next();
      s->kind = Stmt::Delete;
      s->expr = ParseExpr();
      ExpectP(";");
      return s;
    }
    // These words are valid only at top level; naming that here gives a clearer message than a
    // failed expression.
    if (IsKw("const") || IsKw("include") || IsKw("void"))
      err_.At(pos, "'" + Peek().text + "' is allowed only outside functions");
    auto simple = ParseSimple();
    ExpectP(";");
    return simple;
  }

  // Precedence, loosest first: || ; && ; comparisons ; + - | ^ ; * / % << >> & ; unary.
  static int Precedence(const Token& t) {
    // 0 means "not a binary operator" and ends the operator loop. Bitwise operators share levels
    // with + and *, so "a & b == c" parses as "(a & b) == c".
    if (t.kind != TK::Punct) return 0;
    const std::string& o = t.text;
    if (o == "||") return 1;
    if (o == "&&") return 2;
    if (o == "==" || o == "!=" || o == "<" || o == "<=" || o == ">" || o == ">=") return 3;
    if (o == "+" || o == "-" || o == "|" || o == "^") return 4;
    if (o == "*" || o == "/" || o == "%" || o == "<<" || o == ">>" || o == "&") return 5;
    return 0;
  }

public:
  // Precedence climbing: the right operand is parsed with prec + 1, so operators of one level
  // associate to the left: "a - b - c" is "(a - b) - c".
  std::unique_ptr<Expr> ParseExpr(int minPrec = 1) {
    Depth d(*this, Peek().pos);
    auto left = ParseUnary();
    while (true) {
      int prec = Precedence(Peek());
      if (prec < minPrec || prec == 0) return left;
      auto e = std::make_unique<Expr>();
      e->kind = Expr::Binary;
      e->pos = Peek().pos;
      e->text = Next().text;
      e->a = std::move(left);
      e->b = ParseExpr(prec + 1);
      SetHeight(*e);
      // The right operand was parsed above the comparison level, so another comparison right after
      // it would chain: "a < b < c" is refused.
      if (prec == 3 && Precedence(Peek()) == 3) err_.At(Peek().pos, "comparisons cannot be chained; use && or ||");
      left = std::move(e);
    }
  }

private:
  // The height is one more than the tallest child. Long left-associative chains such as
  // "a+a+a+..." are built in a loop without deep recursion, so Depth alone would not catch them,
  // but their height does.
  void SetHeight(Expr& e) {
    int h = 0;
    if (e.a) h = std::max(h, e.a->height);
    if (e.b) h = std::max(h, e.b->height);
    for (const auto& x : e.args) h = std::max(h, x->height);
    e.height = h + 1;
    if (e.height > kMaxNesting) err_.At(e.pos, "expression nested too deeply");
  }

  std::unique_ptr<Expr> ParseUnary() {
    Depth d(*this, Peek().pos);
    // Unary operators nest by recursion, so "- - x" and "!!b" each build two Unary nodes.
    if (IsP("-") || IsP("!") || IsP("~")) {
      auto e = std::make_unique<Expr>();
      e->kind = Expr::Unary;
      e->pos = Peek().pos;
      e->text = Next().text;
      e->a = ParseUnary();
      SetHeight(*e);
      return e;
    }
    return ParsePostfix(ParsePrimary());
  }

  std::vector<std::unique_ptr<Expr>> ParseArgs() {
    std::vector<std::unique_ptr<Expr>> args;
    ExpectP("(");
    if (!IsP(")")) {
      do args.push_back(ParseExpr());
      while (AcceptP(","));
    }
    ExpectP(")");
    return args;
  }

  // A chain such as "x.a().b()" builds Send nodes in which each receiver is the previous send.
  std::unique_ptr<Expr> ParsePostfix(std::unique_ptr<Expr> e) {
    while (IsP(".")) {
      Next();
      auto s = std::make_unique<Expr>();
      s->kind = Expr::Send;
      s->pos = Peek().pos;
      // Message names may be words that are keywords elsewhere (system.delete).
      if (Peek().kind != TK::Ident) err_.At(Peek().pos, "expected a message name but found " + Describe(Peek()));
      s->text = Next().text;
      s->a = std::move(e);
      // Every message needs an argument list; there is no bare property syntax.
      if (!IsP("(")) err_.At(Peek().pos, "expected '(' after the message name '" + s->text + "'");
      s->args = ParseArgs();
      SetHeight(*s);
      e = std::move(s);
    }
    return e;
  }

  std::unique_ptr<Expr> ParsePrimary() {
    const Token& t = Peek();
    auto e = std::make_unique<Expr>();
    e->pos = t.pos;
    switch (t.kind) {
      case TK::Int:
        e->kind = Expr::IntLit;
        // The int32 conversion wraps literals above INT32_MAX: 0xFFFFFFFF becomes -1.
        e->value = int32_t(t.value);
        Next();
        return e;
      case TK::Str:
        e->kind = Expr::StrLit;
        e->text = t.text;
        Next();
        while (Peek().kind == TK::Str) e->text += Next().text;  // adjacent literals join
        return e;
      case TK::Punct:
        // Parentheses return the inner node itself, so grouping adds no node and no height.
        if (t.text == "(") {
          Next();
          auto inner = ParseExpr();
          ExpectP(")");
          return inner;
        }
        // err_.At never returns, so neither this case nor the End case falls through to the
        // identifier code below.
        err_.At(t.pos, "expected an expression but found " + Describe(t));
      case TK::End: err_.At(t.pos, "expected an expression but found end of file");
      case TK::Ident: break;
    }
    if (t.text == "true" || t.text == "false") {
      e->kind = Expr::BoolLit;
      e->value = t.text == "true";
      Next();
      return e;
    }
    if (t.text == "null") {
      e->kind = Expr::NullLit;
      Next();
      return e;
    }
    if (t.text == "system") {
      e->kind = Expr::System;
      Next();
      return e;
    }
    if (t.text == "new") {
      Next();
      e->kind = Expr::New;
      Pos cpos = Peek().pos;
      std::string name = ExpectName("a class name");
      const ktiface::Class* c = ktiface::FindClassByName(name);
      if (!c) err_.At(cpos, "unknown class '" + name + "'");
      // Indices up to kSystemClass cannot be created with new: index 0 is the string class, and
      // the system object is created once by the start routine.
      if (c->index <= ktiface::kSystemClass)
        err_.At(cpos, c->index == 0 ? "strings are made with string literals, not 'new'" : "the system object exists already; use 'system'");
      e->cls = c->index;
      // "new C" and "new C()" are both accepted, and neither takes arguments.
      if (AcceptP("(")) ExpectP(")");
      return e;
    }
    // A type word directly followed by '(' is a cast, for example "int(b)", or a class name
    // applied to an object value.
    if (auto type = TypeAt(); type && IsP("(", 1)) {
      Next();
      e->kind = Expr::Cast;
      e->castType = *type;
      ExpectP("(");
      e->a = ParseExpr();
      ExpectP(")");
      return e;
    }
    // Any other keyword, or a class name not followed by '(', cannot start an expression.
    if (Keywords().count(t.text) || ktiface::FindClassByName(t.text))
      err_.At(t.pos, "expected an expression but found '" + t.text + "'");
    e->text = t.text;
    Next();
    // A name followed by '(' calls a script function. Without '(' it may be a variable, a constant
    // or a function reference; Infer decides which.
    if (IsP("(")) {
      e->kind = Expr::Call;
      e->args = ParseArgs();
    } else {
      e->kind = Expr::Name;
    }
    return e;
  }

  // Constant expressions: literals, constants and operators on them.
  ConstVal Fold(const Expr& e) {
    // Folds in 32-bit wrap-around arithmetic. Unlike ConstValue it also folds strings and reports
    // a division by zero as an error, because a constant needs a value.
    Depth d(*this, e.pos);
    switch (e.kind) {
      case Expr::IntLit: return {TInt(), e.value, {}};
      case Expr::BoolLit: return {TBool(), e.value, {}};
      case Expr::StrLit: return {TString(), 0, e.text};
      case Expr::Name: {
        auto it = prog_.constants.find(e.text);
        if (it == prog_.constants.end()) err_.At(e.pos, "'" + e.text + "' is not a constant");
        return it->second;
      }
      case Expr::Unary: {
        ConstVal a = Fold(*e.a);
        if (e.text == "!") {
          if (a.type.k != Type::Bool) err_.At(e.pos, "'!' needs a bool");
          return {TBool(), !a.i, {}};
        }
        if (a.type.k != Type::Int) err_.At(e.pos, "'" + e.text + "' needs an int");
        // Negation runs in 64 bits and is then wrapped, so -(-2147483648) gives -2147483648
        // without signed overflow.
        return {TInt(), e.text == "-" ? Wrap(-int64_t(a.i)) : ~a.i, {}};
      }
      case Expr::Binary: {
        ConstVal a = Fold(*e.a), b = Fold(*e.b);
        const std::string& o = e.text;
        // "+" with a string side joins the two, writing an int in decimal: "n" + 5 gives "n5".
        if (o == "+" && (a.type.k == Type::String || b.type.k == Type::String)) {
          auto str = [&](const ConstVal& v) -> std::string {
            if (v.type.k == Type::String) return v.s;
            if (v.type.k == Type::Int) return std::to_string(v.i);
            err_.At(e.pos, "'+' joins strings and ints only");
          };
          return {TString(), 0, str(a) + str(b)};
        }
        if (o == "&&" || o == "||") {
          if (a.type.k != Type::Bool || b.type.k != Type::Bool) err_.At(e.pos, "'" + o + "' needs bools");
          // Both sides are already folded; constants have no effects, so short-circuiting makes no
          // difference here.
          return {TBool(), o == "&&" ? (a.i && b.i) : (a.i || b.i), {}};
        }
        if (o == "==" || o == "!=") {
          if (!(a.type == b.type)) err_.At(e.pos, "cannot compare " + TypeName(a.type) + " with " + TypeName(b.type));
          bool eq = a.type.k == Type::String ? a.s == b.s : a.i == b.i;
          return {TBool(), o == "==" ? eq : !eq, {}};
        }
        if (a.type.k != Type::Int || b.type.k != Type::Int) err_.At(e.pos, "'" + o + "' needs ints");
        int32_t x = a.i, y = b.i;
        uint32_t ux = uint32_t(x), uy = uint32_t(y);
        if ((o == "/" || o == "%") && y == 0) err_.At(e.pos, "division by zero");
        if (o == "+") return {TInt(), int32_t(ux + uy), {}};
        if (o == "-") return {TInt(), int32_t(ux - uy), {}};
        if (o == "*") return {TInt(), int32_t(ux * uy), {}};
        // Dividing by -1 is done as unsigned negation, so INT32_MIN / -1 gives INT32_MIN, and % -1
        // gives 0, instead of the overflow that C++ division would hit.
        if (o == "/") return {TInt(), y == -1 ? int32_t(0u - ux) : x / y, {}};
        if (o == "%") return {TInt(), y == -1 ? 0 : x % y, {}};
        if (o == "&") return {TInt(), x & y, {}};
        if (o == "|") return {TInt(), x | y, {}};
        if (o == "^") return {TInt(), x ^ y, {}};
        // The shift count is taken modulo 32: 1 << 33 gives 2.
        if (o == "<<") return {TInt(), int32_t(ux << (uy & 31)), {}};
        if (o == ">>") return {TInt(), int32_t(ux >> (uy & 31)), {}};
        if (o == "<") return {TBool(), x < y, {}};
        if (o == "<=") return {TBool(), x <= y, {}};
        if (o == ">") return {TBool(), x > y, {}};
        if (o == ">=") return {TBool(), x >= y, {}};
        break;
      }
      default: break;
    }
    // Reached for variables, calls, sends, null, system, new and casts, which are not constant
    // expressions.
    err_.At(e.pos, "a constant needs a value known when compiling");
  }

  Program& prog_;
  std::vector<std::string>& files_;
  const SourceLoader& loader_;
  const Errors& err_;
  std::vector<Token> toks_;
  size_t at_ = 0;
  int depth_ = 0;
  int includeDepth_ = 0;
  std::set<std::string> included_;
};

// ---------------------------------------------------------------- code generation

enum class FixKind { Function, Global, String, Label };

// at is relative to the buffer being built and is rebased every time buffers are joined. id
// depends on kind: a function id, a global id (-1 for the system cell), a string id, or a label
// index that later becomes an offset.
struct Fixup {
  size_t at;  // position of the 4-byte immediate
  FixKind kind;
  int id;
};

// A break that leaves this loop (not one of an inner loop).
bool BreaksOut(const Stmt& s) {
  // Does not look into nested loops, because their breaks belong to them; breaks inside blocks and
  // if branches count.
  switch (s.kind) {
    case Stmt::Break: return true;
    case Stmt::While:
    case Stmt::Do:
    case Stmt::For: return false;
    default: break;
  }
  for (const auto& c : s.body)
    if (BreaksOut(*c)) return true;
  for (const Stmt* c : {s.then.get(), s.els.get()})
    if (c && BreaksOut(*c)) return true;
  return false;
}

// Conservative: true only when control cannot reach the end of s. That holds for return, exit, a
// block with a terminating statement, an if whose two branches both terminate, and an endless
// while or for that no break leaves. A do loop never counts.
bool Terminates(const Stmt& s) {
  switch (s.kind) {
    case Stmt::While:
    case Stmt::For:
      // An endless loop that no break leaves ends only by return or exit.
      return (!s.expr || (s.expr->kind == Expr::BoolLit && s.expr->value)) && !BreaksOut(*s.then);
    case Stmt::Return:
    case Stmt::Exit: return true;
    case Stmt::Block:
      for (const auto& c : s.body)
        if (Terminates(*c)) return true;
      return false;
    case Stmt::If: return s.els && Terminates(*s.then) && Terminates(*s.els);
    default: return false;
  }
}

// Whether the expression reads the variable `name`.
bool Mentions(const Expr& e, const std::string& name) {
  // Compares names only, without resolving scopes, so a different variable of the same name also
  // counts; for promotion this errs on the safe side.
  if (e.kind == Expr::Name && e.text == name) return true;
  if (e.a && Mentions(*e.a, name)) return true;
  if (e.b && Mentions(*e.b, name)) return true;
  for (const auto& x : e.args)
    if (Mentions(*x, name)) return true;
  return false;
}

// Whether the statement names `name` anywhere, declarations of that name
// included.
bool Mentions(const Stmt& s, const std::string& name) {
  // A declaration of that name counts too, so a loop that shadows a counter also keeps the counter
  // from being promoted.
  if (s.kind == Stmt::Var && s.name == name) return true;
  for (const Expr* e : {s.expr.get(), s.target.get()})
    if (e && Mentions(*e, name)) return true;
  for (const auto& c : s.body)
    if (Mentions(*c, name)) return true;
  for (const Stmt* c : {s.init.get(), s.step.get(), s.then.get(), s.els.get()})
    if (c && Mentions(*c, name)) return true;
  return false;
}

// Whether the statement assigns the variable `name`.
bool Assigns(const Stmt& s, const std::string& name) {
  // Only Assign statements with a plain-name target count; expressions are not searched, as no
  // expression can assign a local.
  if (s.kind == Stmt::Assign && s.target && s.target->kind == Expr::Name && s.target->text == name) return true;
  for (const auto& c : s.body)
    if (Assigns(*c, name)) return true;
  for (const Stmt* c : {s.init.get(), s.step.get(), s.then.get(), s.els.get()})
    if (c && Assigns(*c, name)) return true;
  return false;
}

class Generator;

// Where a variable lives.
struct Var {
  Type type;
  bool global = false;
  // Parameters have negative frame offsets; locals get positive ones from SlotOffset.
  int32_t offset = 0;  // frame offset of a local
  int globalId = 0;    // -1 for the system object's cell
  std::string name;
};

// Generates one routine into code, with fixups relative to the routine's start. Labels are kept as
// indices and turned into offsets in Finish, after the prologue is put in front. Type checking
// happens here as well, through Infer, while code is emitted.
class FuncGen {
public:
  FuncGen(Generator& g, const Errors& err, Function* fn) : g_(g), err_(err), fn_(fn) {}

  void GenerateFunction();
  void GenerateMain(Program& prog, Function* mainFn);

  std::vector<uint8_t> code;
  std::vector<Fixup> fixups;
  // Every named local and parameter: (frame offset, name, type), for the map.
  std::vector<std::tuple<int32_t, std::string, Type>> locals;

private:
  // emission
  void Op(uint8_t op) { code.push_back(op); }
  // Chooses the shortest encoding: one-byte opcodes for 0, 1 and -1, two bytes for -128 to 127,
  // and five bytes (a little-endian word) otherwise, so 200 takes five bytes.
  void Const(int32_t v) {
    if (v == 0) Op(op_zero);
    else if (v == 1) Op(op_one);
    else if (v == -1) Op(op_minusone);
    else if (v >= -128 && v <= 127) {
      Op(op_loadc);
      code.push_back(uint8_t(int8_t(v)));
    } else {
      Op(op_loadcon);
      for (int i = 0; i < 4; ++i) code.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    }
  }
  // Emits loadcon with a zero word and records where the word starts, so the fixup pass can write
  // the real value there.
  void LoadFix(FixKind kind, int id) {
    Op(op_loadcon);
    fixups.push_back({code.size(), kind, id});
    for (int i = 0; i < 4; ++i) code.push_back(0);
  }
  int NewLabel() {
    labels_.push_back(-1);
    return int(labels_.size()) - 1;
  }
  // lastBind_ tells Finish whether a label points at the current end of the code.
  void Bind(int label) {
    labels_[label] = int(code.size());
    lastBind_ = code.size();
  }
  // Every jump and branch is "loadcon target" followed by one opcode, six bytes in all;
  // ThreadJumps and Finish rely on that size.
  void Jump(int label) {
    LoadFix(FixKind::Label, label);
    Op(op_jump);
  }
  void Branch(int label, bool onTrue) {
    LoadFix(FixKind::Label, label);
    Op(onTrue ? op_brtrue : op_brfalse);
  }

  void LoadVar(const Var& v) {
    // A promoted counter lives on top of the operand stack, not in its frame cell, so reading it
    // must come from there.
    if (IsPromoted(v)) {
      ReadPromoted(v);
      return;
    }
    if (v.global) {
      LoadFix(FixKind::Global, v.globalId);
      Op(op_gload);
    } else {
      Const(v.offset);
      Op(op_load);
    }
  }
  // For a plain variable, BeginStore pushes the cell's address (a global's cell or a frame offset)
  // and EndStore stores the value emitted in between. A promoted counter has no address: the
  // update's first read of the counter takes the old cell itself.
  void BeginStore(const Var& v) {
    if (IsPromoted(v)) {
      // The update's own read of the old value takes the cell itself.
      if (!OnTop(v)) throw PromotionFailed{v.offset};
      consume_ = v.offset;
      return;
    }
    if (v.global) LoadFix(FixKind::Global, v.globalId);
    else Const(v.offset);
  }
  void EndStore(const Var& v) {
    if (IsPromoted(v)) {
      // For example "i = j + 1", where the new value does not read i: the stack holds the old i
      // and then the new value, and swap plus wipe leave the new value as the counter's cell.
      if (consume_ == v.offset) {  // the old value was not read: drop it from under the new one
        Op(op_swap);
        Op(op_wipe);
        consume_ = kNoCell;
      }
      // After the update the counter is known to be the top cell again.
      topMark_ = code.size();
      return;
    }
    Op(v.global ? op_gstore : op_store);
  }
  // Stores the value on top of the stack into the variable.
  void StoreTop(const Var& v) {
    // StoreTop needs an address under the value, which a promoted counter does not have; throwing
    // makes LoopStatement fall back to the frame cell.
    if (IsPromoted(v)) throw PromotionFailed{v.offset};
    BeginStore(v);
    // The address was pushed above the value; swapping restores the address-below-value order that
    // the store opcodes take.
    Op(op_swap);
    EndStore(v);
  }
  void LoadSystem() {
    LoadFix(FixKind::Global, -1);
    Op(op_gload);
  }
  // Destroys the string (or other object) whose handle is on top of the stack.
  void DestroyTop() {
    // Sends message -1 with no arguments to the handle, using the message-then-receiver order that
    // EmitSend uses; the swap moves the handle above the message number.
    Op(op_minusone);
    Op(op_swap);
    Op(op_method);
  }
  void DestroyVar(const Var& v) {
    Op(op_minusone);
    LoadVar(v);
    Op(op_method);
  }
  void IntToStr() {  // int on the stack -> new string
    Const(30);
    LoadSystem();
    Op(op_method);
  }

  // frame
  int32_t SlotOffset(int slot) const { return 4 + 4 * ((fn_ && fn_->ret.k != Type::Void ? 1 : 0) + slot); }
  // SlotOffset: frame cells are 4 bytes, starting at offset 4. A non-void routine keeps its result
  // in the cell at offset 4, so its slot 0 is at offset 8, while a void routine's slot 0 is at
  // offset 4. Slots are never given back, except temps.
  int NewSlot() { return slots_++; }
  // Temps from string comparisons are reused last-in first-out, so nested comparisons do not keep
  // growing the frame.
  int AllocTemp() {
    if (!freeTemps_.empty()) {
      int s = freeTemps_.back();
      freeTemps_.pop_back();
      return s;
    }
    return NewSlot();
  }
  void FreeTemp(int slot) { freeTemps_.push_back(slot); }

  // names
  const Var* FindLocal(const std::string& name) const {
    // Searches the innermost scope first, so inner declarations shadow outer ones and parameters.
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
      auto f = it->find(name);
      if (f != it->end()) return &f->second;
    }
    return nullptr;
  }
  const Var* FindVar(const std::string& name);
  // A new local variable; it becomes visible by name with Enter, after its
  // initializer, so that the initializer still sees an outer variable of that name.
  Var NewLocal(const std::string& name, const Type& type, const Pos& pos) {
    // Only a duplicate in the same block is refused; shadowing an outer local or a parameter is
    // allowed.
    if (scopes_.back().count(name)) err_.At(pos, "'" + name + "' is already declared in this block");
    if (ktiface::FindClassByName(name)) err_.At(pos, "'" + name + "' is the name of a class");
    Var v;
    v.type = type;
    v.offset = SlotOffset(NewSlot());
    v.name = name;
    // String locals get a fresh string object in the prologue and are destroyed in the exit code,
    // so they are listed here.
    if (type.k == Type::String) stringLocals_.push_back(v.offset);
    return v;
  }
  void Enter(const Var& v) {
    scopes_.back()[v.name] = v;
    locals.emplace_back(v.offset, v.name, v.type);
  }

  // loop counters kept on the operand stack (see LoopStatement)
  static constexpr int32_t kNoCell = INT32_MIN;
  static constexpr size_t kNoMark = size_t(-1);
  // Thrown when code needs a promoted counter anywhere but on top of the stack. LoopStatement
  // catches the one for its own counter and generates the loop again.
  struct PromotionFailed {
    int32_t offset;  // the counter that could not be reached
  };
  struct Promoted {
    int32_t offset;
    std::string name;
  };
  bool IsPromoted(const Var& v) const {
    if (v.global) return false;
    for (const Promoted& p : promoted_)
      if (p.offset == v.offset) return true;
    return false;
  }
  // The innermost counter is known to be the top cell here.
  bool OnTop(const Var& v) const {
    // topMark_ equal to the code size means nothing was emitted since the counter was last known
    // to be on top, for example at the start of a statement or right after an update.
    return !promoted_.empty() && promoted_.back().offset == v.offset && topMark_ == code.size();
  }
  void MarkTop() {
    if (!promoted_.empty()) topMark_ = code.size();
  }
  void ReadPromoted(const Var& v) {
    if (!OnTop(v)) throw PromotionFailed{v.offset};
    // An update's own read: the old cell itself becomes the operand, with no copy, and the counter
    // is no longer known to be on top.
    if (consume_ == v.offset) {
      consume_ = kNoCell;
      topMark_ = kNoMark;
    } else {
      Op(op_dupe);
    }
  }
  // Whether the first code of the expression reads the innermost counter
  // while it is on top.
  bool StartsWithPromoted(Expr& e) {
    // True when the expression's first code reads the counter while it is on top. Such an
    // expression can be emitted first and stored afterwards, instead of pushing an address under
    // the counter.
    if (promoted_.empty() || topMark_ != code.size()) return false;
    Expr* leaf = FirstLeaf(e);
    if (!leaf) return false;
    const Var* v = FindLocal(leaf->text);
    return v && v->offset == promoted_.back().offset;
  }
  Expr* FirstLeaf(Expr& e);
  Expr* CondLeaf(Expr& e);
  Expr* ZeroCompareOperand(Expr& e);
  const Var* PromotionCandidate(Stmt& s);
  void LoopStatement(Stmt& s);
  void EmitLoop(Stmt& s, const Var* counter, bool counterDies);
  // Covers everything emission can change, so Restore brings the generator back to where it was
  // before a failed promoted attempt. Labels created during the attempt stay allocated but unused.
  struct Snapshot {
    size_t code, fixups, locals, stringLocals, loops, exitJumpEnd, lastBind;
    int slotCount;
    std::vector<int> freeTemps;
    std::vector<std::map<std::string, Var>> scopes;
    std::vector<Promoted> promoted;
    size_t topMark;
    int32_t consume;
  };
  Snapshot Save() const {
    return {code.size(), fixups.size(), locals.size(), stringLocals_.size(), loops_.size(), exitJumpEnd_, lastBind_,
            slots_,      freeTemps_,    scopes_,       promoted_,           topMark_,      consume_};
  }
  void Restore(const Snapshot& s) {
    code.resize(s.code);
    fixups.resize(s.fixups);
    locals.resize(s.locals);
    stringLocals_.resize(s.stringLocals);
    loops_.resize(s.loops);
    exitJumpEnd_ = s.exitJumpEnd;
    lastBind_ = s.lastBind;
    slots_ = s.slotCount;
    freeTemps_ = s.freeTemps;
    scopes_ = s.scopes;
    promoted_ = s.promoted;
    topMark_ = s.topMark;
    consume_ = s.consume;
  }

  // constants
  std::optional<int32_t> ConstValue(Expr& e);

  // types
  Type Infer(Expr& e);
  Type InferSend(Expr& e);
  void CheckArg(const std::string& what, const ktiface::Value& want, Expr& arg);
  void CheckHandler(const Pos& pos, const ktiface::Value& want, Expr& arg);

  // expressions
  bool IsStringVar(Expr& e) {
    if (e.kind != Expr::Name) return false;
    const Var* v = FindVar(e.text);
    return v && v->type.k == Type::String;
  }
  Type Emit(Expr& e);
  void EmitOwned(Expr& e);
  void EmitConcat(Expr& e);
  void EmitStringCompare(Expr& e);
  void EmitSend(Expr& e);
  void EmitCall(Expr& e);
  void CondJump(Expr& e, int label, bool onTrue);

  // statements
  void Statement(Stmt& s);
  void Assign(Stmt& s);
  void AssignString(const Var& v, Expr& e);
  void Return(Stmt& s);
  void Block(Stmt& s) {
    scopes_.emplace_back();
    for (auto& c : s.body) Statement(*c);
    scopes_.pop_back();
  }
  struct Loop {
    // The labels that break and continue jump to, for the innermost enclosing loop.
    int breakLabel, continueLabel;
  };

  void Finish(size_t prologueArgs, bool needCleanup, const std::vector<int32_t>& ownedParams);
  void ThreadJumps();

  Generator& g_;
  const Errors& err_;
  Function* fn_;
  std::vector<std::map<std::string, Var>> scopes_;
  std::vector<int> labels_;
  std::vector<Loop> loops_;
  std::vector<int32_t> stringLocals_;
  std::vector<int> freeTemps_;
  int slots_ = 0;
  // A routine that owns strings sends every return through one shared exit label, which destroys
  // the strings and then returns.
  int exitLabel_ = -1;
  bool cleanup_ = false;
  // The code size right after the latest return's jump to the exit, so Finish can tell whether the
  // routine ends with that jump.
  size_t exitJumpEnd_ = size_t(-1);
  size_t lastBind_ = size_t(-1);
  std::vector<Promoted> promoted_;  // innermost last
  size_t topMark_ = kNoMark;        // code size at which the innermost counter is the top cell
  int32_t consume_ = kNoCell;       // counter whose next read takes the cell instead of a copy
};

// Owns the joined body, the fixups and the string pool. StringId reuses ids, so identical literals
// share one entry in the data area.
class Generator {
public:
  Generator(Program& prog, const Errors& err) : prog_(prog), err_(err) {}

  CompiledImage Generate();

  Program& prog() { return prog_; }
  int StringId(const std::string& s) {
    auto it = stringIds_.find(s);
    if (it != stringIds_.end()) return it->second;
    int id = int(strings_.size());
    strings_.push_back(s);
    stringIds_[s] = id;
    return id;
  }

private:
  // Copies a finished routine onto the end of the body and moves its fixup positions by the
  // routine's start offset.
  void Append(FuncGen& f) {
    size_t base = body_.size();
    body_.insert(body_.end(), f.code.begin(), f.code.end());
    for (Fixup fx : f.fixups) {
      fx.at += base;
      fixups_.push_back(fx);
    }
  }

  Program& prog_;
  const Errors& err_;
  std::vector<uint8_t> body_;
  std::vector<Fixup> fixups_;
  std::vector<std::string> strings_;
  std::map<std::string, int> stringIds_;
};

const Var* FuncGen::FindVar(const std::string& name) {
  // Looks up locals first, then globals. For a global, the result points to one thread-local Var
  // that the next global lookup overwrites, so callers that need it after another lookup copy it,
  // as Assign does.
  if (const Var* v = FindLocal(name)) return v;
  auto it = g_.prog().globalByName.find(name);
  if (it == g_.prog().globalByName.end()) return nullptr;
  static thread_local Var tmp;
  tmp = Var{it->second->type, true, 0, it->second->id, name};
  return &tmp;
}

// The Colour, Text and Any kinds are all plain ints to the compiler.
Type KindType(const ktiface::Value& v) {
  using ktiface::Kind;
  switch (v.kind) {
    case Kind::Int:
    case Kind::Colour:
    case Kind::Text:
    case Kind::Any: return TInt();
    case Kind::Bool: return TBool();
    case Kind::String: return TString();
    case Kind::Handle: return THandle(v.cls);
    case Kind::Code: return Type{Type::Routine};
    case Kind::None: return TVoid();
  }
  return TVoid();
}

void FuncGen::CheckHandler(const Pos& pos, const ktiface::Value& want, Expr& arg) {
  // Checks only a function named directly as the argument of a message whose argument names an
  // event. The function must be void, with one parameter per event argument, and each event
  // argument must be assignable to its parameter.
  if (arg.kind != Expr::Name || !arg.function || want.event.empty()) return;
  const ktiface::Event* ev = ktiface::FindEvent(want.event);
  if (!ev) return;
  const Function& f = *arg.function;
  std::string expected;
  for (size_t i = 0; i < ev->args.size(); ++i) expected += (i ? ", " : "") + TypeName(KindType(ev->args[i]));
  std::string msg = "'" + f.name + "' cannot handle this event: a " + want.event + " handler is void " + f.name + "(" +
                    expected + ")";
  if (f.ret.k != Type::Void || f.params.size() != ev->args.size()) err_.At(pos, msg);
  for (size_t i = 0; i < ev->args.size(); ++i)
    if (!Assignable(f.params[i].type, KindType(ev->args[i]))) err_.At(pos, msg);
}

void FuncGen::CheckArg(const std::string& what, const ktiface::Value& want, Expr& arg) {
  Type got = Infer(arg);
  // An Any argument accepts any single value except void and string.
  if (want.kind == ktiface::Kind::Any) {
    if (got.k == Type::Void || got.k == Type::String) err_.At(arg.pos, what + " takes one cell, not " + TypeName(got));
    return;
  }
  Type need = KindType(want);
  if (!Assignable(need, got))
    err_.At(arg.pos, what + " needs " + (want.kind == ktiface::Kind::Code ? "a routine" : TypeName(need)) + " but gets " +
                         TypeName(got));
  if (want.kind == ktiface::Kind::Code) CheckHandler(arg.pos, want, arg);
}

Type FuncGen::InferSend(Expr& e) {
  Type recv = Infer(*e.a);
  if (recv.k == Type::String) err_.At(e.pos, "strings take no messages; use the system object's string messages");
  if (recv.k != Type::Handle) err_.At(e.pos, "'" + e.text + "' is sent to " + TypeName(recv) + ", which is no object");
  const ktiface::Message* m = nullptr;
  // For an object of unknown class only the base messages are looked up; any other message needs a
  // cast to the class first.
  if (recv.cls == ktiface::kAnyClass) {
    for (const ktiface::Message& b : ktiface::BaseMessages())
      if (b.name == e.text) m = &b;
    if (!m) err_.At(e.pos, "an object of unknown class takes only getProperty and setProperty; cast it to its class first");
  } else {
    const ktiface::Class* c = ktiface::FindClass(recv.cls);
    m = ktiface::FindMessage(*c, e.text);
    if (!m) err_.At(e.pos, "class " + c->scriptName + " has no message '" + e.text + "'");
  }
  // The argument count is checked before any argument type, so a wrong count is reported with the
  // message's signature.
  if (e.args.size() != m->args.size())
    err_.At(e.pos, "'" + e.text + "' takes " + std::to_string(m->args.size()) + " argument" +
                       (m->args.size() == 1 ? "" : "s") + " but gets " + std::to_string(e.args.size()) + ": " +
                       ktiface::Signature(*m));
  for (size_t i = 0; i < e.args.size(); ++i)
    CheckArg("argument " + std::to_string(i + 1) + " (" + m->args[i].name + ") of '" + e.text + "'", m->args[i],
             *e.args[i]);
  e.message = m;
  // A pass-through message takes the type of its first argument.
  if (m->effect == ktiface::Effect::PassThrough && !e.args.empty()) return Infer(*e.args[0]);
  return KindType(m->result);
}

Type FuncGen::Infer(Expr& e) {
  // Results are cached in the node. Statement infers a declaration's initializer before the new
  // name is entered, so names in it are bound to outer declarations.
  if (e.typed) return e.type;
  Type t;
  switch (e.kind) {
    case Expr::IntLit: t = TInt(); break;
    case Expr::BoolLit: t = TBool(); break;
    case Expr::StrLit: t = TString(); break;
    case Expr::NullLit: t = Type{Type::Null}; break;
    case Expr::System: t = THandle(ktiface::kSystemClass); break;
    case Expr::New: t = THandle(e.cls); break;
    case Expr::Name: {
      // Looks up a variable first, then a constant, then a function; a local of the same name
      // therefore shadows a constant or a function.
      if (const Var* v = FindVar(e.text)) {
        t = v->type;
        break;
      }
      auto c = g_.prog().constants.find(e.text);
      if (c != g_.prog().constants.end()) {
        t = c->second.type;
        break;
      }
      auto f = g_.prog().functionByName.find(e.text);
      if (f != g_.prog().functionByName.end()) {
        e.function = f->second;
        t = Type{Type::Routine};
        break;
      }
      err_.At(e.pos, "unknown name '" + e.text + "'");
    }
    case Expr::Unary: {
      Type a = Infer(*e.a);
      if (e.text == "!") {
        if (a.k != Type::Bool) err_.At(e.pos, "'!' needs a bool but gets " + TypeName(a));
        t = TBool();
      } else {
        if (a.k != Type::Int) err_.At(e.pos, "'" + e.text + "' needs an int but gets " + TypeName(a));
        t = TInt();
      }
      break;
    }
    case Expr::Binary: {
      Type a = Infer(*e.a), b = Infer(*e.b);
      const std::string& o = e.text;
      auto bad = [&]() { err_.At(e.pos, "'" + o + "' cannot combine " + TypeName(a) + " and " + TypeName(b)); };
      if (o == "+" && (a.k == Type::String || b.k == Type::String)) {
        // "+" with a string side accepts only strings and ints on both sides.
        if ((a.k != Type::String && a.k != Type::Int) || (b.k != Type::String && b.k != Type::Int)) bad();
        t = TString();
      } else if (o == "&&" || o == "||") {
        if (a.k != Type::Bool || b.k != Type::Bool) bad();
        t = TBool();
      } else if (o == "==" || o == "!=") {
        // Equality takes two values of the same non-handle, non-void kind, any two handles, or a
        // handle or routine against null.
        bool ok = (a.k == b.k && a.k != Type::Handle && a.k != Type::Void) ||
                  (a.k == Type::Handle && b.k == Type::Handle) ||
                  ((a.k == Type::Handle || a.k == Type::Routine) && b.k == Type::Null) ||
                  ((b.k == Type::Handle || b.k == Type::Routine) && a.k == Type::Null);
        if (!ok) bad();
        t = TBool();
      } else if (o == "<" || o == "<=" || o == ">" || o == ">=") {
        // Ordering works only on two ints or two strings.
        if (!(a.k == b.k && (a.k == Type::Int || a.k == Type::String))) bad();
        t = TBool();
      } else {
        if (a.k != Type::Int || b.k != Type::Int) bad();
        t = TInt();
      }
      break;
    }
    case Expr::Call: {
      auto f = g_.prog().functionByName.find(e.text);
      if (f == g_.prog().functionByName.end()) {
        // A call through a routine variable is refused with a hint, because calls reach script
        // functions by name only.
        if (FindVar(e.text) && FindVar(e.text)->type.k == Type::Routine)
          err_.At(e.pos, "'" + e.text + "' is a routine variable; run it with system.callRoutine");
        err_.At(e.pos, "unknown function '" + e.text + "'");
      }
      Function& fn = *f->second;
      e.function = &fn;
      if (e.args.size() != fn.params.size())
        err_.At(e.pos, "'" + fn.name + "' takes " + std::to_string(fn.params.size()) + " argument" +
                           (fn.params.size() == 1 ? "" : "s") + " but gets " + std::to_string(e.args.size()));
      for (size_t i = 0; i < e.args.size(); ++i) {
        Type a = Infer(*e.args[i]);
        if (!Assignable(fn.params[i].type, a))
          err_.At(e.args[i]->pos, "argument " + std::to_string(i + 1) + " of '" + fn.name + "' needs " +
                                      TypeName(fn.params[i].type) + " but gets " + TypeName(a));
      }
      t = fn.ret;
      break;
    }
    case Expr::Send: t = InferSend(e); break;
    case Expr::Cast: {
      Type a = Infer(*e.a);
      Type to = e.castType;
      bool ok = false;
      switch (to.k) {
        // Casts: int from bool, handle or routine; bool only from int or bool; string from int (as
        // decimal text) or string; a routine or handle from int or null, and a handle from any
        // handle, which turns an "object" into a specific class.
        case Type::Int: ok = a.k == Type::Int || a.k == Type::Bool || a.k == Type::Handle || a.k == Type::Routine; break;
        case Type::Bool: ok = a.k == Type::Int || a.k == Type::Bool; break;
        case Type::String: ok = a.k == Type::Int || a.k == Type::String; break;
        case Type::Routine: ok = a.k == Type::Int || a.k == Type::Routine || a.k == Type::Null; break;
        case Type::Handle: ok = a.k == Type::Int || a.k == Type::Handle || a.k == Type::Null; break;
        default: break;
      }
      if (!ok) err_.At(e.pos, "cannot convert " + TypeName(a) + " to " + TypeName(to));
      t = to;
      break;
    }
  }
  e.typed = true;
  e.type = t;
  return t;
}

// Pushes the value of the expression. A string variable pushes its own
// (borrowed) handle; every other string expression pushes a new string object.
Type FuncGen::Emit(Expr& e) {
  Type t = Infer(e);
  if (e.kind == Expr::Unary || e.kind == Expr::Binary || e.kind == Expr::Cast) {
    // Operator expressions made only of literals and constants become one constant.
    if (std::optional<int32_t> c = ConstValue(e)) {
      Const(*c);
      return t;
    }
  }
  switch (e.kind) {
    case Expr::IntLit:
    case Expr::BoolLit: Const(e.value); break;
    case Expr::NullLit: Op(op_zero); break;
    case Expr::StrLit:
      // Creates a new string object (class 0) and sends it message 1 with the literal's data
      // address, leaving the new string's handle on the stack. Every use of a literal therefore
      // makes a fresh object that someone must own or destroy.
      LoadFix(FixKind::String, g_.StringId(e.text));
      Op(op_one);
      Op(op_zero);
      Op(op_createobj);
      Op(op_method2);
      break;
    case Expr::System: LoadSystem(); break;
    case Expr::New:
      Const(e.cls);
      Op(op_createobj);
      break;
    case Expr::Name: {
      if (const Var* v = FindVar(e.text)) {
        LoadVar(*v);
        break;
      }
      auto c = g_.prog().constants.find(e.text);
      if (c != g_.prog().constants.end()) {
        if (c->second.type.k == Type::String) {
          LoadFix(FixKind::String, g_.StringId(c->second.s));
          Op(op_one);
          Op(op_zero);
          Op(op_createobj);
          Op(op_method2);
        } else {
          Const(c->second.i);
        }
        break;
      }
      // The only case left is a function reference, whose value is the function's code offset.
      LoadFix(FixKind::Function, e.function->id);
      break;
    }
    case Expr::Unary:
      // A negative literal becomes a single constant; -2147483648 wraps back to itself.
      if (e.a->kind == Expr::IntLit && e.text == "-") {
        Const(Wrap(-int64_t(e.a->value)));
        break;
      }
      Emit(*e.a);
      if (e.text == "-") Op(op_negate);
      else if (e.text == "~") Op(op_not);
      else {
        // "!x" is compiled as "x == 0".
        Op(op_zero);
        Op(op_eq);
      }
      break;
    case Expr::Binary: {
      const std::string& o = e.text;
      if (t.k == Type::String) {
        EmitConcat(e);
        break;
      }
      Type a = Infer(*e.a);
      if (a.k == Type::String) {
        EmitStringCompare(e);
        break;
      }
      if (o == "&&" || o == "||") {
        // The left value is duplicated and the copy is branched on: when it decides the result
        // (false for &&, true for ||) it stays as the result; otherwise it is dropped and the
        // right side's value is the result.
        int end = NewLabel();
        Emit(*e.a);
        Op(op_dupe);
        Branch(end, o == "||");
        Op(op_wipe);
        Emit(*e.b);
        Bind(end);
        break;
      }
      Emit(*e.a);
      Emit(*e.b);
      static const std::map<std::string, uint8_t> ops = {
          {"+", op_add}, {"-", op_sub}, {"*", op_mul}, {"/", op_div}, {"%", op_mod}, {"&", op_and},
          {"|", op_or},  {"^", op_xor}, {"<<", op_shl}, {">>", op_shr}, {"<", op_lt}, {"<=", op_le},
          {">", op_gt},  {">=", op_ge}, {"==", op_eq}, {"!=", op_ne}};
      Op(ops.at(o));
      break;
    }
    case Expr::Call: EmitCall(e); break;
    case Expr::Send: EmitSend(e); break;
    case Expr::Cast: {
      Type a = Infer(*e.a);
      // A string-to-string cast goes through EmitOwned, so the result is a new object even when
      // the operand is a variable.
      if (t.k == Type::String) {
        if (a.k == Type::Int) {
          Emit(*e.a);
          IntToStr();
        } else {
          EmitOwned(*e.a);
        }
      } else if (t.k == Type::Bool && a.k == Type::Int) {
        Emit(*e.a);
        Op(op_zero);
        Op(op_ne);
      } else {
        // The other casts leave the cell unchanged and change only its static type.
        Emit(*e.a);
      }
      break;
    }
  }
  return t;
}

// Pushes a string object that the receiver owns: a copy when the expression is a variable.
void FuncGen::EmitOwned(Expr& e) {
  Emit(e);
  // Only a variable pushes a borrowed handle; any other string expression already gives a fresh
  // object. The copy is a new string that is sent message 0 with the variable's string as its
  // argument.
  if (IsStringVar(e)) {
    Op(op_zero);  // message 0, assign
    Op(op_zero);  // class 0, string
    Op(op_createobj);
    Op(op_method2);
  }
}

void FuncGen::EmitConcat(Expr& e) {
  // The left side becomes the result object; the right side is appended to it.
  if (Infer(*e.a).k == Type::Int) {
    Emit(*e.a);
    IntToStr();
  } else {
    EmitOwned(*e.a);
  }
  Expr& b = *e.b;
  // A string variable on the right is appended straight from the variable, so there is no
  // temporary to destroy.
  if (IsStringVar(b)) {
    Emit(b);  // t b
    Op(op_swap);
    Const(2);
    Op(op_swap);
    Op(op_method2);  // t
    return;
  }
  if (Infer(b).k == Type::Int) {
    Emit(b);
    IntToStr();
  } else {
    Emit(b);
  }
  // t b (b owned) -> append b to t, then destroy b
  Op(op_dswap);  // b b t
  Const(2);
  Op(op_swap);
  Op(op_method2);  // b t
  Op(op_swap);     // t b
  DestroyTop();
}

// Each side that is not a string variable is evaluated left to right into a frame temp. Message 3
// is then sent to the left side with the right one as its argument, and its result is compared
// with zero by the expression's own operator, so a < b becomes compare(a, b) < 0.
void FuncGen::EmitStringCompare(Expr& e) {
  struct Side {
    Expr* e;
    int temp = -1;
  } sides[2] = {{e.a.get()}, {e.b.get()}};
  for (Side& s : sides) {
    if (IsStringVar(*s.e)) continue;
    Emit(*s.e);
    s.temp = AllocTemp();
    Const(SlotOffset(s.temp));
    Op(op_swap);
    Op(op_store);
  }
  auto load = [&](Side& s) {
    if (s.temp < 0) Emit(*s.e);
    else {
      Const(SlotOffset(s.temp));
      Op(op_load);
    }
  };
  load(sides[1]);
  Const(3);  // compare
  load(sides[0]);
  Op(op_method);
  Op(op_zero);
  static const std::map<std::string, uint8_t> ops = {{"<", op_lt}, {"<=", op_le}, {">", op_gt},
                                                     {">=", op_ge}, {"==", op_eq}, {"!=", op_ne}};
  Op(ops.at(e.text));
  // The temps are destroyed only after the result is computed, and are then given back for reuse.
  for (Side& s : sides) {
    if (s.temp < 0) continue;
    Op(op_minusone);
    Const(SlotOffset(s.temp));
    Op(op_load);
    Op(op_method);
    FreeTemp(s.temp);
  }
}

void FuncGen::EmitSend(Expr& e) {
  const ktiface::Message& m = *e.message;
  // Arguments go first, in order, then the message number and the receiver. String arguments are
  // passed as owned objects, so the receiver never gets a variable's own string.
  for (size_t i = 0; i < e.args.size(); ++i) {
    if (m.args[i].kind == ktiface::Kind::String) EmitOwned(*e.args[i]);
    else Emit(*e.args[i]);
  }
  Const(m.index);
  Emit(*e.a);
  Op(op_method);
}

void FuncGen::EmitCall(Expr& e) {
  Function& fn = *e.function;
  for (size_t i = 0; i < e.args.size(); ++i) {
    // The callee owns its string parameters and destroys them in its exit code, so they are passed
    // as owned copies.
    if (fn.params[i].type.k == Type::String) EmitOwned(*e.args[i]);
    else Emit(*e.args[i]);
  }
  LoadFix(FixKind::Function, fn.id);
  Op(op_call);
}

void FuncGen::CondJump(Expr& e, int label, bool onTrue) {
  Type t = Infer(e);
  if (t.k != Type::Bool) err_.At(e.pos, "a condition must be a bool, not " + TypeName(t));
  // A constant condition becomes either an unconditional jump or no code at all.
  if (std::optional<int32_t> c = ConstValue(e)) {
    if (bool(*c) == onTrue) Jump(label);
    return;
  }
  if (e.kind == Expr::Unary && e.text == "!") {
    CondJump(*e.a, label, !onTrue);
    return;
  }
  if (e.kind == Expr::Binary && (e.text == "&&" || e.text == "||")) {
    bool isAnd = e.text == "&&";
    if (isAnd != onTrue) {
      // && jumping on false, || jumping on true: either side decides.
      CondJump(*e.a, label, onTrue);
      CondJump(*e.b, label, onTrue);
    } else {
      // For "a && b" jumping on true, or "a || b" jumping on false, the left side alone can only
      // rule the jump out, so when it does it skips the test of the right side.
      int skip = NewLabel();
      CondJump(*e.a, skip, !onTrue);
      CondJump(*e.b, label, onTrue);
      Bind(skip);
    }
    return;
  }
  if (Expr* other = ZeroCompareOperand(e)) {
    // x == 0 and x != 0 test x itself.
    Emit(*other);
    Branch(label, (e.text == "!=") == onTrue);
    return;
  }
  Emit(e);
  Branch(label, onTrue);
}

// The value of an int or bool expression of literals and constants, folded
// with the processor's own arithmetic; nullopt for anything else, and for a
// division by zero, which is left to fail at run time.
std::optional<int32_t> FuncGen::ConstValue(Expr& e) {
  Type t = Infer(e);
  if (t.k != Type::Int && t.k != Type::Bool) return std::nullopt;
  switch (e.kind) {
    case Expr::IntLit:
    case Expr::BoolLit: return e.value;
    case Expr::Name: {
      // A variable with a constant's name shadows the constant, so it is not folded.
      if (FindVar(e.text)) return std::nullopt;
      auto c = g_.prog().constants.find(e.text);
      if (c == g_.prog().constants.end()) return std::nullopt;
      if (c->second.type.k != Type::Int && c->second.type.k != Type::Bool) return std::nullopt;
      return c->second.i;
    }
    case Expr::Unary: {
      std::optional<int32_t> a = ConstValue(*e.a);
      if (!a) return std::nullopt;
      if (e.text == "-") return Wrap(-int64_t(*a));
      if (e.text == "~") return ~*a;
      return int32_t(*a == 0);
    }
    case Expr::Cast: {
      std::optional<int32_t> a = ConstValue(*e.a);
      if (!a) return std::nullopt;
      if (t.k == Type::Bool && Infer(*e.a).k == Type::Int) return int32_t(*a != 0);
      return a;
    }
    case Expr::Binary: {
      // String comparisons are never folded: the left side must be an int or a bool.
      if (Infer(*e.a).k != Type::Int && Infer(*e.a).k != Type::Bool) return std::nullopt;
      const std::string& o = e.text;
      std::optional<int32_t> a = ConstValue(*e.a);
      if (!a) return std::nullopt;
      // The left side decides: the right one is never run.
      if ((o == "&&" && *a == 0) || (o == "||" && *a != 0)) return a;
      std::optional<int32_t> b = ConstValue(*e.b);
      if (!b) return std::nullopt;
      int32_t x = *a, y = *b;
      uint32_t ux = uint32_t(x), uy = uint32_t(y);
      // The left side did not decide, so the right side's value is the result.
      if (o == "&&" || o == "||") return y;
      if (o == "+") return int32_t(ux + uy);
      if (o == "-") return int32_t(ux - uy);
      if (o == "*") return int32_t(ux * uy);
      if (o == "/" || o == "%") {
        if (y == 0) return std::nullopt;
        // Division by -1 gives the same results as Fold: unsigned negation for "/", and 0 for "%".
        if (y == -1) return o == "/" ? int32_t(0u - ux) : 0;
        return o == "/" ? x / y : x % y;
      }
      if (o == "&") return x & y;
      if (o == "|") return x | y;
      if (o == "^") return x ^ y;
      if (o == "<<") return int32_t(ux << (uy & 31));
      if (o == ">>") return int32_t(ux >> (uy & 31));
      if (o == "<") return int32_t(x < y);
      if (o == "<=") return int32_t(x <= y);
      if (o == ">") return int32_t(x > y);
      if (o == ">=") return int32_t(x >= y);
      if (o == "==") return int32_t(x == y);
      if (o == "!=") return int32_t(x != y);
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

// For x == 0 and x != 0 (0 being any constant zero, false or null): x.
Expr* FuncGen::ZeroCompareOperand(Expr& e) {
  if (e.kind != Expr::Binary || (e.text != "==" && e.text != "!=")) return nullptr;
  // String comparisons are done by a message, not by testing the cell, so they are left out.
  if (Infer(*e.a).k == Type::String) return nullptr;
  auto zero = [&](Expr& x) {
    if (x.kind == Expr::NullLit) return true;
    std::optional<int32_t> c = ConstValue(x);
    return c && *c == 0;
  };
  // The right side is tested for zero first, so "x == 0" yields x; a "0 == 0" is never seen here,
  // since CondJump folds it first.
  if (zero(*e.b)) return e.a.get();
  if (zero(*e.a)) return e.b.get();
  return nullptr;
}

// The variable whose load is the first code Emit produces for the
// expression, or null.
Expr* FuncGen::FirstLeaf(Expr& e) {
  if (e.kind == Expr::Unary || e.kind == Expr::Binary || e.kind == Expr::Cast) {
    // A folded expression starts with a constant, not a variable load.
    if (ConstValue(e)) return nullptr;
  }
  switch (e.kind) {
    case Expr::Name: return FindVar(e.text) ? &e : nullptr;
    case Expr::Unary:
    case Expr::Cast: return FirstLeaf(*e.a);
    case Expr::Binary:
      // A string comparison may first evaluate the operands into temps, so it has no dependable
      // first leaf.
      if (Infer(e).k != Type::String && Infer(*e.a).k == Type::String) return nullptr;  // string comparison
      return FirstLeaf(*e.a);
    case Expr::Call:
    // Calls and sends emit their first argument first; without arguments they start with no
    // variable.
    case Expr::Send: return e.args.empty() ? nullptr : FirstLeaf(*e.args[0]);
    default: return nullptr;
  }
}

// The same for the code CondJump produces.
Expr* FuncGen::CondLeaf(Expr& e) {
  // Follows CondJump's choice of code: "!" and && / || start with the left operand, and a test
  // against zero starts with the other operand.
  if (ConstValue(e)) return nullptr;
  if (e.kind == Expr::Unary && e.text == "!") return CondLeaf(*e.a);
  if (e.kind == Expr::Binary && (e.text == "&&" || e.text == "||")) return CondLeaf(*e.a);
  if (Expr* other = ZeroCompareOperand(e)) return FirstLeaf(*other);
  return FirstLeaf(e);
}

// A loop's counter: the local variable that its condition reads first, when
// the loop assigns it too. A loop that names the counter of an enclosing
// promoted loop keeps its own in the frame, since inside it the outer counter
// would no longer be the top cell.
const Var* FuncGen::PromotionCandidate(Stmt& s) {
  // A loop already known to need its counter in the frame, and a for loop without a condition, get
  // no candidate.
  if (s.keepInFrame || !s.expr) return nullptr;
  // A do loop whose body is a bare declaration declares a name its condition
  // may see: the condition's names are only looked at after the body.
  if (s.kind == Stmt::Do && s.then->kind == Stmt::Var) return nullptr;
  try {
    // A constant condition reads no counter.
    if (ConstValue(*s.expr)) return nullptr;
    Expr* leaf = CondLeaf(*s.expr);
    if (!leaf) return nullptr;
    const Var* v = FindLocal(leaf->text);
    if (!v || v->type.k == Type::String) return nullptr;
    // The counter must be assigned in the body or the step; a variable that is only read gains
    // nothing from living on the stack.
    if (!Assigns(*s.then, v->name) && !(s.step && Assigns(*s.step, v->name))) return nullptr;
    for (const Promoted& p : promoted_)
      if (Mentions(s, p.name)) return nullptr;
    return v;
  } catch (const EKtCompileError&) {
    return nullptr;  // reported where the loop is generated, in source order
  }
}

// A loop whose counter can live on the operand stack is generated that way:
// the counter is loaded once before the loop and stored once after it, and
// every statement inside starts with it as the top cell, so that reading it
// first thing is a `dupe` and updating it works in place. When the loop uses
// the counter in any other way, the attempt is undone and the loop is
// generated again with the counter in its frame cell.
void FuncGen::LoopStatement(Stmt& s) {
  if (const Var* found = PromotionCandidate(s)) {
    Var counter = *found;
    auto own = scopes_.back().find(counter.name);
    // A for loop's own counter, declared in the for's scope, ends with the loop, so its last value
    // is dropped instead of stored back: "for (int i = 0; i < n; i++)" drops it, while "while (i <
    // n)" with an outer i stores it.
    bool dies = s.kind == Stmt::For && own != scopes_.back().end() && own->second.offset == counter.offset;
    Snapshot snap = Save();
    try {
      EmitLoop(s, &counter, dies);
      return;
    } catch (const PromotionFailed& f) {
      // A failure for another counter belongs to an enclosing promoted loop and is passed on to
      // that loop's LoopStatement.
      if (f.offset != counter.offset) throw;
      Restore(snap);
      // Marking the statement keeps any later generation of this loop from trying the promotion
      // again.
      s.keepInFrame = true;
    }
  }
  EmitLoop(s, nullptr, false);
}

void FuncGen::EmitLoop(Stmt& s, const Var* counter, bool counterDies) {
  if (counter) {
    // The counter is loaded once here and stays on top of the operand stack for the whole loop.
    LoadVar(*counter);
    promoted_.push_back({counter->offset, counter->name});
  }
  if (s.kind == Stmt::Do) {
    int body = NewLabel(), cont = NewLabel(), brk = NewLabel();
    Bind(body);
    loops_.push_back({brk, cont});
    Statement(*s.then);
    loops_.pop_back();
    Bind(cont);
    // At the continue label the counter is on top again, because every path that reaches it ends a
    // statement.
    MarkTop();
    CondJump(*s.expr, body, true);
    Bind(brk);
  } else {
    int body = NewLabel(), cont = NewLabel(), brk = NewLabel(), cond = NewLabel();
    if (s.expr) {
      Type t = Infer(*s.expr);
      if (t.k != Type::Bool) err_.At(s.expr->pos, "a condition must be a bool, not " + TypeName(t));
    }
    // A missing condition counts as true. A constant false condition is not endless and its test
    // emits no code, so the body is never run.
    std::optional<int32_t> always = s.expr ? ConstValue(*s.expr) : std::optional<int32_t>(1);
    bool endless = always && *always;
    // The condition follows the body, and the entry jumps to it, so each iteration runs one
    // conditional branch.
    if (!endless) Jump(cond);
    Bind(body);
    loops_.push_back({brk, cont});
    Statement(*s.then);
    loops_.pop_back();
    Bind(cont);
    if (s.step) Statement(*s.step);
    Bind(cond);
    MarkTop();
    if (endless) Jump(body);
    else CondJump(*s.expr, body, true);
    Bind(brk);
  }
  if (counter) {
    promoted_.pop_back();
    topMark_ = kNoMark;
    if (counterDies) {
      // The counter's last value is either dropped or stored back into its frame cell.
      Op(op_wipe);
    } else {
      Const(counter->offset);
      Op(op_swap);
      Op(op_store);
    }
  }
}

void FuncGen::AssignString(const Var& v, Expr& e) {
  // Copying from another string variable sends message 0 to the target's own object with the
  // source as argument, so the two never share one object; assigning a variable to itself emits
  // nothing.
  if (IsStringVar(e)) {
    const Var* src = FindVar(e.text);
    if (src->global == v.global && (v.global ? src->globalId == v.globalId : src->offset == v.offset)) return;
    LoadVar(*src);
    Op(op_zero);  // assign
    LoadVar(v);
    Op(op_method);
    return;
  }
  // A new string object replaces the variable's own.
  Emit(e);
  // The old object is destroyed first, by reading the handle still in the variable, and then the
  // new handle is stored.
  DestroyVar(v);
  StoreTop(v);
}

void FuncGen::Assign(Stmt& s) {
  Expr& target = *s.target;
  // Only a plain variable can be a target; a constant or a function name gets a specific message.
  if (target.kind != Expr::Name) err_.At(target.pos, "only a variable can be assigned");
  const Var* found = FindVar(target.text);
  if (!found) {
    if (g_.prog().constants.count(target.text)) err_.At(target.pos, "'" + target.text + "' is a constant");
    if (g_.prog().functionByName.count(target.text)) err_.At(target.pos, "'" + target.text + "' is a function");
    err_.At(target.pos, "unknown name '" + target.text + "'");
  }
  Var v = *found;
  const std::string& op = s.op;
  if (v.type.k == Type::String) {
    Type t = Infer(*s.expr.get());
    if (op == "=") {
      if (!Assignable(v.type, t)) err_.At(s.expr->pos, "cannot assign " + TypeName(t) + " to string '" + v.name + "'");
      AssignString(v, *s.expr);
      return;
    }
    if (op != "+=") err_.At(s.pos, "'" + op + "' does not apply to strings");
    if (t.k != Type::String && t.k != Type::Int) err_.At(s.expr->pos, "cannot append " + TypeName(t) + " to a string");
    // Appending a string variable sends message 2 to the target with the source as argument, and
    // no temporary is made.
    if (IsStringVar(*s.expr)) {
      Emit(*s.expr);
      Const(2);
      LoadVar(v);
      Op(op_method);
      return;
    }
    Emit(*s.expr);
    if (t.k == Type::Int) IntToStr();
    // The fresh string's handle is duplicated, so it can still be destroyed after message 2 has
    // appended it.
    Op(op_dupe);
    Const(2);
    LoadVar(v);
    Op(op_method);
    DestroyTop();
    return;
  }
  if (op == "=") {
    Type t = Infer(*s.expr);
    if (!Assignable(v.type, t))
      err_.At(s.expr->pos, "cannot assign " + TypeName(t) + " to " + TypeName(v.type) + " '" + v.name + "'");
    // A counter given a value that does not read it: the old cell is dropped, and the new value
    // takes its place on top.
    if (IsPromoted(v) && !Mentions(*s.expr, v.name)) {
      // A loop counter given a new value: drop the old one first.
      if (!OnTop(v)) throw PromotionFailed{v.offset};
      Op(op_wipe);
      Emit(*s.expr);
      topMark_ = code.size();
    } else if (!IsPromoted(v) && StartsWithPromoted(*s.expr)) {
      Emit(*s.expr);
      StoreTop(v);
    } else {
      BeginStore(v);
      Emit(*s.expr);
      EndStore(v);
    }
    return;
  }
  if (v.type.k != Type::Int) err_.At(s.pos, "'" + op + "' needs an int variable");
  static const std::map<std::string, uint8_t> swappable = {
      {"+=", op_add}, {"-=", op_add}, {"*=", op_mul}, {"&=", op_and}, {"|=", op_or}, {"^=", op_xor}};
  if (!v.global && !IsPromoted(v) && swappable.count(op) && StartsWithPromoted(*s.expr)) {
    // sum += i with i a loop counter on top: the expression goes first and
    // the local is added to it (nothing can change a local while the
    // expression runs); w -= e is w + -e.
    Type t = Infer(*s.expr);
    if (t.k != Type::Int) err_.At(s.expr->pos, "'" + op + "' needs an int but gets " + TypeName(t));
    Emit(*s.expr);
    if (op == "-=") Op(op_negate);
    LoadVar(v);
    Op(swappable.at(op));
    StoreTop(v);
    return;
  }
  // The general form: address, old value, operand, operator, store. For "x += 3" with x at offset
  // 8 that is Const 8, Const 8, load, loadc 3, add, store. For a promoted counter BeginStore sets
  // consume_, so the read takes the old cell and "i++" emits only one, add.
  BeginStore(v);
  LoadVar(v);
  if (op == "++" || op == "--") {
    Op(op_one);
    Op(op == "++" ? op_add : op_sub);
  } else {
    Type t = Infer(*s.expr);
    if (t.k != Type::Int) err_.At(s.expr->pos, "'" + op + "' needs an int but gets " + TypeName(t));
    Emit(*s.expr);
    static const std::map<std::string, uint8_t> ops = {{"+=", op_add}, {"-=", op_sub}, {"*=", op_mul},
                                                       {"/=", op_div}, {"%=", op_mod}, {"&=", op_and},
                                                       {"|=", op_or},  {"^=", op_xor}, {"<<=", op_shl},
                                                       {">>=", op_shr}};
    Op(ops.at(op));
  }
  EndStore(v);
}

void FuncGen::Return(Stmt& s) {
  Type ret = fn_ ? fn_->ret : TVoid();
  // A void routine may not return a value; a non-void one must, and stores it into the result cell
  // at offset 4.
  if (ret.k == Type::Void) {
    if (s.expr) err_.At(s.expr->pos, "a void function returns no value");
  } else {
    if (!s.expr) err_.At(s.pos, "'" + fn_->name + "' must return " + TypeName(ret));
    Type t = Infer(*s.expr);
    if (!Assignable(ret, t)) err_.At(s.expr->pos, "'" + fn_->name + "' returns " + TypeName(ret) + ", not " + TypeName(t));
    // A value that starts with the counter on top is emitted first; pushing 4 and swapping then
    // puts the address under it.
    if (ret.k != Type::String && StartsWithPromoted(*s.expr)) {
      Emit(*s.expr);
      Const(4);
      Op(op_swap);
    } else {
      Const(4);
      if (ret.k == Type::String) EmitOwned(*s.expr);
      else Emit(*s.expr);
    }
    Op(op_store);
  }
  // With cleanup, the return jumps to the shared exit, which destroys owned strings and then
  // returns.
  if (cleanup_) {
    Jump(exitLabel_);
    exitJumpEnd_ = code.size();
  } else {
    Op(ret.k == Type::Void ? op_return : op_returnval);
  }
}

void FuncGen::Statement(Stmt& s) {
  MarkTop();  // every statement starts and ends with only the loop counters on the operand stack
  switch (s.kind) {
    case Stmt::Block: Block(s); break;
    case Stmt::Var: {
      if (s.expr) Infer(*s.expr);  // the initializer sees the names declared before
      // The variable is created before Enter, so the initializer above could not see its own name.
      Var v = NewLocal(s.name, s.type, s.pos);
      if (s.type.k == Type::String) {
        if (s.expr) {
          Type t = Infer(*s.expr);
          if (!Assignable(s.type, t)) err_.At(s.expr->pos, "cannot initialize string '" + s.name + "' with " + TypeName(t));
          AssignString(v, *s.expr);
        } else if (!loops_.empty()) {
          LoadFix(FixKind::String, g_.StringId(""));
          Op(op_one);
          LoadVar(v);
          Op(op_method);
        }
      } else if (s.expr) {
        Type t = Infer(*s.expr);
        if (!Assignable(s.type, t))
          err_.At(s.expr->pos, "cannot initialize " + TypeName(s.type) + " '" + s.name + "' with " + TypeName(t));
        if (StartsWithPromoted(*s.expr)) {
          Emit(*s.expr);
          StoreTop(v);
        } else {
          BeginStore(v);
          Emit(*s.expr);
          EndStore(v);
        }
      } else if (!loops_.empty()) {
        BeginStore(v);
        Op(op_zero);
        EndStore(v);
      }
      // The name becomes visible only now, after the initializer has been generated.
      Enter(v);
      break;
    }
    case Stmt::If: {
      // if (c) break; and if (c) continue; branch straight to the loop's label.
      const Stmt* only = s.then.get();
      while (only->kind == Stmt::Block && only->body.size() == 1) only = only->body[0].get();
      // "if (c) break;" and "if (c) continue;", even inside single-statement blocks, become one
      // conditional branch to the loop's label.
      if (!s.els && (only->kind == Stmt::Break || only->kind == Stmt::Continue) && !loops_.empty()) {
        CondJump(*s.expr, only->kind == Stmt::Break ? loops_.back().breakLabel : loops_.back().continueLabel, true);
        break;
      }
      int elseLabel = NewLabel();
      CondJump(*s.expr, elseLabel, false);
      Statement(*s.then);
      if (s.els) {
        int end = NewLabel();
        // No jump over the else branch is needed when the then branch cannot fall through.
        if (!Terminates(*s.then)) Jump(end);
        Bind(elseLabel);
        Statement(*s.els);
        Bind(end);
      } else {
        Bind(elseLabel);
      }
      break;
    }
    case Stmt::While:
    case Stmt::For:
      // A for loop's init lives in its own scope, so its variable is seen by the condition, the
      // step and the body, and is gone after the loop.
      scopes_.emplace_back();
      if (s.init) Statement(*s.init);
      LoopStatement(s);
      scopes_.pop_back();
      break;
    case Stmt::Do: LoopStatement(s); break;
    case Stmt::Break:
    case Stmt::Continue:
      // break and continue outside any loop are refused.
      if (loops_.empty()) err_.At(s.pos, std::string("'") + (s.kind == Stmt::Break ? "break" : "continue") + "' outside a loop");
      Jump(s.kind == Stmt::Break ? loops_.back().breakLabel : loops_.back().continueLabel);
      break;
    case Stmt::Return: Return(s); break;
    case Stmt::Exit: Op(op_stop); break;
    case Stmt::Delete: {
      Type t = Infer(*s.expr);
      if (t.k != Type::Handle)
        err_.At(s.expr->pos, t.k == Type::String ? "strings are destroyed by the compiler, not by 'delete'"
                                                 : "'delete' needs an object, not " + TypeName(t));
      // Deleting the system object is refused even when it is reached through a variable typed as
      // the system class.
      if (t.cls == ktiface::kSystemClass) err_.At(s.expr->pos, "the system object cannot be deleted");
      Op(op_minusone);
      Emit(*s.expr);
      Op(op_method);
      break;
    }
    case Stmt::ExprS: {
      Type t = Emit(*s.expr);
      if (t.k == Type::String) {
        // A string variable's handle is borrowed and is only dropped; any other string result is a
        // fresh object and is destroyed.
        if (IsStringVar(*s.expr)) Op(op_wipe);
        else DestroyTop();
      } else if (t.k != Type::Void) {
        Op(op_wipe);
      }
      break;
    }
    case Stmt::Assign: Assign(s); break;
  }
}

// A jump or branch whose target is itself `loadcon L; jump` goes to L
// directly. The code keeps its size, so no offset moves.
void FuncGen::ThreadJumps() {
  // Maps each label immediate's position to its fixup, so a `loadcon L; jump` at some address can
  // be recognised as a jump to label L.
  std::map<size_t, size_t> labelFixAt;  // immediate position -> index in fixups
  for (size_t i = 0; i < fixups.size(); ++i)
    if (fixups[i].kind == FixKind::Label) labelFixAt[fixups[i].at] = i;
  // The label of the `loadcon L; jump` at `at`, or -1.
  auto jumpAt = [&](int32_t at) -> int {
    // Requires the full six-byte form, a loadcon followed by a jump, and a label fixup in its
    // immediate.
    if (at < 0 || size_t(at) + 6 > code.size() || code[at] != op_loadcon || code[at + 5] != op_jump) return -1;
    auto it = labelFixAt.find(size_t(at) + 1);
    return it == labelFixAt.end() ? -1 : fixups[it->second].id;
  };
  for (Fixup& f : fixups) {
    if (f.kind != FixKind::Label || f.at + 4 >= code.size()) continue;
    uint8_t op = code[f.at + 4];
    if (op != op_jump && op != op_brtrue && op != op_brfalse) continue;
    for (int hops = 0; hops < 64; ++hops) {  // a cycle of jumps is an endless loop: stop somewhere
      // Follows chains such as jump A, where A is jump B, giving jump B; a label that jumps to
      // itself ends the walk.
      int next = jumpAt(labels_[f.id]);
      if (next < 0 || next == f.id) break;
      f.id = next;
    }
  }
}

// Prepends the prologue and appends the exit code.
void FuncGen::Finish(size_t argCount, bool needCleanup, const std::vector<int32_t>& ownedParams) {
  bool hasResult = fn_ && fn_->ret.k != Type::Void;
  if (needCleanup) {
    // The jump is dropped only when no label points at the end of the code, because such a label
    // would otherwise point past the shortened code.
    if (exitJumpEnd_ == code.size() && lastBind_ != code.size()) {
      // The last statement jumps to the exit code that follows it.
      code.resize(code.size() - 6);
      fixups.pop_back();
    }
    Bind(exitLabel_);
    // Owned parameters are destroyed first, then the string locals; the result cell is left
    // untouched for returnval.
    for (int32_t off : ownedParams) {
      Op(op_minusone);
      Const(off);
      Op(op_load);
      Op(op_method);
    }
    for (int32_t off : stringLocals_) {
      Op(op_minusone);
      Const(off);
      Op(op_load);
      Op(op_method);
    }
    Op(hasResult ? op_returnval : op_return);
  } else if (!fn_ || !Terminates(*fn_->body)) {
    Op(hasResult ? op_returnval : op_return);
  }
  ThreadJumps();
  std::vector<uint8_t> body = std::move(code);
  std::vector<Fixup> bodyFix = std::move(fixups);
  code.clear();
  fixups.clear();
  // Prologue: the argument count, then the zeroed frame cells. For an int function with three
  // locals that is Const 3, Const 4, zerofill; with exactly one cell a single op_zero is enough.
  Const(int32_t(argCount));
  int cells = (hasResult ? 1 : 0) + slots_;
  if (cells == 1) Op(op_zero);
  else if (cells > 1) {
    Const(cells);
    Op(op_zerofill);
  }
  // Every string local gets a fresh string object (class 0) before the body runs, so its cell
  // never holds 0 when the body uses it.
  for (int32_t off : stringLocals_) {
    Const(off);
    Op(op_zero);
    Op(op_createobj);
    Op(op_store);
  }
  // Putting the prologue in front moves the body by base; each label index becomes its position
  // plus base, an offset from the routine's start.
  size_t base = code.size();
  code.insert(code.end(), body.begin(), body.end());
  for (Fixup f : bodyFix) {
    f.at += base;
    if (f.kind == FixKind::Label) {
      int32_t target = labels_[f.id];
      f.kind = FixKind::Label;
      f.id = target + int32_t(base);  // relative to the routine's start
    }
    fixups.push_back(f);
  }
}

void FuncGen::GenerateFunction() {
  Function& fn = *fn_;
  scopes_.emplace_back();
  size_t n = fn.params.size();
  std::vector<int32_t> ownedParams;
  for (size_t i = 0; i < n; ++i) {
    const Param& p = fn.params[i];
    if (ktiface::FindClassByName(p.name)) err_.At(p.pos, "'" + p.name + "' is the name of a class");
    Var v;
    v.type = p.type;
    // Parameters sit below the frame at negative offsets, and the last one at -12: with two
    // parameters the first is at -16 and the second at -12.
    v.offset = -8 - 4 * int32_t(n - i);
    v.name = p.name;
    scopes_.back()[p.name] = v;
    locals.emplace_back(v.offset, v.name, v.type);
    if (p.type.k == Type::String) ownedParams.push_back(v.offset);
  }
  // Whether the routine owns strings is known only once the body is generated,
  // yet returns inside it must know whether to jump to the exit code: decide by
  // a scan for string declarations first.
  std::function<bool(const Stmt&)> declaresString = [&](const Stmt& s) -> bool {
    if (s.kind == Stmt::Var && s.type.k == Type::String) return true;
    for (const auto& c : s.body)
      if (declaresString(*c)) return true;
    for (const Stmt* c : {s.init.get(), s.step.get(), s.then.get(), s.els.get()})
      if (c && declaresString(*c)) return true;
    return false;
  };
  // Cleanup must be decided before the body is generated, because the returns inside it already
  // need to know whether to jump to the exit.
  cleanup_ = !ownedParams.empty() || declaresString(*fn.body);
  exitLabel_ = NewLabel();
  scopes_.emplace_back();
  for (auto& c : fn.body->body) Statement(*c);
  scopes_.pop_back();
  // Checked after generation: a non-void function must not be able to fall off its end.
  if (fn.ret.k != Type::Void && !Terminates(*fn.body))
    err_.At(fn.pos, "'" + fn.name + "' can reach its end without returning " + TypeName(fn.ret));
  Finish(n, cleanup_, ownedParams);
}

void FuncGen::GenerateMain(Program& prog, Function* mainFn) {
  scopes_.emplace_back();
  // system object into the first cell
  LoadFix(FixKind::Global, -1);
  Const(ktiface::kSystemClass);
  Op(op_createobj);
  Op(op_gstore);
  // All string globals get their objects before any initializer runs, so an initializer can use
  // another string global.
  for (auto& g : prog.globals) {
    if (g->type.k != Type::String) continue;
    LoadFix(FixKind::Global, g->id);
    Op(op_zero);
    Op(op_createobj);
    Op(op_gstore);
  }
  // Initializers run in declaration order; one that reads a later non-string global sees the 0
  // with which every data cell starts.
  for (auto& g : prog.globals) {
    if (!g->init) continue;
    Var v{g->type, true, 0, g->id, g->name};
    Type t = Infer(*g->init);
    if (!Assignable(g->type, t))
      err_.At(g->init->pos, "cannot initialize " + TypeName(g->type) + " '" + g->name + "' with " + TypeName(t));
    if (g->type.k == Type::String) {
      AssignString(v, *g->init);
    } else {
      BeginStore(v);
      Emit(*g->init);
      EndStore(v);
    }
  }
  LoadFix(FixKind::Function, mainFn->id);
  Op(op_call);
  Op(op_return);
  std::vector<uint8_t> body = std::move(code);
  std::vector<Fixup> bodyFix = std::move(fixups);
  code.clear();
  fixups.clear();
  // The start routine takes no arguments; having no locals, its frame holds only temps, for
  // example from string comparisons.
  Op(op_zero);  // no arguments
  if (slots_ == 1) Op(op_zero);
  else if (slots_ > 1) {
    Const(slots_);
    Op(op_zerofill);
  }
  size_t base = code.size();
  code.insert(code.end(), body.begin(), body.end());
  for (Fixup f : bodyFix) {
    f.at += base;
    if (f.kind == FixKind::Label) f.id = labels_[f.id] + int32_t(base);
    fixups.push_back(f);
  }
}

CompiledImage Generator::Generate() {
  auto mainIt = prog_.functionByName.find("main");
  // The program needs a main declared as void main(), which the start routine calls after the
  // globals are set.
  if (mainIt == prog_.functionByName.end()) err_.At(Pos{0, 1, 1}, "the program has no function 'main'");
  Function* mainFn = mainIt->second;
  if (!mainFn->params.empty() || mainFn->ret.k != Type::Void)
    err_.At(mainFn->pos, "'main' must be declared as void main()");

  CompiledImage img;
  std::vector<int32_t> functionAt(prog_.functions.size());
  // Offset 0 is "no routine" to objects: a stop that nothing refers to.
  body_.push_back(op_stop);
  img.map.push_back({"routine", 0, "none$", ""});
  for (auto& fn : prog_.functions) {
    FuncGen f(*this, err_, fn.get());
    f.GenerateFunction();
    // Function offsets are taken before each routine is appended, so functionAt and the map hold
    // each routine's first byte.
    functionAt[fn->id] = int32_t(body_.size());
    img.map.push_back({"routine", int32_t(body_.size()), fn->name, ""});
    for (const auto& [offset, name, type] : f.locals)
      img.map.push_back({"local", offset, name, TypeName(type), int32_t(body_.size())});
    size_t base = body_.size();
    Append(f);
    // This routine's label fixups change from routine-relative offsets to offsets in the whole
    // body.
    for (size_t i = fixups_.size() - f.fixups.size(); i < fixups_.size(); ++i)
      if (fixups_[i].kind == FixKind::Label) fixups_[i].id += int32_t(base);
  }
  {
    FuncGen m(*this, err_, nullptr);
    m.GenerateMain(prog_, mainFn);
    img.mainEntry = int32_t(body_.size());
    img.map.push_back({"routine", img.mainEntry, "main$", ""});
    size_t base = body_.size();
    Append(m);
    for (size_t i = fixups_.size() - m.fixups.size(); i < fixups_.size(); ++i)
      if (fixups_[i].kind == FixKind::Label) fixups_[i].id += int32_t(base);
  }
  // The stop routine: global strings, then the system object.
  img.stopEntry = int32_t(body_.size());
  img.map.push_back({"routine", img.stopEntry, "stop$", ""});
  // The stop routine starts with an argument count of 0, as a prologue does, then destroys the
  // objects.
  body_.push_back(op_zero);
  auto destroyGlobal = [&](int id) {
    body_.push_back(op_minusone);
    body_.push_back(op_loadcon);
    fixups_.push_back({body_.size(), FixKind::Global, id});
    body_.insert(body_.end(), 4, 0);
    body_.push_back(op_gload);
    body_.push_back(op_method);
  };
  for (auto& g : prog_.globals)
    if (g->type.k == Type::String) destroyGlobal(g->id);
  // The system object is destroyed last, after all the global strings.
  destroyGlobal(-1);
  body_.push_back(op_return);

  // Data: the system object's cell, the globals, the string constants.
  img.dataStart = int32_t(body_.size());
  img.map.push_back({"global", img.dataStart, "system", "System"});
  std::vector<int32_t> globalAt(prog_.globals.size());
  body_.insert(body_.end(), 4, 0);
  for (auto& g : prog_.globals) {
    globalAt[g->id] = int32_t(body_.size());
    img.map.push_back({"global", globalAt[g->id], g->name, TypeName(g->type)});
    body_.insert(body_.end(), 4, 0);
  }
  std::vector<int32_t> stringAt(strings_.size());
  for (size_t i = 0; i < strings_.size(); ++i) {
    stringAt[i] = int32_t(body_.size());
    std::string shown = "\"";
    for (char c : strings_[i]) {
      if (c == '\n') shown += "\\n";
      else if (c == '\r') shown += "\\r";
      else if (c == '\t') shown += "\\t";
      else if (c == '"' || c == '\\') shown += std::string("\\") + c;
      else shown += c;
    }
    img.map.push_back({"string", stringAt[i], shown + "\"", ""});
    body_.insert(body_.end(), strings_[i].begin(), strings_[i].end());
    body_.push_back(0);
  }
  // Every offset must fit the signed 32-bit immediates.
  if (body_.size() > 0x7FFFFFFF) err_.At(Pos{0, 1, 1}, "the program is too large");
  for (const Fixup& f : fixups_) {
    int32_t v = 0;
    switch (f.kind) {
      case FixKind::Function: v = functionAt[f.id]; break;
      case FixKind::Global: v = f.id < 0 ? img.dataStart : globalAt[f.id]; break;
      case FixKind::String: v = stringAt[f.id]; break;
      case FixKind::Label: v = f.id; break;
    }
    // Immediates are written little-endian, like the header words of ImageBytes.
    for (int i = 0; i < 4; ++i) body_[f.at + i] = uint8_t(uint32_t(v) >> (8 * i));
  }
  img.body = std::move(body_);
  return img;
}

// Parses the whole program, includes included, before generating any code; the file list is shared
// with Errors, so messages name the right file.
CompiledImage CompileText(const std::string& path, const std::string& text, const SourceLoader& loader) {
  std::vector<std::string> files;
  Errors err(files);
  Program prog;
  Parser parser(prog, files, loader, err);
  parser.ParseFile(path, text);
  Generator gen(prog, err);
  return gen.Generate();
}

}  // namespace

CompiledImage Compile(const std::string& path, const SourceLoader& loader) {
  std::optional<std::string> text = loader ? loader(path) : std::nullopt;
  if (!text) throw EKtCompileError(path, 1, 1, "cannot read the source file");
  return CompileText(path, *text, loader);
}

// The source is given directly; the name appears in messages and is the base against which
// includes are resolved.
CompiledImage CompileSource(const std::string& source, const std::string& name, const SourceLoader& loader) {
  return CompileText(name, source, loader);
}

}  // namespace ktc
