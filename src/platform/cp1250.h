#pragma once
#include <string>
#include <string_view>

namespace tav {

// Text inside the system is code page 1250; these convert at the edges.
char32_t Cp1250ToUnicode(unsigned char byte);
// A character the code page lacks becomes '?'.
char UnicodeToCp1250(char32_t c);
std::string Cp1250ToUtf8(std::string_view text);
std::string Utf8ToCp1250(std::string_view text);

}  // namespace tav
