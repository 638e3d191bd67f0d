#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tav {

// The SSML document that speech-dispatcher is given for a markup text (UTF-8),
// or nothing when the text is not well-formed XML and must be spoken as plain
// text. A text that already is one <speak> element is passed on unchanged; any
// other fragment (text, elements, references, comments, CDATA) is wrapped in
// <speak>. Declarations, doctypes and processing instructions are refused:
// they cannot stand inside the wrapper.
std::optional<std::string> ToSsml(std::string_view markup);

}  // namespace tav
