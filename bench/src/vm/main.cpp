// bench_vm: the processor against Lua 5.4 on the same programs.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "kten/script/ktprocessor.h"
#include "measures.h"

namespace benchvm {

// A function-local static, so the list exists on first use whichever translation unit's
// RegisterMeasure constructor runs first during static initialization.
std::vector<Measure>& Measures() {
  static std::vector<Measure> measures;
  return measures;
}

// KT_SOURCE_DIR is fixed at compile time, so the benchmark finds its programs however it is
// started, as long as the source tree stays where it was built.
std::string SourcePath(const std::string& name) { return std::string(KT_SOURCE_DIR) + "/bench/src/vm/" + name; }

namespace {

// Counts CPU time of the whole process rather than wall time, so time the process spends waiting
// is not included.
double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

}  // namespace

// Each run gets a fresh stack and processor. Creating an object or calling a method throws,
// because these programs must not do either. Only Run is timed: loading the image and checking the
// result are outside the measured span.
double TimeImage(const ktasm::Output& program, const std::string& resultLabel, int32_t expected, int runs) {
  double best = 1e30;
  for (int run = 0; run < runs; ++run) {
    TKtStack stack;
    TKtProcessor p(stack);
    p.OnCreateObject = [](TKtProcessor&, int32_t, int32_t&) { throw std::runtime_error("unexpected createobj"); };
    p.OnMethod = [](TKtProcessor&, int32_t, int32_t) { throw std::runtime_error("unexpected method"); };
    p.OnStop = [](TKtProcessor&) {};
    p.LoadFromBytes(program.image.body);
    double start = CpuSeconds();
    p.Run(program.image.header.mainEntry);
    best = std::min(best, CpuSeconds() - start);
    // at() throws std::out_of_range when the label is absent; main catches it as a std::exception
    // and counts a failure.
    int32_t result = p.ReadGlobal(program.symbols.at(resultLabel));
    if (result != expected)
      throw std::runtime_error("wrong result " + std::to_string(result) + ", expected " + std::to_string(expected));
  }
  return best;
}

double TimeKasm(const std::string& file, int32_t expected, int runs) {
  return TimeImage(ktasm::AssembleFile(SourcePath(file)), "result", expected, runs);
}

// The script times itself and prints its result and its seconds, so starting the interpreter is
// not counted, just as loading is not counted in TimeImage.
double TimeLua(const std::string& file, int32_t expected) {
  std::string command = "lua5.4 '" + SourcePath(file) + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot start lua5.4");
  long long result = 0;
  double seconds = 0;
  int got = std::fscanf(pipe, "%lld %lf", &result, &seconds);
  // The pipe is closed before any check, so it is closed on every path.
  int status = pclose(pipe);
  if (got != 2 || status != 0) throw std::runtime_error("lua5.4 " + file + " failed");
  if (result != expected)
    throw std::runtime_error("lua5.4 " + file + " gave " + std::to_string(result) + ", expected " + std::to_string(expected));
  return seconds;
}

namespace {

// Orders 10 and 20 sit next to 11 and 21 in compiled.cpp, so the output runs fib, compiled-fib,
// loop, compiled-loop.
const RegisterMeasure kFib({10, "fib", [] { return TimeKasm("fib.kasm", 832040); },
                            [] { return TimeLua("fib.lua", 832040); }});
const RegisterMeasure kLoop({20, "loop", [] { return TimeKasm("loop.kasm", 10000000); },
                             [] { return TimeLua("loop.lua", 10000000); }});

}  // namespace
}  // namespace benchvm

int main(int argc, char** argv) {
  bool verbose = argc > 1 && std::string(argv[1]) == "-v";
  auto& measures = benchvm::Measures();
  // Registration order across files is unspecified; sorting on order fixes the output, and a
  // stable sort keeps equal orders in registration order.
  std::stable_sort(measures.begin(), measures.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
  int failures = 0;
  for (const auto& m : measures) {
    // A failing measure prints its error and the loop goes on with the next one; any failure makes
    // the exit status 1.
    try {
      double ours = m.ours();
      double lua = m.reference();
      if (verbose) std::fprintf(stderr, "%s: ours %.4f s, Lua %.4f s\n", m.name.c_str(), ours, lua);
      std::printf("%s ratio %.3f\n", m.name.c_str(), ours / lua);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", m.name.c_str(), e.what());
      ++failures;
    }
    // Flushing after each line means finished results are already out before the next measure,
    // which may be long, begins.
    std::fflush(stdout);
  }
  return failures ? 1 : 0;
}
