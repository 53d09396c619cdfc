#include "api/json.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/utf8.hpp"

namespace dayweave {
namespace {

// The library's text without the part that quotes the input ("last read:
// '…'", "number overflow parsing '…'").
std::string without_input(const std::string& what) {
    size_t cut = std::min(what.find("; last read:"), what.find(" parsing '"));
    return cut == std::string::npos ? what : what.substr(0, cut);
}

// The reader's failure with the line and column its text names ("parse
// error at line 2, column 5: ..."), so that a caller can show the place in
// words of its own and still agree with the text.
JsonReadError read_error(const std::string& text) {
    std::size_t line = 0, column = 0;
    const size_t at = text.find(" at line ");
    if (at != std::string::npos &&
        std::sscanf(text.c_str() + at, " at line %zu, column %zu", &line, &column) != 2)
        line = column = 0;
    return JsonReadError(text, line, column);
}

// Builds the value as the library's own DOM parser does, but finds a key in
// an open object through an index instead of a scan of its members.
class Builder {
public:
    explicit Builder(std::size_t max_depth) : max_depth_(max_depth) {}

    Json root;
    std::string error;

    bool null() { return value(nullptr); }
    bool boolean(bool v) { return value(v); }
    bool number_integer(Json::number_integer_t v) { return value(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return value(v); }
    bool number_float(Json::number_float_t v, const std::string&) { return value(v); }
    bool string(std::string& v) { return value(std::move(v)); }
    bool binary(Json::binary_t&) { return fail("binary values are not JSON"); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(std::string& k) {
        Json::object_t& members = *open_.back()->get_ptr<Json::object_t*>();
        auto [at, fresh] = keys_.back().try_emplace(k, members.size());
        if (fresh) {
            members.emplace_back(std::move(k), nullptr);
            member_ = &members.back().second;
        } else {
            member_ = &members.begin()[static_cast<std::ptrdiff_t>(at->second)].second;
        }
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        return fail(without_input(e.what()));
    }

private:
    bool fail(std::string text) {
        if (error.empty()) error = std::move(text);
        return false;
    }

    // Where the next value goes; valid until the next value of the same container.
    Json* place(Json v) {
        if (open_.empty()) {
            root = std::move(v);
            return &root;
        }
        Json& top = *open_.back();
        if (top.is_array()) {
            top.get_ptr<Json::array_t*>()->push_back(std::move(v));
            return &top.back();
        }
        *member_ = std::move(v);
        return member_;
    }
    bool value(Json v) {
        place(std::move(v));
        return true;
    }
    bool open(Json container) {
        if (open_.size() >= max_depth_)
            return fail("JSON ist tiefer als " + std::to_string(max_depth_) + " Ebenen verschachtelt");
        bool object = container.is_object();
        open_.push_back(place(std::move(container)));
        if (object) keys_.emplace_back();
        return true;
    }
    bool close() {
        if (open_.back()->is_object()) keys_.pop_back();
        open_.pop_back();
        return true;
    }

    std::size_t max_depth_;
    std::vector<Json*> open_;
    std::vector<std::unordered_map<std::string, std::size_t>> keys_;
    Json* member_ = nullptr;
};

}  // namespace

Json parse_json(std::string_view text, std::size_t max_depth) {
    Builder builder(max_depth);
    bool ok = false;
    try {
        ok = Json::sax_parse(text, &builder);
    } catch (const Json::exception& e) {
        throw read_error(without_input(e.what()));
    }
    if (!ok) throw read_error(builder.error.empty() ? "JSON konnte nicht gelesen werden" : builder.error);
    return std::move(builder.root);
}

namespace {

// The code unit of the escape "\uXXXX" that begins at text[at], or -1 when
// there is none.
long escaped_unit(const std::string& text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    long unit = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
        const char c = text[k];
        const int digit = c >= '0' && c <= '9' ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool is_high_surrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

void replace_lone_surrogates(std::string& text) {
    // Every backslash of valid JSON starts an escape inside a text, so taking
    // them in order from the left never starts in the middle of one: "\\u"
    // is an escaped backslash and a plain "u".
    for (std::size_t at = text.find('\\'); at != std::string::npos; at = text.find('\\', at)) {
        const long unit = escaped_unit(text, at);
        if (!is_high_surrogate(unit) && !is_low_surrogate(unit)) {
            at += 2;
            continue;
        }
        if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, at + 6))) {
            at += 12;
            continue;
        }
        text.replace(at + 2, 4, "FFFD");
        at += 6;
    }
}

Json parse_answer_json(std::string_view text, std::size_t max_depth) {
    std::string repaired = sanitize_utf8(text);
    replace_lone_surrogates(repaired);
    return parse_json(repaired, max_depth);
}

void append_member(Json& object, const std::string& key, Json value) {
    object.get_ptr<Json::object_t*>()->emplace_back(key, std::move(value));
}

}  // namespace dayweave
