/*
 * Pins how numbers become text and how typed text becomes numbers, with the decimal separator
 * passed in by the caller. NumberText rounds to fifteen significant digits and ParseNumber reads
 * the result back, so the two must accept the same separator and exponent forms. ParseNumber
 * reports failure through its return value and writes its output only on success.
 * TruncateToInteger turns a double into a 64-bit integer and has a defined answer for every input
 * tried, NaN included.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "runtime/runtime.h"

namespace {

// The exponent after rounding picks the form: -4 to 14 is written fixed, anything outside is
// scientific. So 0.0001 stays fixed and 0.00001 becomes 1E-5, with no padding zero or plus sign in
// the exponent. Rounding comes first: 1e15 - 0.5 rounds up to sixteen digits and is written 1E15,
// though the value itself is below 1e15. Trailing zeros of a fraction are dropped, and negative
// zero loses its sign.
TEST(NumberText, GeneralFormatWithFifteenDigitsUnderCommaAndPoint) {
    const struct {
        const char* name;
        double value;
        const char* comma;
        const char* point;
    } cases[] = {
        {"whole number", 50, "50", "50"},
        {"zero", 0, "0", "0"},
        {"negative zero", -0.0, "0", "0"},
        {"negative fraction", -2.5, "-2,5", "-2.5"},
        {"one third", 1.0 / 3, "0,333333333333333", "0.333333333333333"},
        {"two thirds rounds up", 2.0 / 3, "0,666666666666667", "0.666666666666667"},
        {"binary noise is rounded away", 0.1 + 0.2, "0,3", "0.3"},
        {"smallest fixed exponent", 0.0001, "0,0001", "0.0001"},
        {"first scientific below", 0.00001, "1E-5", "1E-5"},
        {"negative small", -0.00012345, "-0,00012345", "-0.00012345"},
        {"fifteen nines", 1e15 - 1, "999999999999999", "999999999999999"},
        {"rounding up to sixteen digits", 1e15 - 0.5, "1E15", "1E15"},
        {"ten to the fifteen", 1e15, "1E15", "1E15"},
        {"scientific with fraction", 1.5e20, "1,5E20", "1.5E20"},
        {"fixed with trailing zeros", 1e14, "100000000000000", "100000000000000"},
        {"many digits", 123456789012345678.0, "1,23456789012346E17", "1.23456789012346E17"},
        {"tiny scientific", 1.5e-10, "1,5E-10", "1.5E-10"},
        {"largest double", DBL_MAX, "1,79769313486232E308", "1.79769313486232E308"},
        {"smallest denormal", std::numeric_limits<double>::denorm_min(), "4,94065645841247E-324",
         "4.94065645841247E-324"},
        {"nearly one", 0.9999999999999999, "1", "1"},
        {"half", 0.5, "0,5", "0.5"},
        {"one hundred", 100, "100", "100"},
        {"negative big", -2e17, "-2E17", "-2E17"},
        {"infinity", std::numeric_limits<double>::infinity(), "INF", "INF"},
        {"negative infinity", -std::numeric_limits<double>::infinity(), "-INF", "-INF"},
        {"not a number", std::nan(""), "NAN", "NAN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tav::NumberText(c.value, ','), c.comma);
        EXPECT_EQ(tav::NumberText(c.value, '.'), c.point);
    }
}

// Blanks and control codes are skipped at both ends but not inside, so "1 2" fails. At least one
// digit is needed before or after the separator, and at least one after an e. Only the given
// separator counts: "2,5" fails under a point. Too large a number is a failure, while one too
// small, such as 1e-999, succeeds as 0. Hexadecimal, inf and nan, which strtod would take, are
// refused.
TEST(ParseNumber, InputSyntax) {
    const struct {
        const char* text;
        char separator;
        bool ok;
        double value;
    } cases[] = {
        {"12", '.', true, 12},
        {" 12", '.', true, 12},
        {"12 ", '.', true, 12},
        {"\t12\x01", '.', true, 12},
        {"+5", '.', true, 5},
        {"-5", '.', true, -5},
        {"2.5", '.', true, 2.5},
        {"2,5", ',', true, 2.5},
        {".5", '.', true, 0.5},
        {"5.", '.', true, 5},
        {"1e3", '.', true, 1000},
        {"1E3", '.', true, 1000},
        {"1e+3", '.', true, 1000},
        {"-1.5e-3", '.', true, -0.0015},
        {"000000000000000000000000012", '.', true, 12},
        {"1e-999", '.', true, 0},
        {"1.7976931348623157e308", '.', true, DBL_MAX},
        {"1e999", '.', false, 0},
        {"-1e999", '.', false, 0},
        {"1e309", '.', false, 0},
        {"1 2", '.', false, 0},
        {"", '.', false, 0},
        {"   ", '.', false, 0},
        {".", '.', false, 0},
        {"-", '.', false, 0},
        {"e3", '.', false, 0},
        {"1e", '.', false, 0},
        {"1e+", '.', false, 0},
        {"1.2.3", '.', false, 0},
        {"2,5", '.', false, 0},
        {"2.5", ',', false, 0},
        {"--5", '.', false, 0},
        {"+-5", '.', false, 0},
        {"0x10", '.', false, 0},
        {"inf", '.', false, 0},
        {"nan", '.', false, 0},
        {"12a", '.', false, 0},
        {"abc", '.', false, 0},
        {"1e3.5", '.', false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("[") + c.text + "] with separator " + c.separator);
        // No case expects -777, so finding it afterwards shows that the parser wrote nothing.
        double value = -777;
        EXPECT_EQ(tav::ParseNumber(c.text, c.separator, value), c.ok);
        EXPECT_DOUBLE_EQ(value, c.ok ? c.value : -777) << "a failed parse must leave the value alone";
    }
}

TEST(ParseNumber, ReadsBackWhatNumberTextWrites) {
    for (double x : {50.0, -2.5, 1.0 / 3, 0.00001, 1.5e20, 1e15, 123456.789}) {
        for (char separator : {',', '.'}) {
            double back = 0;
            ASSERT_TRUE(tav::ParseNumber(tav::NumberText(x, separator), separator, back)) << x;
            // Fifteen digits do not restore every double: 1/3 comes back as 0.333333333333333, off
            // by about one part in 1e15, which the tolerance of 1e-14 covers.
            EXPECT_NEAR(back, x, std::fabs(x) * 1e-14) << x;
        }
    }
}

// Converting a double that is out of range or NaN straight to an integer is undefined in C++, so
// the function must handle these itself: the nearest limit for 1e300 and -1e300, 0 for NaN.
TEST(TruncateToInteger, TowardZeroAndSaturated) {
    EXPECT_EQ(tav::TruncateToInteger(2.9), 2);
    EXPECT_EQ(tav::TruncateToInteger(-2.9), -2);
    EXPECT_EQ(tav::TruncateToInteger(-0.5), 0);
    EXPECT_EQ(tav::TruncateToInteger(1e300), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(tav::TruncateToInteger(-1e300), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(tav::TruncateToInteger(std::nan("")), 0);
}

}  // namespace
