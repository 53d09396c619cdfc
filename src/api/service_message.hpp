#pragma once
// What a task service says about a refused call, in its own words: the
// message of the common error shapes of an answer body, or else the start of
// the body's text. It goes below the client's own line about the status, so
// the user reads why ("Kommentar ist zu lang …") and not only that.
#include <string>
#include <string_view>
#include <vector>

#include "api/http_client.hpp"

namespace dayweave {

// The longest fallback taken from a body without a known shape, and the
// longest message in all, in characters.
inline constexpr std::size_t SERVICE_TEXT_CHARACTERS = 300;
inline constexpr std::size_t SERVICE_MESSAGE_CHARACTERS = 1000;

// The service's message in `body`, one line per message: "errors" as a list
// of texts or of objects with "message" (GraphQL), "errorMessages" with an
// "errors" object, "error_description", "message", "detail" or "error";
// otherwise the body's first SERVICE_TEXT_CHARACTERS characters of text.
// Control characters are gone, every text in `secrets` is masked, and ""
// means the body says nothing.
std::string service_message(std::string_view body, const std::vector<std::string>& secrets = {});

// The values of `request` that are credentials and must not show even when a
// service echoes them: headers and query parameters whose names speak of
// authentication, keys, tokens, secrets, passwords or cookies, the
// credential after a scheme word ("Bearer …"), and the URL's user part.
std::vector<std::string> credentials_of(const HttpRequest& request);

}  // namespace dayweave
