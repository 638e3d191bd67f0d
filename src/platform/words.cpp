/*
 * Cuts single words out of text by scanning forward from an offset, so an offset in mid-word
 * yields only the remaining tail.
 */
#include "platform/words.h"

#include <algorithm>

namespace tav {

bool IsWordDelimiter(char c) {
    return kWordDelimiters.find(c) != std::string_view::npos;
}

std::string WordFrom(std::string_view text, int offset) {
    std::string word;
    for (size_t p = static_cast<size_t>(std::max(offset, 0)); p < text.size() && !IsWordDelimiter(text[p]); ++p)
        word += text[p];
    return word;
}

}  // namespace tav
