#pragma once
// How booking and deleting reach the task service, and the message box that
// their failures become.
#include <functional>
#include <memory>
#include <string>

#include "api/restapi_controller.hpp"

namespace dayweave {

// A modal message box for the caller to show as it is.
struct ErrorBox {
    std::string title;
    std::string text;
    bool operator==(const ErrorBox&) const = default;
};

// Builds a new client for one operation; may throw what building one throws
// (ConfigFileMissingError, ConfigFileInvalidError, …).
using ClientFactory = std::function<std::unique_ptr<ApiController>()>;

// A factory that reads the configuration file at `config_path` anew on every
// call; the empty path stands for the data folder's file at the time of the call.
ClientFactory client_from_config(std::string config_path = {});

// The text of an error result's "error" member (texts as they are, any other
// value as JSON).
std::string error_text(const Json& error_result);

}  // namespace dayweave
