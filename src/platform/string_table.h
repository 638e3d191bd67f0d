#pragma once
#include <string>
#include <vector>

namespace tav {

// The built-in texts of the three interface languages. Text N of a language
// is the string whose id is the language's base (1000 Czech, 2000 English,
// 3000 Slovak) plus N; texts are code page 1250 bytes.
class TResourceLocalizer {
public:
    // The string with id base + offset, or empty when there is none; at most
    // 255 characters. The base is not checked, so 1001 gives Czech text N + 1.
    static std::string LoadText(int base, int offset);

    struct Language {
        std::string name;
        int base;
    };
    // The languages in ascending order of base: every base 1000, 2000, ... up
    // to the first one without a text 0, which is the language's own name.
    // The list is cleared first.
    static void ListLanguages(std::vector<Language>& list);
};

// A caption as a voice should read it: "&" marks the accelerator letter for
// the eye only, and "&&" stands for one "&".
std::string SpokenCaption(const std::string& caption);

// The language in force for the whole process.
struct Localizer {
    int languageBase = 1000;
    std::string Text(int n) const { return TResourceLocalizer::LoadText(languageBase, n); }
};

// A line or an answer as it is read out whole: an empty one is read as the
// word for an empty line (text 29).
std::string TextOrEmptyLine(const Localizer& texts, const std::string& text);

}  // namespace tav
