// The exact fast path of ParseReal and the one-pass field reader must give
// the very bits the general path gives, on every form they take: a big
// export is read almost wholly through them, and a difference in the last
// bit of one value could move the peak or change a printed digit.

#include "conversion/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/error.h"
#include "test_support/wrappers.h"

namespace quorvel {
namespace {

// SplitMix64: the same numbers with every compiler and library.
class Prng {
public:
    explicit Prng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int Below(int bound) { return static_cast<int>(Next() % static_cast<std::uint64_t>(bound)); }

private:
    std::uint64_t state_;
};

// A number as an instrument or a person might write it: 1 to 21 digits
// (the fast path takes 19), a separator somewhere among them or none,
// leading and trailing zeros now and then, a sign, and an exponent from -40
// to 40 in its various spellings, which carries forms in and out of the
// fast path's reach of 10^+-27.
std::string RandomNumber(Prng& prng, char sep) {
    std::string text;
    switch (prng.Below(4)) {
    case 0: text += '-'; break;
    case 1: if (prng.Below(4) == 0) text += '+'; break;
    default: break;
    }
    const int digits = 1 + prng.Below(21);
    const int separatorAt = prng.Below(3) == 0 ? -1 : prng.Below(digits + 1);
    const bool leadingZeros = prng.Below(6) == 0;
    const bool trailingZeros = prng.Below(6) == 0;
    for (int k = 0; k < digits; ++k) {
        if (k == separatorAt) text += sep;
        char d = static_cast<char>('0' + prng.Below(10));
        if ((leadingZeros && k < digits / 3) || (trailingZeros && k >= digits - digits / 3)) d = '0';
        text += d;
    }
    if (separatorAt == digits) text += sep;
    if (prng.Below(3) != 0) {
        text += prng.Below(2) ? 'E' : 'e';
        const int exponent = prng.Below(81) - 40;
        if (exponent < 0) text += '-';
        else if (prng.Below(3) == 0) text += '+';
        if (prng.Below(8) == 0) text += '0';
        text += std::to_string(exponent < 0 ? -exponent : exponent);
    }
    return text;
}

bool SameBits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

// One table of the forms the fast path meets, each read by both paths.
TEST(ParseRealPaths, FastPathGivesTheGeneralPathsBits) {
    std::mt19937_64 rng(12345);
    Prng prng(20240318);
    struct Forms {
        const char* name;
        int count;
        char sep;  // the reader's separator, '.' reading as one too
        std::function<std::string(int i)> next;
    };
    const Forms table[] = {
        // Integer significands of 0 to 64 bits, exponents -40 to 39: the
        // fast path's 19 digits and 10^+-27 from within and without.
        {"significand and exponent", 300'000, '.',
         [&rng](int) {
             const std::uint64_t m = rng() >> (rng() % 64);
             const int e = static_cast<int>(rng() % 80) - 40;
             char buf[64];
             const int len = std::snprintf(buf, sizeof buf, "%llue%d", static_cast<unsigned long long>(m), e);
             return std::string(buf, static_cast<std::size_t>(len));
         }},
        // Numbers as written, under either separator.
        {"as written", 3'000'000, ',', [&prng](int i) { return RandomNumber(prng, i % 2 ? ',' : '.'); }},
    };
    for (const Forms& forms : table) {
        SCOPED_TRACE(forms.name);
        for (int i = 0; i < forms.count; ++i) {
            const std::string text = forms.next(i);
            const auto fast = ParseReal(text, forms.sep, '.');
            const auto general = detail::ParseRealGeneral(text, forms.sep, '.');
            ASSERT_TRUE(fast && general) << text;
            ASSERT_TRUE(SameBits(*fast, *general)) << text;
        }
    }
}

// What the field reader must give: the field cut out at the first
// terminator and read the general way, then stored.
struct Stored {
    std::optional<double> value;
    std::string error;
};

Stored ReadCut(const std::string& line, char terminator, char sep) {
    const std::size_t end = line.find(terminator);
    if (end == std::string::npos) return {};
    const auto v = detail::ParseRealGeneral(std::string_view(line).substr(0, end), sep, '.');
    if (!v) return {};
    try {
        return {StoreReal(*v), ""};
    } catch (const Error& e) {
        return {std::nullopt, e.what()};
    }
}

Stored ReadBefore(const std::string& line, char terminator, char sep) {
    const StoredRead read = ParseStoredRealBefore(line, terminator, sep, '.');
    switch (read.status) {
    case ReadStatus::Ok: return {read.value, ""};
    case ReadStatus::Overflow: return {std::nullopt, kOverflowMessage};
    case ReadStatus::NotRead: break;
    }
    return {};
}

TEST(ParseRealPaths, FieldReaderGivesTheCutFieldsValue) {
    // Value lines as exports hold them ("123.456# ch 0001 AU"), and lines a
    // careless reader would misread: spaces around the number, no '#', a
    // second '#', a value beyond the double range, a separator that is the
    // terminator itself.
    const char* const tails[] = {"# ch 0001 AU", "#", " #", "#1#", "", "E", "e400#", "e-400#", "1;#", "#e5"};
    Prng prng(7);
    for (int i = 0; i < 1'000'000; ++i) {
        const char sep = "..,,#;e "[prng.Below(8)];
        const char terminator = prng.Below(5) == 0 ? ';' : '#';
        std::string line = prng.Below(8) == 0 ? " " : "";
        line += RandomNumber(prng, prng.Below(2) ? sep : '.');
        line += tails[prng.Below(std::size(tails))];

        const Stored got = ReadBefore(line, terminator, sep);
        if (terminator == sep) {
            // Left to the caller, who cuts the field first.
            ASSERT_TRUE(!got.value && got.error.empty()) << line;
            continue;
        }
        const Stored expected = ReadCut(line, terminator, sep);
        ASSERT_EQ(got.error, expected.error) << line;
        ASSERT_EQ(got.value.has_value(), expected.value.has_value()) << line << " sep " << sep;
        if (got.value) {
            ASSERT_EQ(std::memcmp(&*got.value, &*expected.value, sizeof(double)), 0) << line;
        }
    }
}


// The reader as it stands, written out plainly: a short form through the x87
// multiply or divide, anything else through the general path. A faster
// reader (one without the divide was tried) must give these very bits.
long double DividedReference(std::uint64_t digits, int power, bool negative) {
    long double scale = 1;
    for (int k = 0; k < (power < 0 ? -power : power); ++k) scale *= 10;  // exact up to 10^27
    const long double m = static_cast<long double>(digits);
    const long double v = power >= 0 ? m * scale : m / scale;
    return negative ? -v : v;
}

bool SameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Today's reader on a text: a short form ([+-]digits[sep digits][(E|e)[+-]
// up to three digits], at most 19 digits, a power within +-27) through the
// divide, anything else through the general path.
std::optional<long double> ReferenceRead(std::string_view text, char sep) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::uint64_t digits = 0;
    int count = 0;
    int power = 0;
    bool inFraction = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
            ++count;
            if (inFraction) --power;
        } else if ((c == sep || c == '.') && !inFraction) {
            inFraction = true;
        } else {
            break;
        }
    }
    bool isShort = count > 0 && count <= 19;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
        int e = 0;
        std::size_t expDigits = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++expDigits) {
            if (expDigits < 4) e = e * 10 + (text[i] - '0');
        }
        if (expDigits == 0 || expDigits > 3) isShort = false;
        power += expNegative ? -e : e;
    }
    if (isShort && i == text.size() && power >= -27 && power <= 27)
        return DividedReference(digits, power, negative);
    return detail::ParseRealGeneral(text, sep, '.');
}

