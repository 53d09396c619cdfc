#pragma once
// One HTTP exchange per call, on libcurl: its own handle and connection each
// time, so calls on several threads share nothing.
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "api/json.hpp"

namespace dayweave {

struct HttpRequest {
    std::string method;
    std::string url;  // without the query
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<Json> body;  // sent as JSON when present
    std::vector<std::pair<std::string, std::string>> params;  // query, URL-encoded on sending

    // The URL with the encoded query, as it goes on the wire.
    std::string full_url() const;
};

struct HttpResponse {
    long status = 0;
    std::string reason;  // from the status line; may be empty
    std::string body;
};

// A failure on the way: no connection, time-out, a URL the client can't use.
// The text never holds header or query values.
class HttpError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual HttpResponse send(const HttpRequest& request) = 0;
};

class CurlTransport final : public HttpTransport {
public:
    // Seconds for connecting, and for waiting on the answer.
    explicit CurlTransport(long connect_timeout = 10, long answer_timeout = 10);
    HttpResponse send(const HttpRequest& request) override;

private:
    long connect_timeout_;
    long answer_timeout_;
};

// Once per process, before any thread starts.
void initialize_http();

// "404 Client Error: Not Found for url: https://host/path" (no query and no
// user part: they may hold credentials).
std::string status_error_text(long status, const std::string& reason, const std::string& url);
std::string standard_reason(long status);
std::string url_encode(const std::string& text);

}  // namespace dayweave
