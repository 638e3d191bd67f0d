#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/string_table.h"

namespace tav {

// A piece put into a report's text (code page 1250). Spoken, a quote is cut
// to its first few words, a path is said by its file name and a detail (a
// list of places) is left out; the box shows them whole.
struct ReportPiece {
    enum class Kind { Plain, Quote, Path, Detail };
    std::string text;
    Kind kind = Kind::Plain;
};

// One line of a report: a text of the string table with its pieces put in
// for %1, %2..., or, without a text, the first piece as it is (a reason in a
// library's own words).
struct ReportLine {
    std::optional<TextId> text;
    std::vector<ReportPiece> pieces;
};

// A platform failure: the report the user sees in the general error report.
// The program's own reports are texts of the string table, told in the
// language in force when they are told; what() is their English form, for
// logs and for callers that only pass the message on. Orderly ends are not
// errors and do not use it.
class Error : public std::runtime_error {
public:
    // A message as it stands (a library's, or one already in the user's language).
    Error(const std::string& message) : std::runtime_error(message) {}
    Error(const char* message) : std::runtime_error(message) {}
    Error(TextId text, std::vector<ReportPiece> pieces) : Error(std::vector<ReportLine>{{text, std::move(pieces)}}) {}
    explicit Error(std::vector<ReportLine> lines);

    // The report as the box shows it, and as it is spoken, in the language of `base`.
    std::string Shown(int base) const;
    std::string Spoken(int base) const;
    const std::vector<ReportLine>& Lines() const { return lines_; }

private:
    std::vector<ReportLine> lines_;
};

// A quote as spoken: its first few words, at most about 24 bytes.
std::string ShortQuote(const std::string& text);

}  // namespace tav