// Every form the tests above and beside use, and the edges of the short
// forms (the exact range's ends, 19 digits, a double's midpoints), read
// through ParseReal and the field reader, against the plain reader.
TEST(ShortReader, EveryNumberFormGivesThePlainReadersBits) {
    const std::string manyNines(19, '9');
    const std::vector<std::string> texts = {
        // signs, separators, trailing and leading zeros, zero itself
        "0", "-0", "+0", "0.0", "-0.000e5", "0e27", "000123.4500", "1.5", "1,5", ",5", "1,", "-0,25",
        "+3e2", "1,e1", "7E+0", "7e-0", "0.5", "-0.5", "0.25", "1.000000E+00", "1.000000E-00",
        "1500000000000000000000", "1500000000000000000", "10000000000000000000", "1.0000000000000000000",
        // instrument values: seven or eight digits and a small exponent
        "1.234567E-03", "-9.876543E+02", "2.5E-3", "1.25E-3", "0.000125", "4.5E2", "999.999", "-3.25",
        "7.9849329", "7.404474", "81.2342765", "273.995711", "954.0066351e-3", "82.50954468e-15",
        "43,1517224E-11", "0.1", "0.2", "0.3", "123456789.123456789", "3.14159265358979323",
        "0,0012345", "-1.5E-05", "0.000000E+00", "-0.000000E+00", "1.000000E-27", "5E-1", "0.1000000000000000000",
        "9999999999999999999e-27", "9999999999999999999e-1", "1e-1", "0.0000000000000000001",
        "7450580596923828125e-27", "1152921504606846976e-27", "0.30000000000000004", "2.675e-3",
        // the ends of the exact range and just past them
        "1e27", "1e-27", "9e27", "9e-27", "1e28", "1e-28", manyNines, manyNines + "e27",
        manyNines + "e-27", "0." + manyNines, "1844674407370955161", "1844674407370955161e-27",
        "18446744073709551615", "9223372036854775808e-19", "9007199254740993", "9007199254740993e-16",
        "123456789012345678", "1234567890123456789e5", "1234567890123456789e-5",
        // doubles at their last digit, where extended then double rounds twice
        "1.7976931348623157e308", "2.2250738585072014e-308", "4.9406564584124654e-324",
        "2.4703282292062328e-324", "8.98846567431158e307", "1e23", "9007199254740992.5",
        "9007199254740993.0", "4503599627370496.5", "4503599627370497.5",
        // subnormal-ish, huge and long: the general path, unchanged
        "1e-330", "1e-4000", "1e309", "-2e4000", "12345678901234567890123e-3", "1e-99999", "0e999999999999",
        "1" + std::string(4999, '0') + "e-4999", "1." + std::string(7000, '0') + "1",
    };
    for (const std::string& text : texts) {
        for (const char sep : {'.', ','}) {
            SCOPED_TRACE(text + " sep " + sep);
            const auto expected = ReferenceRead(text, sep);
            const auto got = ParseReal(text, sep, '.');
            ASSERT_EQ(got.has_value(), expected.has_value());
            if (!got) continue;
            EXPECT_TRUE(SameBits(*got, *expected));
            const StoredRead stored = ParseStoredRealBefore(text + "# ch 0001 AU", '#', sep, '.');
            const double asDouble = static_cast<double>(*expected);
            if (std::isfinite(asDouble)) {
                ASSERT_EQ(stored.status, ReadStatus::Ok);
                EXPECT_TRUE(SameDouble(stored.value, asDouble));
            } else {
                EXPECT_EQ(stored.status, ReadStatus::Overflow);
            }
        }
    }
}

