#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/string_table.h"

namespace tav {

// A piece put into a report's text. Spoken, a quote is cut to its first few
// words, a path is said by its file name and a detail (a list of places, the
// system's own words) is left out; the box shows them whole. Plain pieces and
// quotes are code page 1250; paths and details are the system's text (UTF-8,
// as file names are on disk), converted when the report is told. A piece with
// `localized` is that text of the string table, in the language of the report.
struct ReportPiece {
    enum class Kind { Plain, Quote, Path, Detail };
    std::string text;
    Kind kind = Kind::Plain;
    std::optional<TextId> localized = std::nullopt;
};

// One line of a report: a text of the string table with its pieces put in
// for %1, %2..., or, without a text, the first piece as it is (a reason in a
// library's own words). A line for the box only is not spoken.
struct ReportLine {
    std::optional<TextId> text;
    std::vector<ReportPiece> pieces;
    bool boxOnly = false;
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

    // The report as the box shows it, and as it is spoken, in the language of
    // `base` (code page 1250: a character of a path that the code page lacks
    // becomes '?').
    std::string Shown(int base) const;
    std::string Spoken(int base) const;
    // The box's text in UTF-8: every character of a path kept.
    std::string ShownUtf8(int base) const;
    const std::vector<ReportLine>& Lines() const { return lines_; }

private:
    std::vector<ReportLine> lines_;
};

// A quote as spoken: its first few words, at most about 24 bytes.
std::string ShortQuote(const std::string& text);

// Reasons of a file failure that are no errno value: the program's own checks.
inline constexpr int kNotAPlainFile = -1;  // a folder, FIFO or device in the file's place
inline constexpr int kFileTooLarge = -2;   // larger than any file of its kind

// The reason of a failure as the user is told it, from the string table: no
// space, read-only, no permission, not found, not a plain file, too large;
// any other error is a system error.
ReportPiece ReasonPiece(int error);
// The system's own words for an errno value, in UTF-8 (English when the
// locale's text is not UTF-8); none for the program's own reasons.
std::string SystemText(int error);

// A report of a file: `text` with `pieces` put in and the reason after them,
// then, for the box only, the system's own words.
std::vector<ReportLine> FileFailureLines(TextId text, std::vector<ReportPiece> pieces, int error);
// `text` with %1 the file and %2 the reason (FileUnreadable, FileUnwritable...).
Error FileError(TextId text, const std::string& path, int error);

}  // namespace tav
