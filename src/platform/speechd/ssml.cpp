/*
 * Checks that a markup text is a well-formed XML fragment and turns it into one document with a
 * speak element at its root. ToSsml runs a FragmentChecker over the text. The checker moves one
 * position forward, its helpers each parse one construct and leave the position behind it, and the
 * first error ends the scan. On the way it notes what stands outside any element, and ToSsml
 * decides from these notes whether to add the wrapper. A checker serves for one Check, as nothing
 * resets its position or notes.
 */
#include "platform/speechd/ssml.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tav {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsNameStart(unsigned char c) {
    // Bytes from 0x80 up belong to UTF-8 sequences: XML allows most non-ASCII letters in names.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool IsNameChar(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// XML forbids the C0 controls other than tab, line feed and carriage return.
bool IsAllowedByte(unsigned char c) { return c >= 0x20 || c == '\t' || c == '\n' || c == '\r'; }

// Applied to the value of a character reference, where raw bytes go through IsAllowedByte instead.
// The gaps leave out zero, the surrogates D800 to DFFF, and FFFE and FFFF.
bool IsXmlChar(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Holds views into the text, not copies, so the text must outlive the checker and topName.
class FragmentChecker {
public:
    explicit FragmentChecker(std::string_view text) : s_(text) {}

    bool Check() {
        // Names of the elements still open, innermost last. An end tag must match the last one:
        // opening a, then b, then closing a fails because b is on top.
        std::vector<std::string_view> open;
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == '<') {
                if (Starts("<!--")) {
                    // A comment is not noted as text, so one standing beside a single speak
                    // element does not cause wrapping.
                    if (!Comment()) return false;
                } else if (Starts("<![CDATA[")) {
                    if (!CData()) return false;
                    if (open.empty()) topText = true;
                } else if (Starts("</")) {
                    pos_ += 2;
                    std::string_view name;
                    if (!Name(name)) return false;
                    SkipSpace();
                    if (!Eat('>')) return false;
                    if (open.empty() || open.back() != name) return false;
                    open.pop_back();
                } else if (Starts("<!") || Starts("<?")) {
                    // Comments and CDATA also begin with these characters, so they must be tested
                    // before this branch.
                    return false;
                } else {
                    ++pos_;
                    std::string_view name;
                    if (!Name(name)) return false;
                    if (open.empty()) {
                        // Counted before the tag's end is seen, so self-closing elements are
                        // included. The name of the first one is enough, since ToSsml looks at it
                        // only when the count is 1.
                        if (topElements++ == 0) topName = name;
                    }
                    if (!Attributes()) return false;
                    if (Starts("/>")) {
                        pos_ += 2;
                    } else {
                        if (!Eat('>')) return false;
                        open.push_back(name);
                    }
                }
            } else if (c == '&') {
                if (!Reference()) return false;
                // Any reference counts as text here, even one that stands for a space.
                if (open.empty()) topText = true;
            } else {
                if (!IsAllowedByte(static_cast<unsigned char>(c))) return false;
                // XML forbids this sequence in plain character data. The end of a real CDATA
                // section never gets here, because CData consumes it.
                if (Starts("]]>")) return false;
                // White space around a lone speak element is not text, so such a document still
                // passes unwrapped.
                if (open.empty() && !IsSpace(c)) topText = true;
                ++pos_;
            }
        }
        // False if an element was left open. An empty text is accepted, and ToSsml then returns an
        // empty speak element.
        return open.empty();
    }

    int topElements = 0;
    std::string_view topName;
    bool topText = false;