// The field reader stores a short form with a fraction, digits / 10^k,
// through a 64 x 64-bit product instead of the x87 divide, and divides only
// where the product leaves the rounding open. Both must give the divide's
// bits: every k, 1 to 19 digits, trailing zeros, exact quotients, and values
// a hair from a double's midpoint, where the rounding to extended decides
// the double and the product must step aside.
TEST(StoredQuotient, WithoutDivideGivesTheDividesBits) {
    std::uint64_t powersOfTen[20] = {1};
    for (int n = 1; n < 20; ++n) powersOfTen[n] = powersOfTen[n - 1] * 10;
    Prng prng(20261218);
    struct Pair {
        std::uint64_t digits;
        int k;
    };
    const auto randomDigits = [&](int count) { return prng.Next() % powersOfTen[count]; };
    struct Source {
        const char* name;
        int count;
        std::function<Pair(int i)> next;
        double maxFallbackShare;  // of the pairs the divide settles
    };
    const Source sources[] = {
        {"digits 1 to 40000 at every k", 40'000 * 27,
         [](int i) { return Pair{static_cast<std::uint64_t>(i / 27 + 1), i % 27 + 1}; }, 0.01},
        {"1 to 19 random digits", 4'000'000,
         [&](int) { return Pair{randomDigits(1 + prng.Below(19)), 1 + prng.Below(27)}; }, 0.005},
        {"trailing zeros", 300'000,
         [&](int) {
             const int count = 1 + prng.Below(19);
             const int zeros = prng.Below(count);
             return Pair{randomDigits(count - zeros) * powersOfTen[zeros], 1 + prng.Below(27)};
         },
         0.005},
        // digits = q * 5^k: digits / 10^k = q / 2^k, exact in both formats
        // while q has at most 53 bits.
        {"exact quotients", 300'000,
         [&](int) {
             const int k = 1 + prng.Below(27);
             std::uint64_t five = 1;
             for (int j = 0; j < k; ++j) five *= 5;
             return Pair{1 + prng.Next() % (powersOfTen[19] / five), k};
         },
         0.005},
        // The digits nearest to a double's midpoint times 10^k, and their
        // neighbours: within 2^-64 of a midpoint, the rounding to extended
        // decides which way the double goes.
        {"near a double's midpoint", 300'000,
         [&](int i) {
             for (;;) {
                 const int k = 1 + prng.Below(27);
                 const std::uint64_t seed = randomDigits(10 + prng.Below(10));
                 if (seed == 0) continue;
                 const double v = detail::StoredQuotientByDivide(seed, k);
                 const long double midpoint =
                     (static_cast<long double>(v) + static_cast<long double>(std::nextafter(v, 1e300))) / 2;
                 long double scale = 1;
                 for (int j = 0; j < k; ++j) scale *= 10;
                 const long double scaled = std::nearbyint(midpoint * scale) + static_cast<long double>(i % 3 - 1);
                 if (scaled >= 1 && scaled < 1e19L) return Pair{static_cast<std::uint64_t>(scaled), k};
             }
         },
         1.0},
    };
    std::int64_t fallbacks = 0;
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        int declined = 0;
        for (int i = 0; i < source.count; ++i) {
            const Pair pair = source.next(i);
            const double expected = detail::StoredQuotientByDivide(pair.digits, pair.k);
            const auto got = detail::StoredQuotientWithoutDivide(pair.digits, pair.k);
            if (!got) {
                ++declined;
                continue;
            }
            ASSERT_TRUE(SameDouble(*got, expected)) << pair.digits << "e-" << pair.k;
        }
        EXPECT_LE(declined, source.maxFallbackShare * source.count);
        fallbacks += declined;
    }
    // 5 values of the significand's 2048 low ones are left to the divide.
    EXPECT_GT(fallbacks, 0);
}

// The same pairs through the field reader, as text: the product, and the
// divide where the product declines, must both reach the value stored.
TEST(StoredQuotient, FieldReaderGivesTheDividesBits) {
    Prng prng(42);
    int declined = 0;
    for (int i = 0; i < 200'000; ++i) {
        const std::uint64_t digits = prng.Next() % 10'000'000'000'000'000'000ull;
        const int k = 1 + prng.Below(27);
        if (!detail::StoredQuotientWithoutDivide(digits, k)) ++declined;
        std::string text = i % 2 ? "-" : "";
        text += std::to_string(digits);
        text += "e-";
        text += std::to_string(k);
        const StoredRead read = ParseStoredRealBefore(text + "# ch 0001 AU", '#', '.', '.');
        ASSERT_EQ(read.status, ReadStatus::Ok) << text;
        const double expected = detail::StoredQuotientByDivide(digits, k);
        ASSERT_TRUE(SameDouble(read.value, i % 2 ? -expected : expected)) << text;
    }
    EXPECT_GT(declined, 0);
}

}  // namespace
}  // namespace quorvel
