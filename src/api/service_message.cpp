#include "api/service_message.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "api/json.hpp"
#include "common/utf8.hpp"

namespace dayweave {
namespace {

// Deep enough for every shape services use; a body nested deeper says
// nothing we would show.
constexpr int MAX_DEPTH = 8;
// More lines than anyone reads in a message box.
constexpr std::size_t MAX_LINES = 20;
// A shorter value would mask ordinary words.
constexpr std::size_t MIN_SECRET_BYTES = 4;

bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029; }

// The text on one line: control characters gone (a line break or tab
// becomes a blank, so words stay apart), runs of blanks one, no blank at
// either end.
std::string one_line(std::string_view text) {
    std::u32string out;
    for (char32_t cp : utf8_to_u32(text)) {
        const bool blank = cp == U' ' || cp == U'\t' || cp == U'\n' || cp == U'\r' || cp == U'\v' || cp == U'\f' ||
                           cp == 0x2028 || cp == 0x2029;
        if (blank) {
            if (!out.empty() && out.back() != U' ') out.push_back(U' ');
        } else if (!is_control(cp)) {
            out.push_back(cp);
        }
    }
    while (!out.empty() && out.back() == U' ') out.pop_back();
    return u32_to_utf8(out);
}

std::string masked(std::string text, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        if (secret.size() < MIN_SECRET_BYTES) continue;
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    }
    return text;
}

// At most `limit` characters; a cut is marked.
std::string bounded(const std::string& text, std::size_t limit, bool mark) {
    if (code_point_count(text) <= limit) return text;
    std::string cut(first_code_points(text, mark ? limit - 1 : limit));
    return mark ? cut + "…" : cut;
}

// The texts a value holds, one per line: a text itself, each element of a
// list, an object's "message", or else each member as "name: text".
void collect(const Json& value, const std::string& prefix, int depth, std::vector<std::string>& lines) {
    if (depth > MAX_DEPTH || lines.size() >= MAX_LINES) return;
    switch (value.type()) {
        case Json::value_t::string: lines.push_back(prefix + value.get<std::string>()); break;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
        case Json::value_t::boolean: lines.push_back(prefix + value.dump()); break;
        case Json::value_t::array:
            for (const Json& item : value) collect(item, prefix, depth + 1, lines);
            break;
        case Json::value_t::object:
            if (auto message = value.find("message"); message != value.end() && !message->is_null()) {
                collect(*message, prefix, depth + 1, lines);
                break;
            }
            for (const auto& [name, member] : value.items()) collect(member, prefix + name + ": ", depth + 1, lines);
            break;
        default: break;
    }
}

std::vector<std::string> lines_under(const Json& body, std::initializer_list<const char*> keys) {
    std::vector<std::string> lines;
    for (const char* key : keys)
        if (auto it = body.find(key); it != body.end()) collect(*it, "", 0, lines);
    return lines;
}

// The messages of a JSON body in one of the known shapes, or none.
std::vector<std::string> known_shape_lines(const Json& body) {
    if (body.is_string()) return {body.get<std::string>()};
    if (!body.is_object()) return {};
    // Lists of messages first (Redmine, GraphQL; Jira with its field errors).
    std::vector<std::string> lines = lines_under(body, {"errorMessages", "errors"});
    // Then a single message, the most telling one first: OAuth's
    // "error" is a code beside its "error_description".
    for (const char* key : {"error_description", "message", "detail", "error"}) {
        if (!lines.empty()) break;
        lines = lines_under(body, {key});
    }
    return lines;
}

bool name_speaks_of_credentials(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* word : {"auth", "key", "token", "secret", "password", "cookie", "session"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace

std::string service_message(std::string_view body, const std::vector<std::string>& secrets) {
    const std::string text = sanitize_utf8(body);
    std::vector<std::string> lines;
    try {
        const Json value = parse_json(text);
        // "{}", "[]", "null": said in JSON, and nothing said.
        if (value.is_null() || (value.is_structured() && value.empty())) return {};
        lines = known_shape_lines(value);
    } catch (const JsonReadError&) {
        // Not JSON: an HTML page or plain text, taken as it reads below.
    }
    std::string message;
    for (const std::string& line : lines) {
        std::string clean = masked(one_line(line), secrets);
        if (clean.empty()) continue;
        if (!message.empty()) message += '\n';
        message += clean;
    }
    // A known shape whose messages are all blank has said nothing either.
    if (!lines.empty()) return bounded(message, SERVICE_MESSAGE_CHARACTERS, true);
    // Masked before the cut, so no cut can leave half a key to be read.
    return bounded(masked(one_line(text), secrets), SERVICE_TEXT_CHARACTERS, false);
}

std::vector<std::string> credentials_of(const HttpRequest& request) {
    std::vector<std::string> secrets;
    auto add = [&](const std::string& name, const std::string& value) {
        if (!name_speaks_of_credentials(name)) return;
        secrets.push_back(value);
        // "Bearer abc…", "Basic dXNl…": the credential alone may be echoed.
        if (size_t blank = value.find(' '); blank != std::string::npos) secrets.push_back(value.substr(blank + 1));
    };
    for (const auto& [name, value] : request.headers) add(name, value);
    for (const auto& [name, value] : request.params) add(name, value);
    // "user:password@" in the URL, and the password alone.
    if (std::optional<TextRange> user = user_part_of(request.url)) {
        const std::string part = request.url.substr(user->start, user->length);
        secrets.push_back(part);
        if (size_t colon = part.find(':'); colon != std::string::npos) secrets.push_back(part.substr(colon + 1));
    }
    return secrets;
}

}  // namespace dayweave
