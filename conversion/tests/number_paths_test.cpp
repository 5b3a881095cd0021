// The exact fast path of ParseReal and the one-pass field reader must give
// the very bits the general path gives, on every form they take: a big
// export is read almost wholly through them, and a difference in the last
// bit of one value could move the peak or change a printed digit.

#include "conversion/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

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

TEST(ParseRealPaths, FastPathGivesTheGeneralPathsBits) {
    Prng prng(20240318);
    for (int i = 0; i < 3'000'000; ++i) {
        const char sep = i % 2 ? ',' : '.';
        const std::string text = RandomNumber(prng, sep);
        const auto fast = ParseReal(text, ',', '.');
        const auto general = detail::ParseRealGeneral(text, ',', '.');
        ASSERT_TRUE(fast && general) << text;
        ASSERT_TRUE(SameBits(*fast, *general)) << text;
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

}  // namespace
}  // namespace quorvel
