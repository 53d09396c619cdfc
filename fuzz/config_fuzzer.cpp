// Fuzzes the configuration loader and the request templating behind it: the
// input is the whole file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "api/restapi_controller.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/dayweave-config-fuzz-" + std::to_string(::getpid()) + ".json";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    try {
        dayweave::ApiController api(path);
        for (const char* endpoint : {"log_time", "search_issue", "delete_time_entry"}) {
            try {
                api.prepare(endpoint, dayweave::Json{{"issue_id", 1}, {"time_decimal", 0.25}, {"comment", "c"},
                                                      {"query", "q"}, {"time_entry_id", "7"}});
            } catch (const dayweave::ApiConfigError&) {
            }
        }
        dayweave::ApiController::_get_nested_value(api.config, "a.b.c");
    } catch (const std::exception&) {
    }
    return 0;
}
