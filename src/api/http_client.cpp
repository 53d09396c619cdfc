#include "api/http_client.hpp"

#include "api/curl_library.hpp"
#include <strings.h>

#include <cctype>

#include <memory>
#include <mutex>

namespace dayweave {
namespace {

size_t collect_body(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Keeps the reason phrase of the last status line (after redirects, the final one).
size_t collect_reason(char* data, size_t size, size_t count, void* out) {
    std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        size_t first = line.find(' ');
        size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        std::string reason = second == std::string::npos ? "" : line.substr(second + 1);
        while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) reason.pop_back();
        *static_cast<std::string*>(out) = reason;
    }
    return size * count;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

void initialize_http() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string url_encode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string HttpRequest::full_url() const {
    if (params.empty()) return url;
    std::string query;
    for (const auto& [name, value] : params) {
        if (!query.empty()) query += '&';
        query += url_encode(name) + "=" + url_encode(value);
    }
    return url + (url.find('?') == std::string::npos ? "?" : "&") + query;
}

std::string standard_reason(long status) {
    switch (status) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 422: return "Unprocessable Entity";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "";
    }
}

std::string status_error_text(long status, const std::string& reason, const std::string& url) {
    std::string shown = url.substr(0, url.find('?'));
    // "https://user:password@host/…": the user part is a credential too.
    size_t scheme = shown.find("://");
    size_t host_start = scheme == std::string::npos ? 0 : scheme + 3;
    size_t at = shown.find('@', host_start);
    if (at != std::string::npos && at < shown.find('/', host_start)) shown.erase(host_start, at + 1 - host_start);
    std::string kind = status < 500 ? "Client Error" : "Server Error";
    std::string why = reason.empty() ? standard_reason(status) : reason;
    return std::to_string(status) + " " + kind + ": " + why + " for url: " + shown;
}

CurlTransport::CurlTransport(long connect_timeout, long answer_timeout)
    : connect_timeout_(connect_timeout), answer_timeout_(answer_timeout) {
    initialize_http();
}

HttpResponse CurlTransport::send(const HttpRequest& request) {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw HttpError("HTTP-Client konnte nicht gestartet werden");
    CURL* c = curl.get();
    char error_buffer[CURL_ERROR_SIZE] = {};
    HttpResponse response;
    const std::string url = request.full_url();

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, connect_timeout_);
    // Waiting on the answer: give up when nothing at all arrives for that long.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, answer_timeout_);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 30L);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, collect_reason);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &response.reason);

    std::string body_text;
    bool has_content_type = false;
    curl_slist* raw_headers = nullptr;
    for (const auto& [name, value] : request.headers) {
        if (strcasecmp(name.c_str(), "Content-Type") == 0) has_content_type = true;
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        raw_headers = curl_slist_append(raw_headers, line.c_str());
    }
    if (request.body) {
        body_text = request.body->dump();
        if (!has_content_type) raw_headers = curl_slist_append(raw_headers, "Content-Type: application/json");
    }
    raw_headers = curl_slist_append(raw_headers, "Expect:");  // no 100-continue round trip
    std::unique_ptr<curl_slist, SlistDeleter> headers(raw_headers);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    if (request.method == "GET" && !request.body) {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.body) {
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_text.size()));
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, body_text.c_str());
        } else if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
        }
    }

    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        std::string detail = error_buffer[0] ? error_buffer : curl_easy_strerror(rc);
        throw HttpError(detail);
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

}  // namespace dayweave
