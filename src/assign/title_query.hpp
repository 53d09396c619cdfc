#pragma once
// What to search the task service for when a recorded block is booked: the
// telling part of its window title.
#include <string>
#include <string_view>

namespace dayweave {

// A title names its program at its end ("… – Firefox", "… - Mozilla
// Firefox", "… — Visual Studio Code"); that end says nothing about the task
// and goes, as does a title that is only the program's name. An issue key
// ("ABC-123") or "#4711" in what is left is searched as that id alone
// ("ABC-123", "4711"); otherwise the first few words of what is left.
std::string title_query(std::string_view title, std::string_view app_name);

// How many words of a title without an id are searched: a service that
// wants every word found finds nothing for a whole sentence.
inline constexpr std::size_t TITLE_QUERY_WORDS = 6;

}  // namespace dayweave