private:
    // The position never exceeds the size, which substr needs in order not to throw.
    bool Starts(std::string_view prefix) const { return s_.substr(pos_, prefix.size()) == prefix; }

    bool Eat(char c) {
        if (pos_ >= s_.size() || s_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    void SkipSpace() {
        while (pos_ < s_.size() && IsSpace(s_[pos_])) ++pos_;
    }

    bool Name(std::string_view& name) {
        const size_t start = pos_;
        if (pos_ >= s_.size() || !IsNameStart(static_cast<unsigned char>(s_[pos_]))) return false;
        while (pos_ < s_.size() && IsNameChar(static_cast<unsigned char>(s_[pos_]))) ++pos_;
        name = s_.substr(start, pos_ - start);
        return true;
    }

    // At '&': one of the five predefined entities or a character reference.
    // Other named entities would need a document type, which a fragment lacks.
    bool Reference() {
        // The semicolon found may lie far off, as in "a & b; c"; the body is then " b" and is
        // refused below.
        const size_t end = s_.find(';', pos_);
        if (end == std::string_view::npos) return false;
        const std::string_view body = s_.substr(pos_ + 1, end - pos_ - 1);
        pos_ = end + 1;
        if (body == "amp" || body == "lt" || body == "gt" || body == "quot" || body == "apos") return true;
        if (body.size() < 2 || body[0] != '#') return false;
        const bool hex = body[1] == 'x';
        const std::string_view digits = body.substr(hex ? 2 : 1);
        // Eight digits at most keep the value within 32 bits: FFFFFFFF and 99999999 both fit.
        if (digits.empty() || digits.size() > 8) return false;
        uint32_t value = 0;
        for (char d : digits) {
            int v;
            if (d >= '0' && d <= '9') v = d - '0';
            else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
            else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
            else return false;
            // For "#x41" this gives 4, then 4 * 16 + 1 = 65.
            value = value * (hex ? 16 : 10) + static_cast<uint32_t>(v);
        }
        return IsXmlChar(value);
    }

    // Stops in front of the closing bracket or the self-closing slash and leaves it for Check to
    // consume.
    bool Attributes() {
        std::vector<std::string_view> seen;
        for (;;) {
            const size_t before = pos_;
            SkipSpace();
            if (pos_ >= s_.size()) return false;
            if (s_[pos_] == '>' || Starts("/>")) return true;
            // No space was skipped, so something runs on directly from the element name or the
            // previous value, as in a="1"b="2".
            if (pos_ == before) return false;
            std::string_view name;
            if (!Name(name)) return false;
            if (std::find(seen.begin(), seen.end(), name) != seen.end()) return false;
            seen.push_back(name);
            SkipSpace();
            if (!Eat('=')) return false;
            SkipSpace();
            if (pos_ >= s_.size()) return false;
            const char quote = s_[pos_];
            if (quote != '"' && quote != '\'') return false;
            ++pos_;
            while (pos_ < s_.size() && s_[pos_] != quote) {
                const char c = s_[pos_];
                if (c == '<') return false;
                if (c == '&') {
                    if (!Reference()) return false;
                    // Reference has already moved the position behind the semicolon.
                    continue;
                }
                if (!IsAllowedByte(static_cast<unsigned char>(c))) return false;
                ++pos_;
            }
            if (!Eat(quote)) return false;
        }
    }

    bool Comment() {
        const size_t bodyStart = pos_ + 4;
        const size_t dashes = s_.find("--", bodyStart);
        // The first double hyphen must be the end of the comment, since XML allows none inside it.
        // A body ending in a hyphen therefore fails too.
        if (dashes == std::string_view::npos || dashes + 2 >= s_.size() || s_[dashes + 2] != '>') return false;
        if (!AllAllowed(s_.substr(bodyStart, dashes - bodyStart))) return false;
        pos_ = dashes + 3;
        return true;
    }

    bool CData() {
        const size_t bodyStart = pos_ + 9;
        const size_t end = s_.find("]]>", bodyStart);
        if (end == std::string_view::npos) return false;
        if (!AllAllowed(s_.substr(bodyStart, end - bodyStart))) return false;
        pos_ = end + 3;
        return true;
    }

    static bool AllAllowed(std::string_view text) {
        return std::all_of(text.begin(), text.end(),
                           [](char c) { return IsAllowedByte(static_cast<unsigned char>(c)); });
    }

    std::string_view s_;
    size_t pos_ = 0;
};

}  // namespace

std::optional<std::string> ToSsml(std::string_view markup) {
    FragmentChecker checker(markup);
    if (!checker.Check()) return std::nullopt;
    // Wrapping this text again would nest one speak element in another. Two speak elements side by
    // side do get the wrapper, as a document needs a single root.
    if (checker.topElements == 1 && !checker.topText && checker.topName == "speak") return std::string(markup);
    std::string document = "<speak>";
    document += markup;
    document += "</speak>";
    return document;
}

}  // namespace tav
