#include "api/http_client.hpp"

#include "api/curl_library.hpp"
#include <strings.h>

#include <cctype>

#include <memory>

namespace dayweave {
namespace {

// Far above any search or booking answer; a service that sends more is
// broken or hostile, and its answer would only fill the memory.
constexpr size_t MAX_RESPONSE_BYTES = 16 * 1024 * 1024;

struct BodySink {
    std::string* body;
    bool too_large = false;
};

// Taking less than is offered makes libcurl stop reading at once.
size_t collect_body(char* data, size_t size, size_t count, void* out) {
    BodySink& sink = *static_cast<BodySink*>(out);
    const size_t n = size * count;
    if (n > MAX_RESPONSE_BYTES - sink.body->size()) {
        sink.too_large = true;
        return 0;
    }
    sink.body->append(data, n);
    return n;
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

std::string url_for_messages(const std::string& url) {
    std::string shown = url.substr(0, url.find_first_of("?#"));
    // The user part is a credential too.
    if (std::optional<TextRange> user = user_part_of(shown)) shown.erase(user->start, user->length + 1);
    return shown;
}

std::optional<TextRange> user_part_of(const std::string& url) {
    const size_t scheme = url.find("://");
    const size_t host_start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t at = url.find('@', host_start);
    if (at == std::string::npos || at >= url.find('/', host_start)) return std::nullopt;
    return TextRange{host_start, at - host_start};
}

std::string status_error_text(long status, const std::string& reason, const std::string& url) {
    std::string shown = url_for_messages(url);
    std::string kind = status < 500 ? "Client Error" : "Server Error";
    std::string why = reason.empty() ? standard_reason(status) : reason;
    return std::to_string(status) + " " + kind + ": " + why + " for url: " + shown;
}

namespace {

constexpr long MAX_REDIRECTS = 30;

// "http" or "https" in any letter case, from the start of the URL; "" for
// anything else, a URL without a scheme included.
std::string web_scheme_of(const std::string& url) {
    size_t colon = url.find("://");
    if (colon == std::string::npos) return "";
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "http" || scheme == "https" ? scheme : "";
}

void require_web_scheme(const std::string& url, const char* what) {
    if (web_scheme_of(url).empty())
        throw HttpError(std::string(what) + " hat kein Schema http:// oder https://: " + url_for_messages(url));
}

// Scheme, host and port, as credentials are bound to them; nothing when the
// URL can't be taken apart.
std::optional<std::string> origin_of(const std::string& url) {
    CURLU* u = curl_url();
    std::optional<std::string> origin;
    if (u && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        origin.emplace();
        for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
            char* text = nullptr;
            if (curl_url_get(u, part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK) origin.reset();
            else if (origin) *origin += std::string(text) + "|";
            curl_free(text);
            if (!origin) break;
        }
    }
    curl_url_cleanup(u);
    return origin;
}

// Whatever cannot be compared counts as another origin.
bool same_origin(const std::string& a, const std::string& b) {
    std::optional<std::string> first = origin_of(a);
    return first && first == origin_of(b);
}

bool is_method(const std::string& method, const char* wanted) { return strcasecmp(method.c_str(), wanted) == 0; }

// 301, 302 and 303 go on as a GET, which for anything but a GET or HEAD is
// another request than the one the configuration asked for.
std::string method_change_text(long status, const std::string& method, const std::string& target) {
    std::string text = "Weiterleitung (" + std::to_string(status) + ") würde " + method +
                       " in GET verwandeln und wurde nicht befolgt: " + url_for_messages(target);
    // "See other" says the service has already done what was asked.
    if (status == 303) text += " (der Dienst hat die Anfrage womöglich schon ausgeführt)";
    return text;
}

bool is_header(const std::string& name, const char* wanted) { return strcasecmp(name.c_str(), wanted) == 0; }

bool has_header(const std::vector<std::pair<std::string, std::string>>& headers, const char* wanted) {
    for (const auto& [name, value] : headers)
        if (is_header(name, wanted)) return true;
    return false;
}

void check_header_line(const std::string& name, const std::string& value) {
    auto bad = [](const std::string& s, bool name_part) {
        for (char c : s)
            if (c == '\r' || c == '\n' || c == '\0' || (name_part && c == ':')) return true;
        return false;
    };
    if (name.empty() || bad(name, true))
        throw HttpError("Ungültiger Header-Name; nichts wurde gesendet");
    if (bad(value, false))
        throw HttpError("Header '" + name + "' enthält einen Zeilenumbruch oder ein NUL-Zeichen; nichts wurde gesendet");
}

// One leg of the exchange: the request as it goes to one URL.
struct Hop {
    std::string method;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;  // JSON text
};

void set_method(CURL* c, const Hop& hop, curl_slist*& headers) {
    if (hop.method == "GET" && !hop.body) {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        return;
    }
    if (hop.method == "HEAD" && !hop.body) {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
        return;
    }
    // Safe here: redirects are followed by hand, so the method never sticks.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    if (hop.body) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, hop.body->c_str());
    } else if (hop.method == "POST" || hop.method == "PUT" || hop.method == "PATCH") {
        // An empty body with its length, which strict servers want, and no
        // form content type of libcurl's own.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
        if (!has_header(hop.headers, "Content-Type")) headers = curl_slist_append(headers, "Content-Type:");
    }
}

}  // namespace

CurlTransport::CurlTransport(HttpTimeouts timeouts) : timeouts_(timeouts) {}

HttpResponse CurlTransport::send(const HttpRequest& request) {
    Hop hop{request.method, request.full_url(), request.headers, std::nullopt};
    require_web_scheme(hop.url, "URL");
    for (const auto& [name, value] : hop.headers) check_header_line(name, value);
    if (request.body) {
        hop.body = request.body->dump();
        if (!has_header(hop.headers, "Content-Type")) hop.headers.emplace_back("Content-Type", "application/json");
    }

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw HttpError("HTTP-Client konnte nicht gestartet werden");
    CURL* c = curl.get();
    const auto deadline = std::chrono::steady_clock::now() + timeouts_.total;

    for (long redirects = 0;; ++redirects) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw HttpError("Zeitüberschreitung: keine vollständige Antwort in der Gesamtzeit");

        curl_easy_reset(c);
        char error_buffer[CURL_ERROR_SIZE] = {};
        HttpResponse response;
        response.url = hop.url;
        curl_easy_setopt(c, CURLOPT_URL, hop.url.c_str());
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts_.idle.count()));
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        BodySink sink{&response.body};
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect_body);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, collect_reason);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &response.reason);

        curl_slist* raw_headers = nullptr;
        for (const auto& [name, value] : hop.headers) {
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            raw_headers = curl_slist_append(raw_headers, line.c_str());
        }
        raw_headers = curl_slist_append(raw_headers, "Expect:");  // no 100-continue round trip
        set_method(c, hop, raw_headers);
        std::unique_ptr<curl_slist, SlistDeleter> headers(raw_headers);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

        CURLcode rc = curl_easy_perform(c);
        if (sink.too_large) throw HttpError("Antwort größer als 16 MB");
        if (rc != CURLE_OK) throw HttpError(error_buffer[0] ? error_buffer : curl_easy_strerror(rc));
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);

        const long s = response.status;
        char* location = nullptr;
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
        bool redirect = (s == 301 || s == 302 || s == 303 || s == 307 || s == 308) && location;
        if (!redirect) return response;
        if (redirects >= MAX_REDIRECTS) throw HttpError("Zu viele Weiterleitungen (mehr als 30)");
        std::string next = location;
        require_web_scheme(next, "Weiterleitung");
        if (s != 307 && s != 308) {
            if (!is_method(hop.method, "GET") && !is_method(hop.method, "HEAD"))
                throw HttpError(method_change_text(s, hop.method, next));
            hop.body.reset();
            std::erase_if(hop.headers, [](const auto& h) { return is_header(h.first, "Content-Type"); });
        }
        // Any header of the configuration may be the key (an API key has no
        // fixed name), so none goes to another origin; the type of a body that
        // goes on with 307 or 308 is no secret and still describes it.
        if (!same_origin(hop.url, next))
            std::erase_if(hop.headers, [&hop](const auto& h) { return !(hop.body && is_header(h.first, "Content-Type")); });
        hop.url = next;
    }
}

}  // namespace dayweave
