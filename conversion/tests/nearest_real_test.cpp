// A series holds the double nearest to each text, as strtod and NumPy read
// it, while the tables keep their route through extended precision: the
// same text is accepted or refused alike by both, and only the rounding of
// what is accepted differs.

#include "conversion/cell_text.h"
#include "conversion/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "conversion/column_pass.h"
#include "conversion/line_fields.h"
#include "conversion/line_list.h"
#include "conversion/peak_trace.h"
#include "conversion/series.h"
#include "conversion/table_writer.h"
#include "test_support/wrappers.h"
#include "tools/export_generator.h"

namespace quorvel {
namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The route the tables take: ParseReal, then the store to double.
StoredRead ThroughExtended(std::string_view text, char sep) {
    const auto v = ParseReal(text, sep, '.');
    if (!v) return {};
    const auto stored = TryStoreReal(*v);
    if (!stored) return {0, ReadStatus::Overflow};
    return {*stored, ReadStatus::Ok};
}

// Texts whose value through extended precision is one unit in the last
// place off the nearest double (found by comparing the two routes on random
// short decimals), in the forms exports and tables write.
TEST(NearestReal, TextsThatExtendedPrecisionRoundsTwice) {
    const struct {
        const char* text;
        char sep;
    } cases[] = {
        {"7.9849329", '.'},      {"7,9849329", ','},      {"-7.9849329", '.'},     {"7.404474", '.'},
        {"81.2342765", '.'},     {"273.995711", '.'},     {"3.2560114", '.'},      {"2.522702", '.'},
        {"30.6491460", '.'},     {"88,856541", ','},      {"535.413297", '.'},     {"7.06883918e-1", '.'},
        {"954.0066351e-3", '.'}, {"82.50954468e-15", '.'}, {"43,1517224E-11", ','}, {"  +18.9907667  ", '.'},
        // Past 19 digits, on the general path.
        {"4.1101500000000048551385134487645700573921203613281250000000000001", '.'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const double expected = StrtodValue(c.text, c.sep);
        const StoredRead extended = ThroughExtended(c.text, c.sep);
        ASSERT_EQ(extended.status, ReadStatus::Ok);
        EXPECT_NE(extended.value, expected);  // the case is one where the routes differ
        EXPECT_EQ(std::abs(extended.value - expected), std::nextafter(std::abs(expected), INFINITY) - std::abs(expected));

        const StoredRead whole = ParseNearestReal(c.text, c.sep, '.');
        EXPECT_EQ(whole.status, ReadStatus::Ok);
        EXPECT_TRUE(SameBits(whole.value, expected)) << whole.value;
        const StoredRead before = ParseNearestRealBefore(std::string(c.text) + "# ch 0001 AU", '#', c.sep, '.');
        EXPECT_EQ(before.status, ReadStatus::Ok);
        EXPECT_TRUE(SameBits(before.value, expected)) << before.value;
    }
    EXPECT_EQ(ParseNearestReal("7.9849329", '.', '.').value, 7.9849329);
}

// The edges of the range and the forms that leave the short path: same
// status as through extended precision, the value strtod's.
TEST(NearestReal, RangeEdgesKeepTheirStatus) {
    // 2^1024 - 2^970 - 2^958: strtod gives DBL_MAX, but extended precision
    // rounds it to the midpoint 2^1024 - 2^970, which the store rounds up to
    // infinity. It was refused as an overflow and still is: only accepted
    // values change.
    const std::string belowOverflowMidpoint =
        "179769313486231580791292642902453415309845787113069029858454722266046216411047774332345780804895600570713882"
        "650222385346140229318794088235584792696205205047170264405176630220321391035420828593274296778316397556443483"
        "167061253038320101439435455126573982637577540498269301135776858923438706272423030406195970048";
    const struct {
        std::string text;
        ReadStatus status;
    } cases[] = {
        {"1.7976931348623157e308", ReadStatus::Ok},
        {"1.7976931348623158e308", ReadStatus::Ok},
        {"-1.7976931348623158e308", ReadStatus::Ok},
        {belowOverflowMidpoint, ReadStatus::Overflow},
        {"1.797693134862315807e308", ReadStatus::Ok},
        {"1.797693134862315808e308", ReadStatus::Overflow},
        {"1e309", ReadStatus::Overflow},
        {"-2e4000", ReadStatus::Overflow},
        {"1e4933", ReadStatus::NotRead},  // beyond the extended range: not a real at all
        {"2.2250738585072014e-308", ReadStatus::Ok},
        {"2.2250738585072011e-308", ReadStatus::Ok},  // subnormal
        {"4.9406564584124654e-324", ReadStatus::Ok},
        {"2.4703282292062328e-324", ReadStatus::Ok},  // just above half the smallest: rounds up to it
        {"2.4703282292062327e-324", ReadStatus::Ok},  // just below: 0
        {"1e-330", ReadStatus::Ok},
        {"1e-99999", ReadStatus::Ok},
        {"-0", ReadStatus::Ok},
        {"-0.000e5", ReadStatus::Ok},
        {"0e999999999999", ReadStatus::Ok},
        {"9007199254740993", ReadStatus::Ok},         // 2^53 + 1: beyond the short path's exact significands
        {"123456789012345678", ReadStatus::Ok},       // 18 digits
        {"1234567890123456789e5", ReadStatus::Ok},    // 19 digits and a power the double cannot hold exactly
        {"1e23", ReadStatus::Ok},
        {"8.98846567431158e307", ReadStatus::Ok},
        {"1" + std::string(4999, '0') + "e-4999", ReadStatus::Ok},
        {"0." + std::string(7000, '0') + "123e7001", ReadStatus::Ok},
        {"1." + std::string(7000, '0') + "1", ReadStatus::Ok},  // past the digits kept: the sticky digit
        {"1,5", ReadStatus::NotRead},  // with '.' as the separator
        {"1.5.", ReadStatus::NotRead},
        {"nan", ReadStatus::NotRead},
        {"inf", ReadStatus::NotRead},
        {"0x1p3", ReadStatus::NotRead},
        {"\t1", ReadStatus::NotRead},
        {"", ReadStatus::NotRead},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        const StoredRead extended = ThroughExtended(c.text, '.');
        const StoredRead nearest = ParseNearestReal(c.text, '.', '.');
        EXPECT_EQ(extended.status, c.status);
        EXPECT_EQ(nearest.status, c.status);
        if (c.status == ReadStatus::Ok) {
            EXPECT_TRUE(SameBits(nearest.value, StrtodValue(c.text, '.'))) << nearest.value;
        }
        const StoredRead before = ParseNearestRealBefore(c.text + "#", '#', '.', '.');
        EXPECT_EQ(before.status, c.text.empty() ? ReadStatus::NotRead : c.status);
        if (before.status == ReadStatus::Ok) {
            EXPECT_TRUE(SameBits(before.value, nearest.value));
        }
    }
    EXPECT_EQ(ParseNearestReal("2.4703282292062328e-324", '.', '.').value, DBL_TRUE_MIN);
    EXPECT_TRUE(std::signbit(ParseNearestReal("-0", '.', '.').value));
}

// SplitMix64: the same strings with every compiler and library.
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

// Random digits: 1 to 24 of them (the short path takes 19, the exact double
// one 15 or 16), a separator anywhere or none, a sign, and an exponent
// mostly near 0, now and then at the edges of the double range.
std::string RandomDigits(Prng& prng, char sep) {
    std::string text;
    if (prng.Below(3) == 0) text += '-';
    const int digits = 1 + prng.Below(24);
    const int separatorAt = prng.Below(4) == 0 ? -1 : prng.Below(digits + 1);
    for (int k = 0; k < digits; ++k) {
        if (k == separatorAt) text += sep;
        text += static_cast<char>('0' + prng.Below(10));
    }
    if (separatorAt == digits) text += sep;
    if (prng.Below(2) == 0) {
        const int kind = prng.Below(10);
        const int exponent = kind == 0 ? 280 + prng.Below(60) : kind == 1 ? -(300 + prng.Below(60)) : prng.Below(61) - 30;
        text += prng.Below(2) ? 'e' : 'E';
        text += std::to_string(exponent);
    }
    return text;
}

TEST(NearestReal, RandomDigitStringsReadAsStrtodReadsThem) {
    Prng prng(20241216);
    int differing = 0;
    for (int i = 0; i < 200000; ++i) {
        const char sep = i % 2 ? ',' : '.';
        const std::string text = RandomDigits(prng, sep);
        const StoredRead extended = ThroughExtended(text, sep);
        const StoredRead nearest = ParseNearestReal(text, sep, '.');
        ASSERT_EQ(nearest.status, extended.status) << text;
        const StoredRead before = ParseNearestRealBefore(text + "# ch 0001 AU", '#', sep, '.');
        ASSERT_EQ(before.status, extended.status) << text;
        if (nearest.status != ReadStatus::Ok) continue;
        const double expected = StrtodValue(text, sep);
        ASSERT_TRUE(SameBits(nearest.value, expected)) << text;
        ASSERT_TRUE(SameBits(before.value, expected)) << text;
        if (!SameBits(extended.value, expected)) ++differing;
    }
    // The strings do reach the cases that matter, a few in ten thousand
    // (21 with this seed).
    EXPECT_GE(differing, 10);
}

// An export of such values: the series (and the rows --matrix writes, and
// a chosen column or band) hold strtod's doubles; the peak column's table
// prints what it printed.
TEST(NearestReal, SeriesTakesTheNearestWhileTheTableKeepsItsBytes) {
    Prng prng(5);
    ExportSpec spec;
    constexpr int kValues = 6;
    for (int j = 0; j < 200; ++j) {
        spec.times.push_back(std::to_string(j) + ".9849329");
        std::vector<std::string> row;
        for (int c = 0; c < kValues; ++c) {
            std::string text = RandomDigits(prng, '.');
            // Below the peak column's values, so that it stays the peak.
            if (const StoredRead read = ThroughExtended(text, '.'); read.status != ReadStatus::Ok || read.value >= 1)
                text = "0.5";
            row.push_back(text);
        }
        spec.values.push_back(row);
    }
    // Column 4 holds the peak, and its values are ones the routes round apart.
    const char* const column4[] = {"7.404474", "81.2342765", "273.995711", "3.2560114", "7.9849329"};
    for (int j = 0; j < 200; ++j) spec.values[static_cast<std::size_t>(j)][3] = column4[j % 5];
    // Just above a midpoint between two doubles that a 15-digit rounding
    // boundary also falls between: here the two routes print differently.
    spec.values[100][3] = "4.1101500000000048551385134487645700573921203613281250000000000001";
    spec.labels = {"7.404474 nm", "81.2342765 nm", "273.995711 nm", "3.2560114 nm", "7.9849329 nm", "2.522702 nm"};
    const LineList lines(MakeExport(spec));

    for (const char sep : {'.', ','}) {
        SCOPED_TRACE(sep);
        LineListSource source(lines);
        const Series series = ReadSeries(source, sep);
        ASSERT_EQ(series.records, 200);
        std::vector<double> rows;
        const PeakScan scan = ScanPeak(source, sep);
        ReadSeriesRows(
            source, scan, sep, [](const std::vector<std::string>&) {},
            [&rows](double time, const std::vector<double>& values) {
                rows.push_back(time);
                rows.insert(rows.end(), values.begin(), values.end());
            });
        for (std::size_t j = 0; j < 200; ++j) {
            const double time = StrtodValue(spec.times[j], '.');
            EXPECT_TRUE(SameBits(series.times[j], time)) << spec.times[j];
            EXPECT_TRUE(SameBits(rows[j * (kValues + 1)], time)) << spec.times[j];
            for (std::size_t c = 0; c < kValues; ++c) {
                const double value = StrtodValue(spec.values[j][c], '.');
                EXPECT_TRUE(SameBits(series.values[j * kValues + c], value)) << spec.values[j][c];
                EXPECT_TRUE(SameBits(rows[j * (kValues + 1) + 1 + c], value)) << spec.values[j][c];
            }
        }
        EXPECT_EQ(series.values[100 * kValues + 3], 4.1101500000000053);
        // The labels' wavelengths too.
        const double wavelengths[] = {7.404474, 81.2342765, 273.995711, 3.2560114, 7.9849329, 2.522702};
        ASSERT_EQ(series.wavelengths.size(), std::size_t{kValues});
        for (std::size_t c = 0; c < kValues; ++c) EXPECT_EQ(series.wavelengths[c], wavelengths[c]);
        // A chosen column or band, as the batch command streams it, is the
        // window's, taken from the series.
        for (const int halfWidth : {0, 1, 2}) {
            const ColumnTrace trace = TraceAt(series, 4, halfWidth);
            std::vector<double> times;
            std::vector<double> means;
            ReadColumnBand(source, scan, trace.firstColumn, trace.lastColumn, sep, [&](double time, double mean) {
                times.push_back(time);
                means.push_back(mean);
            });
            EXPECT_EQ(times, trace.times);
            EXPECT_EQ(means, trace.values) << halfWidth;
        }

        // The table: column 4, each value as the route through extended
        // precision prints it. 4.11015000…0001 prints as 4.11015 there; the
        // nearest double would print 4.11015000000001.
        LineListSource again(lines);
        const PeakTrace trace = ExtractTrace(again, sep);
        const std::string table = TableText(trace.times, trace.values, sep, "\n");
        std::string expected = std::string(kTraceHeader) + "\n";
        for (std::size_t j = 0; j < 200; ++j) {
            const std::string value = j == 100 ? "4" + std::string(1, sep) + "11015"
                                               : WithSeparator(column4[j % 5], sep);
            expected += RealToText(StoreReal(TextToReal(WithSeparator(spec.times[j], sep), sep)), sep) + "    " + value + "\n";
        }
        EXPECT_EQ(table, expected);
        EXPECT_EQ(RealToText(series.values[100 * kValues + 3], sep), "4" + std::string(1, sep) + "11015000000001");
    }
}

}  // namespace
}  // namespace quorvel
