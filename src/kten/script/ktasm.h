#pragma once
// The script assembler: turns assembly source into a KTBC image.
//
// Source, one statement per line; `;` starts a comment that runs to the end of
// the line:
//
//   name:                 a label; may stand alone or before a statement
//   12345:                an offset mark (digits): the next item must land at
//                         that body offset, else an error (disassembler
//                         listings carry them)
//   mnemonic [operand]    an instruction, case-insensitive
//   loadcon 42            a number (decimal or 0x hex, negative allowed,
//                         -2147483648..4294967295), a label, label+N, label-N,
//                         or a "string": the text is placed in the data area
//                         (identical texts once) and its offset is loaded
//   loadc -1              a byte, -128..255
//   .main OPERAND         the main entry point (label or number; default 0)
//   .stop OPERAND         the entry point run on `stop` (default 0)
//   .magic "KTBC"|N       header word 1 (default "KTBC")
//   .reserved N           header word 2 (default 0)
//   .bodysize N           header word 5 (default: the true body length)
//   .code / .data         switches section; all code comes first, then the
//                         data section, then the texts of loadcon "..."
//   .cells [N]            N zeroed 4-byte cells (default 1), e.g. globals
//   .string "text"        the text and its NUL
//   .byte N, N, ...       raw bytes, -128..255
//   .word X, X, ...       32-bit little-endian words (numbers or labels)
//
// Texts take the escapes \r \n \t \" \\ and \xNN; other bytes stand for
// themselves (Windows-1252).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "kten/script/ktimage.h"
#include "mw/mwexcept.h"

// An assembly error; the message is "file:line: problem".
class EKtAsm : public EMwException {
public:
  EKtAsm(const std::string& file, int line, const std::string& problem)
      : EMwException(file + ":" + std::to_string(line) + ": " + problem), file_(file), line_(line) {}
  const std::string& File() const { return file_; }
  int Line() const { return line_; }

private:
  std::string file_;
  int line_;
};

namespace ktasm {

struct Output {
  ktimage::Image image;
  // Every label with its body offset.
  std::map<std::string, int32_t> symbols;
  // Body offset where the data section starts (the end of the code).
  int32_t dataStart = 0;
};

// Assembles `source`; `fileName` only names the source in error messages.
Output Assemble(std::string_view source, const std::string& fileName);
Output AssembleFile(const std::string& path);

}  // namespace ktasm
