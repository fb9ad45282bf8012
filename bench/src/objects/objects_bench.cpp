// Message sends and string arguments with few and with many live objects.
// Handles resolve through the slot table and fresh objects leave the live list
// from its newest end, so both costs stay flat as the number of live objects
// grows; each ratio compares 10000 live objects with 10.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "kten/core/ktclasses.h"
#include "kten/core/ktobjmgr.h"
#include "kten/core/ktobjs.h"
#include "kten/script/ktprocessor.h"
#include "kten/script/ktstack.h"

namespace {

struct Engine {
  explicit Engine(int live) {
    manager.BindProcessorEvents();
    for (int i = 0; i < live; ++i) handles.push_back(manager.CreateObject(kKtClassString));
  }
  TKtStack stack;
  TKtProcessor processor{stack};
  TKtObjectManager manager{TKtManagerRecord{&processor, &stack, nullptr}};
  std::vector<int32_t> handles;
};

// compare (message 3) between the oldest and the newest string.
void Send(benchmark::State& state) {
  Engine e(static_cast<int>(state.range(0)));
  int32_t a = e.handles.front(), b = e.handles.back();
  for (auto _ : state) {
    e.stack.Push(b);
    e.manager.sendmsg(a, 3);
    benchmark::DoNotOptimize(e.stack.Pop());
  }
}

// A fresh string argument made and consumed, as every literal argument is.
void StringArgument(benchmark::State& state) {
  Engine e(static_cast<int>(state.range(0)));
  auto* owner = e.manager.FindAs<TKtScriptObject>(e.handles.front());
  for (auto _ : state) {
    owner->pushString("argument");
    benchmark::DoNotOptimize(owner->popString());
  }
}

BENCHMARK(Send)->Arg(10)->Arg(10000);
BENCHMARK(StringArgument)->Arg(10)->Arg(10000);

// Keeps the times and prints nothing: the script's output is the ratios.
class Collector : public benchmark::BenchmarkReporter {
public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  auto ratio = [&](const std::string& name) {
    double few = collector.times[name + "/10"], many = collector.times[name + "/10000"];
    return few > 0 ? many / few : 0.0;
  };
  std::printf("sendmsg_10000_vs_10_live ratio %.3f\n", ratio("Send"));
  std::printf("string_argument_10000_vs_10_live ratio %.3f\n", ratio("StringArgument"));
  benchmark::Shutdown();
  return 0;
}
