#pragma once
#include <string>
#include <string_view>

namespace tav {

// Reading word by word (the virtual screen, the input dialog, the voice
// engine's word boundaries): a word ends before a carriage return, a space or
// a comma.
inline constexpr std::string_view kWordDelimiters = "\r ,";

bool IsWordDelimiter(char c);

// The characters from the offset (a negative one counts as 0) up to the first
// word delimiter or the end; empty when the offset is on a delimiter or past the end.
std::string WordFrom(std::string_view text, int offset);

}  // namespace tav
