#pragma once
// The measures of bench_vm. Each compares one program on our processor with
// the same program in Lua 5.4, both timed in this run, and prints
// "<name> ratio <ours / Lua>". A source file in this folder adds a measure
// with a static RegisterMeasure; measures print in the order of `order`.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kten/script/ktasm.h"

namespace benchvm {

struct Measure {
  int order = 0;
  std::string name;
  std::function<double()> ours;       // seconds of CPU time, best of several runs
  std::function<double()> reference;  // same, for the Lua program
};

std::vector<Measure>& Measures();

struct RegisterMeasure {
  explicit RegisterMeasure(Measure m) { Measures().push_back(std::move(m)); }
};

// Path of a file in bench/src/vm.
std::string SourcePath(const std::string& name);

// Best CPU time of `runs` runs of the image's main routine on a fresh stack
// and processor each time; afterwards the global `resultLabel` must hold
// `expected`, else the benchmark fails.
double TimeImage(const ktasm::Output& program, const std::string& resultLabel, int32_t expected, int runs = 5);
// Assembles a ktasm source from bench/src/vm and times it as above.
double TimeKasm(const std::string& file, int32_t expected, int runs = 5);
// Runs `lua5.4 FILE`; the script prints its result and its best CPU time in
// seconds. Fails when the result differs from `expected`.
double TimeLua(const std::string& file, int32_t expected);

}  // namespace benchvm
