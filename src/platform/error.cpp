#include "platform/error.h"

namespace tav {
namespace {

constexpr int kEnglishBase = 2000;

std::string Render(const std::vector<ReportLine>& lines, int base, bool spoken) {
    std::string out;
    for (const ReportLine& line : lines) {
        if (!out.empty()) out += spoken ? " " : "\n";
        std::vector<std::string> pieces;
        for (const ReportPiece& piece : line.pieces) {
            if (!spoken || piece.kind == ReportPiece::Kind::Plain) {
                pieces.push_back(piece.text);
            } else if (piece.kind == ReportPiece::Kind::Quote) {
                pieces.push_back(ShortQuote(piece.text));
            } else if (piece.kind == ReportPiece::Kind::Detail) {
                pieces.emplace_back();
            } else {
                const auto slash = piece.text.find_last_of('/');
                pieces.push_back(slash == std::string::npos ? piece.text : piece.text.substr(slash + 1));
            }
        }
        if (line.text) {
            out += FormatText(base, *line.text, pieces);
        } else if (!pieces.empty()) {
            out += pieces.front();
        }
    }
    return out;
}

}  // namespace

Error::Error(std::vector<ReportLine> lines)
    : std::runtime_error(Render(lines, kEnglishBase, false)), lines_(std::move(lines)) {}

std::string Error::Shown(int base) const {
    return lines_.empty() ? std::string(what()) : Render(lines_, base, false);
}

std::string Error::Spoken(int base) const {
    return lines_.empty() ? std::string(what()) : Render(lines_, base, true);
}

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
