/*
 * Turns structured failure reports into text for a message box or for speech. An Error keeps its
 * report lines, so the same failure can be rendered again for another language base or form, and
 * every such rendering goes through Render. The file helpers build those lines from an error
 * number: a localized reason goes into the main line, and the system's own words, if there are
 * some, into a second line that speech leaves out.
 */
#include "platform/error.h"

#include <locale.h>

#include <cerrno>
#include <cstring>

#include "platform/cp1250.h"

namespace tav {
namespace {

constexpr int kEnglishBase = 2000;

// Box and Spoken come out in code page 1250; BoxUtf8 has the layout of Box in UTF-8.
enum class Form { Box, Spoken, BoxUtf8 };

// The bytes of a valid UTF-8 sequence starting at text[i], or 0.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    // Lead bytes 0xC0 and 0xC1 could only start an overlong form of an ASCII character; a sequence
    // cut off by the end of the text is refused too.
    if (length == 0 || (length == 2 && b < 0xC2) || i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    }
    return length;
}

// A file name is bytes: whatever is not UTF-8 in it becomes '?', never a
// character that was not there.
std::string ValidUtf8(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            out += '?';
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

// A byte that ValidUtf8 replaces is never itself '?', since ASCII is always accepted, so equality
// means nothing was replaced.
bool IsUtf8(std::string_view text) { return ValidUtf8(text) == text; }

std::string Render(const std::vector<ReportLine>& lines, int base, Form form) {
    const bool spoken = form == Form::Spoken;
    const bool utf8 = form == Form::BoxUtf8;
    // The program's texts are code page 1250; the system's (paths, its words) UTF-8.
    auto own = [&](const std::string& text) { return utf8 ? Cp1250ToUtf8(text) : text; };
    auto system = [&](const std::string& text) { return utf8 ? ValidUtf8(text) : Utf8ToCp1250(text); };
    std::string out;
    for (const ReportLine& line : lines) {
        if (spoken && line.boxOnly) continue;
        // Tests the output, not the line's index, so skipped lines before the first spoken one
        // leave no leading blank.
        if (!out.empty()) out += spoken ? " " : "\n";
        std::vector<std::string> pieces;
        for (const ReportPiece& piece : line.pieces) {
            // A localized text takes precedence over the piece's kind and its own text.
            if (piece.localized) {
                pieces.push_back(own(LocalizedText(base, *piece.localized)));
            } else if (piece.kind == ReportPiece::Kind::Plain) {
                pieces.push_back(own(piece.text));
            } else if (piece.kind == ReportPiece::Kind::Quote) {
                // The quote is shortened before conversion, while one byte is still one character;
                // cutting UTF-8 by bytes could split a letter.
                pieces.push_back(own(spoken ? ShortQuote(piece.text) : piece.text));
            } else if (piece.kind == ReportPiece::Kind::Detail) {
                // Speech gets an empty piece here rather than none, so the pieces after it keep
                // their positions for Substitute.
                pieces.push_back(spoken ? std::string() : system(piece.text));
            } else {
                const auto slash = piece.text.find_last_of('/');
                // Speech gets only the part after the last slash: "/data/a/list.txt" is spoken as
                // "list.txt".
                const bool name = spoken && slash != std::string::npos;
                pieces.push_back(system(name ? piece.text.substr(slash + 1) : piece.text));
            }
        }
        if (line.text) {
            // The pieces are converted already, so only the template goes through own here;
            // converting the finished text would encode the pieces twice.
            out += Substitute(own(LocalizedText(base, *line.text)), pieces);
        } else if (!pieces.empty()) {
            out += pieces.front();
        }
    }
    return out;
}

}  // namespace

// The base class is initialized before lines_, so Render reads the lines before they are moved
// away. what() holds the box form for kEnglishBase.
Error::Error(std::vector<ReportLine> lines)
    : std::runtime_error(Render(lines, kEnglishBase, Form::Box)), lines_(std::move(lines)) {}

std::string Error::Shown(int base) const {
    return lines_.empty() ? std::string(what()) : Render(lines_, base, Form::Box);
}

std::string Error::Spoken(int base) const {
    return lines_.empty() ? std::string(what()) : Render(lines_, base, Form::Spoken);
}

std::string Error::ShownUtf8(int base) const {
    // Without lines, what() is taken as code page 1250 and converted.
    return lines_.empty() ? Cp1250ToUtf8(what()) : Render(lines_, base, Form::BoxUtf8);
}

// The program's own codes share this switch with errno values, so they must differ from every case
// listed. Other numbers get the general system error.
ReportPiece ReasonPiece(int error) {
    TextId reason = TextId::ReasonSystemError;
    switch (error) {
        case ENOSPC:
        case EDQUOT: reason = TextId::ReasonNoSpace; break;
        case EROFS: reason = TextId::ReasonReadOnly; break;
        case EACCES:
        case EPERM: reason = TextId::ReasonNoPermission; break;
        case ENOENT:
        case ENOTDIR: reason = TextId::ReasonNotFound; break;
        case EISDIR:
        case kNotAPlainFile: reason = TextId::ReasonNotAPlainFile; break;
        case EFBIG:
        case kFileTooLarge: reason = TextId::ReasonTooLarge; break;
        default: break;
    }
    return ReportPiece{{}, ReportPiece::Kind::Plain, reason};
}

std::string SystemText(int error) {
    if (error <= 0) return {};
    char buffer[256];
    // This is the GNU form of strerror_r: the text may lie outside buffer, so the returned pointer
    // is what counts.
    std::string text = ::strerror_r(error, buffer, sizeof buffer);
    if (IsUtf8(text)) return text;
    // A locale of another code set: the C locale's words are plain ASCII.
    locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (c == static_cast<locale_t>(0)) return ValidUtf8(text);
    // The words are copied into text while the locale still exists.
    text = ::strerror_l(error, c);
    ::freelocale(c);
    return text;
}

std::vector<ReportLine> FileFailureLines(TextId text, std::vector<ReportPiece> pieces, int error) {
    // The reason always comes last, after the caller's pieces. For FileError with ENOENT the main
    // line gets the path, then ReasonNotFound.
    pieces.push_back(ReasonPiece(error));
    std::vector<ReportLine> lines{{text, std::move(pieces)}};
    const std::string words = SystemText(error);
    if (!words.empty()) lines.push_back({TextId::SystemMessage, {{words, ReportPiece::Kind::Detail}}, true});
    return lines;
}

Error FileError(TextId text, const std::string& path, int error) {
    return Error(FileFailureLines(text, {{path, ReportPiece::Kind::Path}}, error));
}

// Keeps at most three words and 24 bytes, so a longer single word is cut inside. "one two three
// four" stops at the 'f' with end at 14, and trimming the blank leaves "one two three".
std::string ShortQuote(const std::string& text) {
    constexpr std::size_t kWords = 3;
    constexpr std::size_t kBytes = 24;
    std::size_t words = 0;
    std::size_t end = 0;
    bool inWord = false;
    for (std::size_t i = 0; i < text.size() && i < kBytes; ++i) {
        const bool blank = text[i] == ' ' || text[i] == '\t';
        if (!blank && !inWord) {
            if (words == kWords) break;
            ++words;
        }
        inWord = !blank;
        end = i + 1;
    }
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return text.substr(0, end);
}

}  // namespace tav
