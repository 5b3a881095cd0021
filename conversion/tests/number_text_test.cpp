/*
 * Checks the conversions between text and numbers: strings to 32-bit integers, strings to
 * extended-precision reals, the narrowing of those to double, and doubles back to text. Tables of
 * inputs drive most tests, and refusals are compared by their whole message. The range tests feed
 * TextToReal's result into StoreReal, which keeps the limits of reading apart from the limits of
 * storing.
 */
#include "conversion/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "conversion/error.h"
#include "test_support/wrappers.h"

namespace quorvel {
namespace {

// Turns the outcome into a string, so a call that unexpectedly succeeds shows up as a plain
// mismatch against the expected message. An exception of a type other than Error passes through
// and fails the test.
std::string ErrorOf(auto&& call) {
    try {
        call();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

// Hex digits give a 32-bit pattern, so "$FFFFFFFF" is -1, while decimal 2147483648 is refused
// below. "$000000001" has nine digits and still passes: the limit is on the value, not the digit
// count.
TEST(TextToInteger, AcceptedForms) {
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"42", 42},          {" 42", 42},           {"   -7", -7},         {"+5", 5},
        {"007", 7},          {"2147483647", 2147483647},                   {"-2147483648", INT32_MIN},
        {"$1A", 26},         {"x1a", 26},           {"X1A", 26},           {"0x1A", 26},
        {"0XfF", 255},       {"$FFFFFFFF", -1},     {"$80000000", INT32_MIN},
        {"$000000001", 1},   {"  $7fffffff", INT32_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextToInteger(c.text), c.value);
    }
}

// Spaces may lead but not trail, and a tab doesn't count as one. A sign can't be combined with a
// hex prefix, and either needs at least one digit after it.
TEST(TextToInteger, RefusedFormsNameTheWholeText) {
    const char* cases[] = {
        "",        "   ",      "42 ",        "\t42",       "-$1A",        "+0x1",      "4 2",
        "2147483648", "-2147483649", "99999999999999999999", "$100000000", "$",  "0x", "x",
        "1,5",     "1.5",      "+",          "-",          "0x1G",        "1e3",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ErrorOf([&] { TextToInteger(text); }),
                  std::string("'") + text + "' is not a valid integer value");
    }
}

// Unlike integers, reals may have trailing spaces. Digits may be absent on one side of the
// separator, but a lone separator is refused below.
TEST(TextToReal, AcceptedForms) {
    const struct {
        const char* text;
        char sep;
        long double value;
    } cases[] = {
        {"1,5 ", ',', 1.5L},   {"1.5", '.', 1.5L},      {"2,5E-3", ',', 2.5e-3L},
        {"  -0,25  ", ',', -0.25L}, {",5", ',', 0.5L},  {"1,", ',', 1.0L},
        {"+3e2", ',', 300.0L}, {"1,e1", ',', 10.0L},    {"0", '.', 0.0L},
        {"000123.4500", '.', 123.45L}, {"7E+0", '.', 7.0L}, {"1500000000000000000000", '.', 1.5e21L},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The comparison is exact, so the expected values need their L suffix: a plain 123.45
        // would be rounded to double first and differ from the extended result.
        EXPECT_EQ(TextToReal(c.text, c.sep), c.value);
    }
}

TEST(TextToReal, RefusedForms) {
    const struct {
        const char* text;
        char sep;
    } cases[] = {
        {"1,5 ", '.'},  {"1.5", ','},  {"1,2,3", ','}, {"", ','},     {"  ", ','},   {",", ','},
        {"-", ','},     {"e5", ','},   {",e5", ','},   {"1e", ','},   {"1e+", ','},  {"\t1", ','},
        {"1 2", ','},   {"nan", '.'},  {"inf", '.'},   {"0x1p3", '.'}, {"1e99999", '.'},
        {"１", '.'},    {"1d5", '.'},  {"--1", '.'},
        // Beyond the extended range: invalid, not overflow.
        {"1e4933", '.'}, {"1e999999999999", '.'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ErrorOf([&] { TextToReal(c.text, c.sep); }),
                  std::string("'") + c.text + "' is not a valid floating point value");
    }
}

TEST(TextToReal, RoundsTheExactDecimalOnceToExtended) {
    // 0.1 is not a double: once to extended and then to double may differ from
    // once to double, and it is the extended value we must see here.
    EXPECT_EQ(TextToReal("0.1", '.'), 0.1L);
    EXPECT_EQ(TextToReal("123456789.123456789", '.'), 123456789.123456789L);
    // 20 significant digits and a long exponent take the general path.
    EXPECT_EQ(TextToReal("12345678901234567890123e-3", '.'), 12345678901234567890.123L);
    // Far below the smallest double, yet still within the extended range, so it must not become
    // zero here.
    EXPECT_EQ(TextToReal("1e-4000", '.'), 1e-4000L);
    // Too small even for extended gives zero without an error, whereas "1e99999" is refused.
    EXPECT_EQ(TextToReal("1e-99999", '.'), 0.0L);
    // With zero digits the exponent has no effect, though a 1 with this exponent is refused.
    EXPECT_EQ(TextToReal("0e999999999999", '.'), 0.0L);
    // 5 000 digits: the value is still exact to the last bit.
    EXPECT_EQ(TextToReal("1" + std::string(4999, '0') + "e-4999", '.'), 1.0L);
    // The digits put the 1 at 10^-5000 and the exponent brings it back to 1. Range has to be
    // judged on both together, as 1e5000 alone is too large.
    EXPECT_EQ(TextToReal("0." + std::string(4999, '0') + "1e5000", '.'), 1.0L);
    // -0.0 equals 0.0, so only the sign bit can show that the minus was kept.
    EXPECT_TRUE(std::signbit(TextToReal("-0", '.')));
}

TEST(StoreReal, OverflowAndUnderflow) {
    EXPECT_EQ(StoreReal(TextToReal("1e308", '.')), 1e308);
    // 1e309 fits the extended range, so reading succeeds and the error comes from StoreReal.
    EXPECT_EQ(ErrorOf([] { StoreReal(TextToReal("1e309", '.')); }), "Floating point overflow");
    EXPECT_EQ(ErrorOf([] { StoreReal(TextToReal("-2e4000", '.')); }), "Floating point overflow");
    EXPECT_EQ(StoreReal(TextToReal("1e-330", '.')), 0.0);
    EXPECT_EQ(StoreReal(TextToReal("5e-324", '.')), std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(StoreReal(1.7976931348623157e308L), DBL_MAX);
}

// At most 15 significant digits, without trailing zeros. 0.0001 and 1e14 print plain, while
// 0.00001 and 1e15 take an exponent.
TEST(RealToText, Layout) {
    const struct {
        double value;
        const char* comma;
    } cases[] = {
        {0.5, "0,5"},
        {12.25, "12,25"},
        {100, "100"},
        {0.0001, "0,0001"},
        {0.00001, "1E-5"},
        {1e15, "1E15"},
        {999999999999999.0, "999999999999999"},
        {1.234567890123456e15, "1,23456789012346E15"},
        {-2.5, "-2,5"},
        {0.0, "0"},
        {-0.0, "0"},
        {1.0 / 3, "0,333333333333333"},
        {2.0 / 3, "0,666666666666667"},
        {0.1, "0,1"},
        {1e100, "1E100"},
        {-1.5e-7, "-1,5E-7"},
        {123456789012344.5, "123456789012345"},  // a tie goes away from zero
        {1234567890123445.0, "1,23456789012345E15"},
        {-123456789012344.5, "-123456789012345"},
        {9.999999999999999e14, "1E15"},          // rounding carries into a new digit
        {0.00099999999999999999, "0,001"},
        {DBL_MAX, "1,79769313486232E308"},
        {5e-324, "4,94065645841247E-324"},
        {1e21, "1E21"},
        {123456.0, "123456"},
        {1e14, "100000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comma);
        EXPECT_EQ(RealToText(c.value, ','), c.comma);
        std::string dot = c.comma;
        for (char& ch : dot) {
            if (ch == ',') ch = '.';
        }
        EXPECT_EQ(RealToText(c.value, '.'), dot);
    }
}

// Exact ties round away from zero, so these doubles, written with a final 5 but stored just below
// the tie, must round down.
TEST(RealToText, RoundsTheExactBinaryValue) {
    // Stored as 1.00000021936534499999993...: the 16th digit is a 4, though
    // rounding to 21 digits first would make it a 5 and round up wrongly.
    EXPECT_EQ(RealToText(1.000000219365345, '.'), "1.00000021936534");
    EXPECT_EQ(RealToText(1.000000220020135, '.'), "1.00000022002013");
    // Stored as 1.000000000000000444...: below the tie.
    EXPECT_EQ(RealToText(1.0000000000000005, '.'), "1");
}

}  // namespace
}  // namespace quorvel
