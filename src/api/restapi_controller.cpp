#include "api/restapi_controller.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "api/brace_format.hpp"
#include "api/service_message.hpp"
#include "common/fs_path.hpp"
#include "common/utf8.hpp"
#include "platform/os.hpp"
#include "store/app_config.hpp"

namespace dayweave {
namespace {

// Larger than any hand-written configuration; stops a link to /dev/zero or a
// log file from filling the memory.
constexpr std::size_t MAX_CONFIG_BYTES = 16 * 1024 * 1024;

// A "#" would end the path and drop the query after it; every other
// character of the path goes out as inserted.
std::string encode_hash(std::string path) {
    for (size_t at = path.find('#'); at != std::string::npos; at = path.find('#', at + 3)) path.replace(at, 1, "%23");
    return path;
}

Json base_url_of(const Json& config) {
    auto it = config.find("api_base_url");
    return it == config.end() ? Json("") : *it;
}

// Letters only: every method a task service takes, and nothing that could
// end the request line.
bool is_method_token(const std::string& method) {
    return !method.empty() && std::all_of(method.begin(), method.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

// A key the mapping must have once the lookup needs it.
const Json& required_key(const Json& mapping, const char* key) {
    auto it = mapping.find(key);
    if (it == mapping.end()) throw ApiConfigError(std::string("'") + key + "'");
    return *it;
}

// The text a configured path or field name takes in a message.
std::string shown(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

}  // namespace

bool is_error_result(const ApiResult& result) {
    return result && result->is_object() && result->contains("error");
}

Json error_result(const std::string& text) { return Json{{"error", text}}; }

bool counts_as_empty(const ApiResult& value) {
    if (!value) return true;
    const Json& v = *value;
    switch (v.type()) {
        case Json::value_t::null: return true;
        case Json::value_t::boolean: return !v.get<bool>();
        case Json::value_t::number_integer: return v.get<std::int64_t>() == 0;
        case Json::value_t::number_unsigned: return v.get<std::uint64_t>() == 0;
        case Json::value_t::number_float: return v.get<double>() == 0.0;
        case Json::value_t::string: return v.get_ref<const std::string&>().empty();
        case Json::value_t::object:
        case Json::value_t::array: return v.empty();
        default: return false;
    }
}

Json read_config_file(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(fs_path(path), ec))
        throw ConfigFileMissingError("Konfigurationsdatei nicht gefunden: " + path);
    std::string text = os::read_regular_file(path, MAX_CONFIG_BYTES, "Konfigurationsdatei");
    // JSON readers often skip a byte-order mark silently; the file format has none.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        throw ConfigFileInvalidError(
            "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
            "unexpected UTF-8 byte-order mark",
            1, 1);
    if (size_t bad = first_invalid_utf8(text); bad != std::string::npos)
        throw std::runtime_error("Konfigurationsdatei ist kein gültiges UTF-8 (Byte " + std::to_string(bad + 1) +
                                 "): " + path);
    Json config;
    try {
        config = parse_json(text);
    } catch (const JsonReadError& e) {
        throw ConfigFileInvalidError(e.what(), e.line, e.column);
    }
    if (!config.is_object())
        throw std::runtime_error("Konfiguration muss ein JSON-Objekt sein, nicht " + std::string(config.type_name()) +
                                 ": " + path);
    return config;
}

ApiController::ApiController(const std::string& config_path, std::shared_ptr<HttpTransport> transport)
    : config(read_config_file(config_path.empty() ? app_config::CONFIG_PATH() : config_path)),
      base_url(base_url_of(config)),
      transport_(transport ? std::move(transport) : std::make_shared<CurlTransport>()) {}

ApiController::ApiController(const ApiController& other, std::shared_ptr<HttpTransport> transport)
    : config(other.config), base_url(other.base_url), transport_(std::move(transport)) {}

Json ApiController::format_recursive(const Json& value, const Json& args) const {
    switch (value.type()) {
        case Json::value_t::string: {
            try {
                std::optional<std::string> filled = fill_template(value.get_ref<const std::string&>(), args);
                return filled ? Json(*filled) : value;
            } catch (const TemplateError& e) {
                throw ApiConfigError(e.what());
            }
        }
        case Json::value_t::object: {
            Json out = Json::object();
            for (const auto& [key, member] : value.items()) append_member(out, key, format_recursive(member, args));
            return out;
        }
        case Json::value_t::array: {
            Json out = Json::array();
            for (const Json& item : value) out.push_back(format_recursive(item, args));
            return out;
        }
        default: return value;
    }
}

const Json& ApiController::endpoint(const std::string& name) const {
    auto endpoints = config.find("endpoints");
    if (endpoints == config.end()) throw ApiConfigError("'endpoints'");
    if (!endpoints->is_object()) throw ApiConfigError("'endpoints' muss ein JSON-Objekt sein");
    auto ep = endpoints->find(name);
    if (ep == endpoints->end() || ep->is_null() || (ep->is_object() && ep->empty()))
        throw ApiConfigError("Endpunkt '" + name + "' nicht in der Konfiguration gefunden.");
    if (!ep->is_object()) throw ApiConfigError("Endpunkt '" + name + "' muss ein JSON-Objekt sein");
    return *ep;
}

HttpRequest ApiController::prepare(const std::string& endpoint_name, const Json& args) const {
    const Json& ep = endpoint(endpoint_name);
    HttpRequest request;

    std::string path;
    if (auto p = ep.find("path"); p != ep.end()) {
        Json templated = format_recursive(*p, args);
        if (!templated.is_string()) throw ApiConfigError("'path' muss ein Text sein");
        path = encode_hash(templated.get<std::string>());
    }
    if (!base_url.is_string()) throw ApiConfigError("'api_base_url' muss ein Text sein");
    request.url = base_url.get<std::string>() + path;

    if (auto h = config.find("api_headers"); h != config.end() && !h->is_null()) {
        if (!h->is_object()) throw ApiConfigError("'api_headers' muss ein JSON-Objekt sein");
        const Json headers = format_recursive(*h, args);
        for (const auto& [name, value] : headers.items()) request.headers.emplace_back(name, plain_text(value));
    }
    if (auto b = ep.find("body"); b != ep.end() && !b->is_null()) request.body = format_recursive(*b, args);
    if (auto q = ep.find("params"); q != ep.end() && !q->is_null()) {
        if (!q->is_object()) throw ApiConfigError("'params' muss ein JSON-Objekt sein");
        const Json params = format_recursive(*q, args);
        for (const auto& [name, value] : params.items()) request.params.emplace_back(name, plain_text(value));
    }
    auto m = ep.find("method");
    if (m == ep.end()) throw ApiConfigError("'method'");
    if (!m->is_string()) throw ApiConfigError("'method' muss ein Text sein");
    request.method = m->get<std::string>();
    // The name goes onto the request line as it is: a blank, CR or LF in it
    // would start a second request.
    if (!is_method_token(request.method))
        throw ApiConfigError("'method' muss ein HTTP-Methodenname aus Buchstaben sein, etwa GET, POST oder DELETE");
    return request;
}

ApiResult ApiController::_execute(const std::string& endpoint_name, const Json& args) const {
    HttpRequest request = prepare(endpoint_name, args);
    HttpResponse response;
    try {
        response = transport_->send(request);
    } catch (const HttpError& e) {
        return error_result(e.what());
    }
    if (response.status >= 400 && response.status <= 599) {
        std::string text =
            status_error_text(response.status, response.reason, response.url.empty() ? request.url : response.url);
        // The service's own reason, below the line that names the status.
        if (std::string said = service_message(response.body, credentials_of(request)); !said.empty())
            text += "\n\n" + said;
        return error_result(text);
    }
    if (response.status == 204) return std::nullopt;
    try {
        // One stray byte or broken escape in one hit must not fail the whole answer.
        Json value = parse_answer_json(response.body);
        if (value.is_null()) return std::nullopt;
        return value;
    } catch (const JsonReadError& e) {
        return error_result(e.what());
    }
}

ApiResult ApiController::_get_nested_value(const ApiResult& value, const Json& path) {
    if (!path.is_string()) return std::nullopt;
    const std::string& text = path.get_ref<const std::string&>();
    ApiResult current = value;
    size_t start = 0;
    for (;;) {
        size_t dot = text.find('.', start);
        std::string key = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (counts_as_empty(current)) {
            current.reset();
        } else if (!current->is_object()) {
            return std::nullopt;
        } else {
            auto it = current->find(key);
            current = it == current->end() ? ApiResult{} : ApiResult{*it};
        }
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return current;
}

Json ApiController::mapping_of(const std::string& endpoint_name) const {
    const Json& ep = endpoint(endpoint_name);
    auto m = ep.find("response_mapping");
    if (m == ep.end() || counts_as_empty(*m)) return Json::object();
    if (!m->is_object()) throw ApiConfigError("'response_mapping' muss ein JSON-Objekt sein");
    return *m;
}

namespace {

// "2026-12-18T10:05:00": the stored form with the "T" of ISO 8601.
std::string iso_local(LocalTime t) {
    std::string text = format_timestamp(t);
    text[10] = 'T';
    return text;
}

// "+01:00", or "+0100" without the colon; seconds of historic zones are dropped.
std::string offset_text(std::chrono::seconds offset, bool colon) {
    const long long minutes = std::llabs(offset.count()) / 60;
    char buf[16];
    std::snprintf(buf, sizeof buf, colon ? "%c%02lld:%02lld" : "%c%02lld%02lld", offset.count() < 0 ? '-' : '+',
                  minutes / 60, minutes % 60);
    return buf;
}

}  // namespace

Json booking_time_arguments(LocalTime start, LocalTime end) {
    const std::chrono::seconds offset = utc_offset_at(start);
    const std::string start_time = iso_local(start);
    return {
        {"spent_on", start_time.substr(0, 10)},
        {"start_time", start_time},
        {"end_time", iso_local(end)},
        {"start_iso", start_time + offset_text(offset, true)},
        {"start_iso_millis", start_time + ".000" + offset_text(offset, false)},
        {"duration_minutes", std::llround(seconds_between(start, end) / 60)},
    };
}

namespace {

// The three of log_time, then the further named arguments merged in (one
// with the same name as one of the three replaces it).
Json booking_arguments(const Json& issue_id, double time_decimal, const std::string& comment, const Json& extra_args) {
    Json args = {{"issue_id", issue_id}, {"time_decimal", time_decimal}, {"comment", comment}};
    if (extra_args.is_object())
        for (const auto& [name, value] : extra_args.items()) args[name] = value;
    return args;
}

}  // namespace

ApiResult ApiController::log_time(const Json& issue_id, double time_decimal, const std::string& comment,
                                  const Json& extra_args) const {
    ApiResult raw = _execute("log_time", booking_arguments(issue_id, time_decimal, comment, extra_args));
    if (counts_as_empty(raw) || is_error_result(raw)) return raw;
    Json mapping = mapping_of("log_time");
    if (mapping.empty()) return raw;
    const Json& results_path = required_key(mapping, "results_path");
    ApiResult entry = _get_nested_value(raw, results_path);
    if (counts_as_empty(entry))
        return error_result("Ergebnisobjekt unter Pfad '" + shown(results_path) + "' nicht gefunden.");
    const Json& id_field = required_key(mapping, "id_field");
    ApiResult id = _get_nested_value(entry, id_field);
    if (!id || id->is_null())
        return error_result("ID-Feld '" + shown(id_field) + "' im Ergebnisobjekt nicht gefunden.");
    return Json{{"id", *id}};
}

ApiResult ApiController::search_issue(const std::string& query) const {
    ApiResult raw = _execute("search_issue", Json{{"query", query}});
    if (counts_as_empty(raw) || is_error_result(raw)) return raw;
    Json mapping = mapping_of("search_issue");
    if (mapping.empty()) return raw;
    const Json& results_path = required_key(mapping, "results_path");
    ApiResult hits = _get_nested_value(raw, results_path);
    if (!hits || !hits->is_array())
        return error_result("Ergebnisliste unter Pfad '" + shown(results_path) + "' nicht gefunden.");
    Json tasks = Json::array();
    for (const Json& item : *hits) {
        ApiResult display = _get_nested_value(item, required_key(mapping, "display_field"));
        ApiResult id = _get_nested_value(item, required_key(mapping, "id_field"));
        if (!display || display->is_null() || !id || id->is_null()) continue;
        tasks.push_back(Json{{"id", *id}, {"display", *display}});
    }
    return tasks;
}

ApiResult ApiController::delete_time_entry(const std::string& time_entry_id) const {
    return _execute("delete_time_entry", Json{{"time_entry_id", time_entry_id}});
}

ApiResult ApiController::update_time_entry(const std::string& time_entry_id, const Json& issue_id,
                                           double time_decimal, const std::string& comment,
                                           const Json& extra_args) const {
    Json args = booking_arguments(issue_id, time_decimal, comment, extra_args);
    args["time_entry_id"] = time_entry_id;
    return _execute("update_time_entry", args);
}

bool ApiController::has_endpoint(const std::string& name) const {
    auto endpoints = config.find("endpoints");
    if (endpoints == config.end() || !endpoints->is_object()) return false;
    auto ep = endpoints->find(name);
    return ep != endpoints->end() && !ep->is_null() && !(ep->is_object() && ep->empty());
}

}  // namespace dayweave
