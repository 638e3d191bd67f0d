/*
 * Turns the voices espeak-ng reports into an ordered list of modes and creates a speech engine for
 * the one chosen. The list is built once, in the constructor; Next walks it with a cursor that
 * Reset rewinds, and Select searches the whole list whatever the cursor. The engines made here
 * share one audio object.
 */
#include "platform/espeak/espeak_voices.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>

#include "platform/cp1250.h"
#include "platform/error.h"
#include "platform/espeak/espeak_engine.h"

namespace tav {

namespace {

// Base letters of U+00C0..U+017F, for letters code page 1250 has no place for.
constexpr std::string_view kLatinBase =
    "AAAAAAACEEEEIIII" "DNOOOOOxOUUUUYTs" "aaaaaaaceeeeiiii" "dnooooo/ouuuuyty"
    "AaAaAaCcCcCcCcDd" "DdEeEeEeEeEeGgGg" "GgGgHhHhIiIiIiIi" "IiJjJjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOo" "OoOoRrRrRrSsSsSs" "SsTtTtTtUuUuUuUu" "UuUuWwYyYZzZzZzs";

// Decodes one UTF-8 character at text[i], advancing i; malformed bytes give U+FFFD.
char32_t NextCodePoint(std::string_view text, size_t& i) {
    unsigned char lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80) return lead;
    // The lead byte tells how many continuation bytes follow. For "ā", bytes C4 81, extra is 1,
    // the mask 0x1F leaves 4, and (4 << 6) | 1 gives U+0101.
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0) return 0xFFFD;
    char32_t c = lead & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        // The byte that breaks the sequence is not consumed, so the next call starts on it and a
        // valid character there survives.
        if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    }
    return c;
}

// 0 Czech, 1 Slovak, 2 English, 3 the rest.
int LanguageRank(const std::string& language) {
    auto is = [&](std::string_view code) {
        // The code must be the whole tag or end at a hyphen: "en-gb" ranks as English, a longer
        // code such as "enm" does not.
        return language.size() >= code.size() && language.compare(0, code.size(), code) == 0 &&
               (language.size() == code.size() || language[code.size()] == '-');
    };
    if (is("cs")) return 0;
    if (is("sk")) return 1;
    if (is("en")) return 2;
    return 3;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    // Code page 1250 letters above 0x7F can be negative as char, which tolower does not accept,
    // hence the cast.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string VoiceNameToCp1250(const std::string& utf8) {
    std::string out;
    std::string_view text(utf8);
    for (size_t i = 0; i < text.size();) {
        char32_t c = NextCodePoint(text, i);
        char mapped = UnicodeToCp1250(c);
        // A real question mark is kept; only a '?' that replaced another letter is looked up.
        // U+0101 has index 0x41, or 65, which is 'a'.
        if (mapped == '?' && c != U'?' && c >= 0xC0 && c <= 0x17F) mapped = kLatinBase[c - 0xC0];
        out.push_back(mapped);
    }
    return out;
}

std::vector<VoiceMode> OrderVoiceModes(const std::vector<EspeakVoiceInfo>& voices) {
    struct Entry {
        int rank;
        std::string key;
        VoiceMode mode;
    };
    std::vector<Entry> entries;
    std::set<std::string> seen;
    for (const EspeakVoiceInfo& voice : voices) {
        std::string name = VoiceNameToCp1250(Trimmed(voice.name));
        if (name.empty()) name = voice.identifier;
        // The list is matched by name, so a second voice of the same name
        // carries its identifier along.
        if (!seen.insert(Lower(name)).second) name += " (" + voice.identifier + ")";
        // Records the lengthened name too, so a later voice whose own name equals it also gets its
        // identifier added.
        seen.insert(Lower(name));
        entries.push_back({LanguageRank(voice.language), Lower(name), VoiceMode{voice.identifier, name}});
    }
    // Stable, so voices of equal rank and key stay in the order espeak-ng gave.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.key < b.key;
    });
    std::vector<VoiceMode> modes;
    for (Entry& entry : entries) modes.push_back(std::move(entry.mode));
    return modes;
}

EspeakVoices::EspeakVoices(EventPump& pump, const PcmOutputOpener& openOutput)
    : modes_(OrderVoiceModes(EspeakLibrary::Instance().Voices())),
      audio_(std::make_shared<EspeakAudio>(pump, openOutput)) {}

void EspeakVoices::Reset() { next_ = 0; }

bool EspeakVoices::Next(VoiceMode& mode) {
    // At the end mode is left untouched, and further calls return false until Reset.
    if (next_ >= modes_.size()) return false;
    mode = modes_[next_++];
    return true;
}

std::unique_ptr<VoiceEngine> EspeakVoices::Select(const std::string& modeId) {
    auto known = std::find_if(modes_.begin(), modes_.end(), [&](const VoiceMode& m) { return m.id == modeId; });
    if (known == modes_.end()) throw Error("The voice \"" + modeId + "\" is not available.");
    // Loading comes before the engine is built, so a throw here leaves no engine behind.
    EspeakLibrary::Instance().PreloadVoice(modeId);
    return std::make_unique<EspeakEngine>(audio_, modeId);
}

}  // namespace tav
