#pragma once
// The one JSON type of the task-service client: members keep the order of
// the file and integers their exact value.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace dayweave {

using Json = nlohmann::ordered_json;

// Text that is not JSON, or nests deeper than the reader allows. The text
// names line, column and the kind of fault, never a piece of the input: a
// configuration file holds credentials.
class JsonReadError : public std::runtime_error {
public:
    // Line and column are those the text names; 0 when it names none.
    explicit JsonReadError(const std::string& text, std::size_t line = 0, std::size_t column = 0)
        : std::runtime_error(text), line(line), column(column) {}
    std::size_t line, column;
};

// Deeper than any configuration or answer needs; keeps every recursion over a
// value (templating, writing) far from the end of a thread's stack.
constexpr std::size_t MAX_JSON_DEPTH = 256;

// Parses one JSON text in time linear in its length: a later duplicate key
// replaces the earlier value in the earlier place.
Json parse_json(std::string_view text, std::size_t max_depth = MAX_JSON_DEPTH);

// A service's answer: as parse_json, but a byte that is not UTF-8 and an
// escape of one half of a surrogate pair ("\ud83d" alone) each read as
// U+FFFD, so one broken title does not fail the whole answer.
Json parse_answer_json(std::string_view text, std::size_t max_depth = MAX_JSON_DEPTH);

// Rewrites every "\uXXXX" escape that names half a surrogate pair without its
// other half as "\uFFFD", in place (both are six characters, so the reader's
// line and column stay right). Escaped backslashes are skipped, valid pairs
// and everything else stay as they are.
void replace_lone_surrogates(std::string& text);

// Appends a member that the caller knows is not there yet, without the
// linear search of Json's own operator[].
void append_member(Json& object, const std::string& key, Json value);

}  // namespace dayweave
