// Templating a typical booking: the configuration template's log_time
// endpoint with headers, path and body filled, nothing sent.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "api/restapi_controller.hpp"

namespace dayweave {
namespace {

void BM_TemplateLogTimeRequest(benchmark::State& state) {
    const std::string example = (std::filesystem::path(DAYWEAVE_APP_PATH).parent_path() / "api_config.json.example").string();
    ApiController api(example);
    const Json args = {{"issue_id", 4711}, {"time_decimal", 0.25}, {"comment", "Review der Änderungen"},
                       {"custom_field_activity", "development"}};
    for (auto _ : state) benchmark::DoNotOptimize(api.prepare("log_time", args));
}
BENCHMARK(BM_TemplateLogTimeRequest)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace dayweave
