#include "assign/title_query.hpp"

#include <array>
#include <optional>
#include <vector>

#include "common/utf8.hpp"

namespace dayweave {
namespace {

// Case is compared for ASCII letters only: program names are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_word_byte(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || is_upper(c) || static_cast<unsigned char>(c) >= 0x80;
}

std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        std::size_t end = i;
        while (end < s.size() && s[end] != ' ') ++end;
        if (end > i) out.push_back(s.substr(i, end - i));
        i = end;
    }
    return out;
}

// "firefox-esr", "Code.exe" -> "firefox", "code": what a window calls the
// program is usually the first part of its recorded name.
std::string program_stem(std::string_view app_name) {
    std::string name = lowered(trim_white_space(app_name));
    if (name.ends_with(".exe")) name.resize(name.size() - 4);
    const std::size_t cut = name.find_first_of("-_.");
    return cut == std::string::npos || cut == 0 ? name : name.substr(0, cut);
}

// Whether a title's segment names the program: the recorded name itself, or
// a segment one of whose words is its stem ("Mozilla Firefox" for
// "firefox-esr", "Visual Studio Code" for "code").
bool names_program(std::string_view segment, std::string_view app_name) {
    segment = trim_white_space(segment);
    if (segment.empty()) return false;
    const std::string whole = lowered(trim_white_space(app_name));
    if (!whole.empty() && lowered(segment) == whole) return true;
    const std::string stem = program_stem(app_name);
    if (stem.empty()) return false;
    for (std::string_view word : words(segment))
        if (lowered(word) == stem) return true;
    return false;
}

// The last " – ", " - " or " — " of the title, or npos; `length` is the
// separator's size in bytes.
std::size_t last_separator(std::string_view title, std::size_t& length) {
    static constexpr std::array<std::string_view, 3> separators = {" - ", " \u2013 ", " \u2014 "};
    std::size_t best = std::string_view::npos;
    for (std::string_view sep : separators) {
        const std::size_t at = title.rfind(sep);
        if (at != std::string_view::npos && (best == std::string_view::npos || at > best)) {
            best = at;
            length = sep.size();
        }
    }
    return best;
}

// Standards written like issue keys ("UTF-8", "ISO-8859") are not tasks.
bool is_standard_name(std::string_view prefix) {
    for (std::string_view name : {"UTF", "ISO", "SHA", "RFC"})
        if (prefix == name) return true;
    return false;
}

// The first "#digits" or issue key ("ABC-123": a capital, capitals or
// digits, "-", digits) that stands as a word of its own.
std::optional<std::string> first_id(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i > 0 && is_word_byte(text[i - 1])) continue;
        std::size_t j = i;
        if (text[i] == '#') {
            ++j;
            while (j < text.size() && is_digit(text[j])) ++j;
            if (j > i + 1 && (j == text.size() || !is_word_byte(text[j]))) return std::string(text.substr(i + 1, j - i - 1));
            continue;
        }
        if (!is_upper(text[i])) continue;
        ++j;
        while (j < text.size() && (is_upper(text[j]) || is_digit(text[j]))) ++j;
        if (j - i < 2 || j >= text.size() || text[j] != '-') continue;
        const std::size_t prefix_end = j++;
        const std::size_t digits = j;
        while (j < text.size() && is_digit(text[j])) ++j;
        if (j == digits || (j < text.size() && is_word_byte(text[j]))) continue;
        if (is_standard_name(text.substr(i, prefix_end - i))) continue;
        return std::string(text.substr(i, j - i));
    }
    return std::nullopt;
}

}  // namespace

std::string title_query(std::string_view title, std::string_view app_name) {
    std::string_view rest = trim_white_space(title);
    if (lowered(rest) == lowered(trim_white_space(app_name))) return "";
    std::size_t length = 0;
    const std::size_t at = last_separator(rest, length);
    if (at != std::string_view::npos && names_program(rest.substr(at + length), app_name))
        rest = trim_white_space(rest.substr(0, at));
    if (std::optional<std::string> id = first_id(rest)) return *id;
    std::string query;
    std::size_t taken = 0;
    for (std::string_view word : words(rest)) {
        if (taken++ == TITLE_QUERY_WORDS) break;
        if (!query.empty()) query += ' ';
        query += word;
    }
    return query;
}

}  // namespace dayweave
