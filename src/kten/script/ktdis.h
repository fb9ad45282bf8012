#pragma once
// The script disassembler: lists a KTBC image as assembly source that ktasm
// turns back into the same bytes. Every item carries its offset mark, the
// header becomes directives, branch and call targets get labels and loadcon
// values that hit a string constant are marked with the text.
//
// Listing in three steps, so that more names can be plugged in:
//   1. Disassemble decodes the code (offset 0 up to the end of the last entry
//      routine, or the given code end) and finds the string constants that
//      loadcon values hit;
//   2. each Annotator adds labels (names of offsets) and comments, e.g. from a
//      symbol map of the compiler or from the class and message tables;
//   3. Format lays out the data area, split wherever a label points, and
//      prints the listing.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kten/script/ktimage.h"

namespace ktdis {

struct Item {
  enum class Kind { Instruction, Bytes };
  Kind kind = Kind::Instruction;
  int32_t offset = 0;
  int32_t length = 0;
  uint8_t opcode = 0;
  int32_t immediate = 0;
  // Print the immediate as the label of the offset it names, when that offset
  // has a label at the start of an item.
  bool immediateIsAddress = false;
  // Printed after the instruction; annotators append with "; " between parts.
  std::string comment;
};

struct Listing {
  ktimage::Image image;
  // Code is [0, codeEnd), data [codeEnd, body size).
  int32_t codeEnd = 0;
  // The decoded code, in offset order.
  std::vector<Item> items;
  // Names of body offsets; printed as labels and used for address immediates.
  std::map<int32_t, std::string> labels;
  // Offsets of string constants that loadcon values hit.
  std::set<int32_t> strings;

  int32_t BodySize() const { return static_cast<int32_t>(image.body.size()); }
  // Index of the code item that starts at `offset`, or -1.
  int ItemAt(int32_t offset) const;
  // The NUL-ended text at `offset`, never past the body.
  std::string TextAt(int32_t offset) const;
  // Adds a comment to the code item at `index`.
  void Comment(size_t index, const std::string& text);
};

// Adds names and remarks to a listing before it is printed.
class Annotator {
public:
  virtual ~Annotator() = default;
  virtual void Annotate(Listing& listing) const = 0;
};

// Names from a symbol map file: one "OFFSET NAME" per line (decimal or 0x
// hex offsets), blank lines and lines starting with ';' or '#' ignored. Named
// offsets become labels; a loadcon whose value is a named offset and that
// feeds a call, jump, branch, gload or gstore prints the name.
class SymbolMap : public Annotator {
public:
  static SymbolMap FromFile(const std::string& path);
  static SymbolMap FromText(const std::string& text, const std::string& name);
  void Add(int32_t offset, const std::string& name) { names_[offset] = name; }
  void Annotate(Listing& listing) const override;

private:
  std::map<int32_t, std::string> names_;
};

struct Options {
  // Where the data area starts; by default after the `return` or `returnval`
  // that ends the later of the two entry routines (the compiler puts them last).
  std::optional<int32_t> codeEnd;
  std::vector<const Annotator*> annotators;
};

Listing Disassemble(const ktimage::Image& image, const Options& options = {});
std::string Format(const Listing& listing);

// Disassemble and Format in one step.
std::string ListImage(const ktimage::Image& image, const Options& options = {});

// A text in assembler quotes, with escapes for quotes, backslashes and
// bytes outside printable ASCII.
std::string QuoteText(const std::string& text);

}  // namespace ktdis
