// Compiled programs against the hand-written assembler of the same programs:
// "compiled-<name> ratio <compiled / hand-written>".
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "kten/compiler/ktcompiler.h"
#include "measures.h"

namespace benchvm {
namespace {

double TimeCompiled(const std::string& file, int32_t expected) {
  ktc::CompiledImage compiled = ktc::Compile(SourcePath(file), ktc::FileLoader());
  ktasm::Output program;
  program.image.header.mainEntry = compiled.mainEntry;
  program.image.header.stopEntry = compiled.stopEntry;
  program.image.header.bodySize = uint32_t(compiled.body.size());
  program.image.body = compiled.body;
  for (const ktc::MapEntry& e : compiled.map) program.symbols[e.name] = e.offset;
  return TimeImage(program, "result", expected);
}

const RegisterMeasure kCompiledFib({11, "compiled-fib", [] { return TimeCompiled("fib.kts", 832040); },
                                    [] { return TimeKasm("fib.kasm", 832040); }});
const RegisterMeasure kCompiledLoop({21, "compiled-loop", [] { return TimeCompiled("loop.kts", 10000000); },
                                     [] { return TimeKasm("loop.kasm", 10000000); }});

}  // namespace
}  // namespace benchvm
