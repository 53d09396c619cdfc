#include "assign/task_client.hpp"

#include "api/brace_format.hpp"

namespace dayweave {

ClientFactory client_from_config(std::string config_path) {
    return [path = std::move(config_path)] { return std::make_unique<ApiController>(path); };
}

std::string error_text(const Json& error_result) { return plain_text(error_result.at("error")); }

}  // namespace dayweave
