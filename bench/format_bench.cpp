// Zero padding with grouping at a narrow and at the widest width the
// templates allow: the time per field should grow with the width, not with
// its square.
#include <benchmark/benchmark.h>

#include <string>

#include "api/brace_format.hpp"

namespace dayweave {
namespace {

void BM_ZeroPaddedGroupedField(benchmark::State& state) {
    const std::string spec = "0" + std::to_string(state.range(0)) + ",.2f";
    const Json value = 1234.5;
    for (auto _ : state) benchmark::DoNotOptimize(format_value(value, spec));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ZeroPaddedGroupedField)->Arg(100)->Arg(10000)->Complexity()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace dayweave
