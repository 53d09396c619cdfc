#pragma once
// The task-service client: everything it sends comes from api_config.json.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "api/json.hpp"

#include "api/http_client.hpp"
#include "common/local_time.hpp"

namespace dayweave {

// Nothing (status 204 or a JSON null), a JSON value, or an error result: an
// object whose member "error" holds a text.
using ApiResult = std::optional<Json>;

class ConfigFileMissingError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Not JSON: the reader's text, and the line and column where it stopped
// (0 when the fault has no place, such as nesting too deep).
class ConfigFileInvalidError : public std::runtime_error {
public:
    explicit ConfigFileInvalidError(const std::string& text, std::size_t line = 0, std::size_t column = 0)
        : std::runtime_error(text), line(line), column(column) {}
    std::size_t line, column;
};
// A fault of the configuration that makes one call fail: a missing member, a
// malformed template, a mapping without a needed key.
class ApiConfigError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

bool is_error_result(const ApiResult& result);
Json error_result(const std::string& text);
// Nothing, null, false, 0, "", {} and [] count as empty.
bool counts_as_empty(const ApiResult& value);

class ApiController {
public:
    // Reads the file anew; the transport defaults to libcurl.
    explicit ApiController(const std::string& config_path = {}, std::shared_ptr<HttpTransport> transport = {});
    // What `other` read, sent through `transport` (which may pass the calls
    // on to other.transport(), to watch them).
    ApiController(const ApiController& other, std::shared_ptr<HttpTransport> transport);
    const std::shared_ptr<HttpTransport>& transport() const { return transport_; }

    const Json config;
    const Json base_url;  // the text of "api_base_url", or "" when absent

    ApiResult log_time(const Json& issue_id, double time_decimal, const std::string& comment,
                       const Json& extra_args = Json::object()) const;
    ApiResult search_issue(const std::string& query) const;
    ApiResult delete_time_entry(const std::string& time_entry_id) const;
    // Changes a booked time entry in place: `time_entry_id` beside every
    // argument log_time takes. The answer comes back as _execute gives it.
    ApiResult update_time_entry(const std::string& time_entry_id, const Json& issue_id, double time_decimal,
                                const std::string& comment, const Json& extra_args = Json::object()) const;
    // Whether the configuration names the endpoint (present, not null, not {}):
    // for the optional ones, which the caller does without when absent.
    bool has_endpoint(const std::string& name) const;

    // Fills the endpoint's templates and sends one call.
    ApiResult _execute(const std::string& endpoint_name, const Json& args) const;
    // Steps up to sending: the request as it would go out. Throws on faults
    // of the configuration, with nothing sent.
    HttpRequest prepare(const std::string& endpoint_name, const Json& args) const;
    Json format_recursive(const Json& value, const Json& args) const;

    static ApiResult _get_nested_value(const ApiResult& value, const Json& path);

private:
    const Json& endpoint(const std::string& name) const;
    Json mapping_of(const std::string& endpoint_name) const;
    std::shared_ptr<HttpTransport> transport_;
};

// The named arguments that tell the service when a booked span of local
// wall-clock time lies, for `log_time` beside its own three:
//   spent_on          the start's date, "2026-12-18"
//   start_time        "2026-12-18T10:05:00", local
//   end_time          likewise; a span up to midnight ends "…T00:00:00" of the next day
//   start_iso         the start with the local UTC offset it has on its date, "2026-12-18T10:05:00+01:00"
//   start_iso_millis  the same with milliseconds and the offset without colon,
//                     "2026-12-18T10:05:00.000+0100", for services that take only that form
//   duration_minutes  the span's length in whole minutes, an integer
Json booking_time_arguments(LocalTime start, LocalTime end);

// Reads and parses a configuration file the way the client does.
Json read_config_file(const std::string& path);

}  // namespace dayweave
