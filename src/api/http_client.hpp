#pragma once
// One HTTP exchange per call, on libcurl: its own handle and connection each
// time, so calls on several threads share nothing.
#include <chrono>
#include <cstddef>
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
    std::string url;  // where the answer came from, after any redirects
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

struct HttpTimeouts {
    std::chrono::milliseconds connect{10000};
    // Nothing at all arriving for this long ends the exchange (whole seconds).
    std::chrono::seconds idle{10};
    // The whole exchange, connecting and redirects included: a booking or a
    // deletion holds the window while it waits, and a service that is silent
    // or sends a trickle must not hold it longer than this.
    std::chrono::milliseconds total{10000};
};

// Follows redirects itself: 307 and 308 keep method and body; after 301, 302
// and 303 a GET or HEAD goes on without body, and any other method is refused
// as an HttpError, as following would silently send another request (a GET).
// The request's headers go only to its own origin (scheme, host and port);
// after a redirect elsewhere none is sent but the type of a body that goes on. Only http and https, before and
// after a redirect. Header lines with CR, LF or NUL are refused unsent. An
// answer larger than 16 MiB (after decoding) is read no further and refused
// with "Antwort größer als 16 MB".
class CurlTransport final : public HttpTransport {
public:
    explicit CurlTransport(HttpTimeouts timeouts = {});
    HttpResponse send(const HttpRequest& request) override;

private:
    HttpTimeouts timeouts_;
};

// The URL as messages show it: no query and no user part (they may hold
// credentials).
std::string url_for_messages(const std::string& url);

// Where the user part of a URL lies ("user:password" of
// "https://user:password@host/…"), without its "@"; nothing without one.
struct TextRange {
    std::size_t start, length;
};
std::optional<TextRange> user_part_of(const std::string& url);

// "404 Client Error: Not Found for url: https://host/path" (no query and no
// user part: they may hold credentials).
std::string status_error_text(long status, const std::string& reason, const std::string& url);
std::string standard_reason(long status);
std::string url_encode(const std::string& text);

}  // namespace dayweave
