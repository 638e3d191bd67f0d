/*
 * Converts between doubles and the text users see, with the decimal separator given by the caller
 * and independent of the process locale. Writing takes fifteen digits from to_chars and lays them
 * out by hand. Reading checks the syntax itself and gives strtod_l only a normalised copy.
 */
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

#include "runtime/runtime.h"

namespace tav {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// strtod follows LC_NUMERIC, which the toolkit sets from the user's locale;
// the text handed to it is already normalised to the C form.
locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

}  // namespace

// The limits are tested before the cast because casting a double outside the integer's range is
// undefined. Fractions are dropped: -2.9 gives -2.
int64_t TruncateToInteger(double x) {
    if (std::isnan(x)) return 0;
    // 2^63 is exactly representable; anything at or beyond it saturates.
    constexpr double kLimit = 9223372036854775808.0;
    if (x >= kLimit) return std::numeric_limits<int64_t>::max();
    if (x <= -kLimit) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

std::string NumberText(double x, char decimalSeparator) {
    if (std::isnan(x)) return "NAN";
    if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
    // Negative zero also compares equal to 0, so it is written without a sign.
    if (x == 0) return "0";

    // d.dddddddddddddde±X: fifteen significant digits, correctly rounded.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, 14);
    (void)ec;
    std::string mantissa(buf, end);
    const size_t ePos = mantissa.find('e');
    std::string digits = mantissa.substr(0, 1) + mantissa.substr(2, ePos - 2);
    // The exponent is raised by one so that it counts the digits before the separator: 50 arrives
    // as 5.0...e+01 and becomes digits "5" with exponent 2, 2.5 becomes "25" with exponent 1.
    const int exponent = std::atoi(mantissa.c_str() + ePos + 1) + 1;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int n = static_cast<int>(digits.size());

    std::string out = x < 0 ? "-" : "";
    // Plain notation covers 0.0001 (exponent -3, so three zeros follow the separator) up to
    // fifteen digits before the separator; 1E15 has exponent 16 and takes the other branch.
    if (exponent >= -3 && exponent <= 15) {
        if (exponent > 0) {
            // Positions beyond the stored digits are filled with the zeros stripped earlier, so
            // "5" with exponent 2 gives 50.
            for (int i = 0; i < exponent; ++i) out += i < n ? digits[i] : '0';
            if (n > exponent) {
                out += decimalSeparator;
                out += digits.substr(exponent);
            }
        } else {
            out += '0';
            out += decimalSeparator;
            out.append(-exponent, '0');
            out += digits;
        }
    } else {
        out += digits[0];
        if (n > 1) {
            out += decimalSeparator;
            out += digits.substr(1);
        }
        out += 'E';
        const int shown = exponent - 1;
        if (shown < 0) out += '-';
        out += std::to_string(std::abs(shown));
    }
    return out;
}

// The value is assigned only on success, so callers keep their old one when this returns false.
bool ParseNumber(const std::string& text, char decimalSeparator, double& value) {
    const size_t n = text.size();
    size_t i = 0;
    while (i < n && IsBlank(text[i])) ++i;

    std::string normalised;
    if (i < n && (text[i] == '+' || text[i] == '-')) normalised += text[i++];
    int digits = 0;
    bool separatorSeen = false;
    for (; i < n; ++i) {
        if (IsDigit(text[i])) {
            normalised += text[i];
            ++digits;
        } else if (text[i] == decimalSeparator && !separatorSeen) {
            separatorSeen = true;
            normalised += '.';
        } else {
            // A second separator also stops here; the check that the whole text was consumed then
            // rejects input such as 1.2.3 when the separator is a point.
            break;
        }
    }
    // At least one digit is required on either side of the separator: ".5" and "5." pass, "." and
    // "-" do not.
    if (digits == 0) return false;

    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        normalised += 'e';
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) normalised += text[i++];
        int exponentDigits = 0;
        for (; i < n && IsDigit(text[i]); ++i, ++exponentDigits) normalised += text[i];
        if (exponentDigits == 0) return false;
    }
    while (i < n && IsBlank(text[i])) ++i;
    if (i != n) return false;

    const double parsed = strtod_l(normalised.c_str(), nullptr, CLocale());
    // Overflow such as 1E400 comes back as infinity and is refused; a value too small for a double
    // is still accepted.
    if (std::isinf(parsed)) return false;
    value = parsed;
    return true;
}

}  // namespace tav
