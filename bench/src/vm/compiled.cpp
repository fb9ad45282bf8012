// Compiled programs against the hand-written assembler of the same programs:
// "compiled-<name> ratio <compiled / hand-written>".
#include <algorithm>
#include <ctime>
#include <stdexcept>

#include "kten/compiler/ktcompiler.h"
#include "kten/script/ktprocessor.h"
#include "measures.h"

namespace benchvm {
namespace {

double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Best CPU time of the compiled program's main routine, as TimeImage does for
// assembled ones; the main routine's one creation (the system object) gets a
// dummy handle, and the program sends no message.
double TimeCompiled(const std::string& file, int32_t expected, int runs = 5) {
  ktc::CompiledImage compiled = ktc::Compile(SourcePath(file), ktc::FileLoader());
  int32_t resultCell = -1;
  for (const ktc::MapEntry& e : compiled.map)
    if (e.kind == "global" && e.name == "result") resultCell = e.offset;
  if (resultCell < 0) throw std::runtime_error(file + " has no global 'result'");
  double best = 1e30;
  for (int run = 0; run < runs; ++run) {
    TKtStack stack;
    TKtProcessor p(stack);
    p.OnCreateObject = [](TKtProcessor&, int32_t, int32_t& handle) { handle = 1; };
    p.OnMethod = [](TKtProcessor&, int32_t, int32_t) { throw std::runtime_error("unexpected method"); };
    p.OnStop = [](TKtProcessor&) {};
    p.LoadFromBytes(compiled.body);
    double start = CpuSeconds();
    p.Run(compiled.mainEntry);
    best = std::min(best, CpuSeconds() - start);
    int32_t result = p.ReadGlobal(resultCell);
    if (result != expected)
      throw std::runtime_error("wrong result " + std::to_string(result) + ", expected " + std::to_string(expected));
  }
  return best;
}

const RegisterMeasure kCompiledFib({11, "compiled-fib", [] { return TimeCompiled("fib.kts", 832040); },
                                    [] { return TimeKasm("fib.kasm", 832040); }});
const RegisterMeasure kCompiledLoop({21, "compiled-loop", [] { return TimeCompiled("loop.kts", 10000000); },
                                     [] { return TimeKasm("loop.kasm", 10000000); }});

}  // namespace
}  // namespace benchvm
