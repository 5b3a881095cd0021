/*
 * Checks the two ways of choosing a colour scale's value range: the plain one, which spans the
 * values that are not NaN, and the robust one, which may leave out extremes. The first test runs
 * its data sets through both, so the plain range also serves as the outer bound of the robust one.
 * The later tests look at the limits themselves. A synthetic decay supplies the ordinary data.
 */
#include "conversion/colour_range.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace quorvel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A decay over 200 records in 50 columns, as a kinetics series looks.
std::vector<double> Decay()
{
    // Stored record by record, 50 values each, 10000 in all. They run from about 0.0002 to just
    // under 1.
    std::vector<double> values;
    for (int j = 0; j < 200; ++j)
        for (int c = 0; c < 50; ++c)
            values.push_back(std::exp(-j / 40.0) * std::sin(3.14159 * (c + 0.5) / 50));
    return values;
}

TEST(ColourRange, TheRobustRangeIsTheDefaultOnlyWhenAFewExtremesWouldSpendThePlainOne)
{
    struct Case {
        std::string name;
        std::vector<double> values;
        bool spent;
        std::size_t clipped;
    };
    std::vector<double> spikes = Decay();
    // These stretch the plain range to -25..60, a width of 85, of which the decay would fill only
    // about 1/85.
    spikes[1234] = 40;
    spikes[5000] = -25;
    spikes[7777] = 60;
    std::vector<double> spikeAtTheEnd = Decay();
    spikeAtTheEnd.back() = 1e6;
    std::vector<double> noise;
    // The fixed seed repeats the same noise on every run.
    std::mt19937 random(7);
    std::normal_distribution<double> gauss(0, 1);
    for (int i = 0; i < 1'000'000; ++i)
        noise.push_back(gauss(random));
    // Half the series at one level and half at another: two plateaus, no
    // extremes.
    std::vector<double> steps(10'000, 1);
    std::fill(steps.begin() + 5000, steps.end(), 9);
    // Indices 10 and 11 hold no spike, so the expected clipped count stays 3; a NaN must not add
    // to it.
    std::vector<double> withNaN = spikes;
    withNaN[10] = kNaN;
    withNaN[11] = kNaN;

    for (const Case& c : std::vector<Case>{{"a clean decay", Decay(), false, 0},
                                           {"three spikes", spikes, true, 3},
                                           {"one huge value, last", spikeAtTheEnd, true, 1},
                                           {"a million values of Gaussian noise", noise, false, 0},
                                           {"two plateaus", steps, false, 0},
                                           {"blank cells among the spikes", withNaN, true, 3},
                                           {"one value", {5}, false, 0},
                                           {"none", {}, false, 0},
                                           {"all blank", {kNaN, kNaN}, false, 0}}) {
        const ColourRange robust = RobustColourRange(c.values);
        EXPECT_EQ(robust.plainIsSpent, c.spent) << c.name;
        // Noise's farthest values are clipped, a few in a million.
        if (c.name == "a million values of Gaussian noise")
            EXPECT_LT(robust.clipped, 1000U) << c.name;
        else
            EXPECT_EQ(robust.clipped, c.clipped) << c.name;
        // Never wider than the plain range, never NaN.
        const ColourRange plain = PlainColourRange(c.values);
        // This holds for the empty and all-NaN sets too: they must still give numbers, in order.
        EXPECT_FALSE(std::isnan(robust.low) || std::isnan(robust.high)) << c.name;
        EXPECT_GE(robust.low, plain.low) << c.name;
        EXPECT_LE(robust.high, plain.high) << c.name;
        EXPECT_LE(robust.low, robust.high) << c.name;
    }
}

TEST(ColourRange, TheRobustRangeKeepsTheDataAndLeavesOutTheSpikes)
{
    std::vector<double> values = Decay();
    // Taken before the spikes go in, as the reference for the decay's own limits.
    const ColourRange clean = PlainColourRange(values);
    values[99] = 1000;
    values[4321] = -1000;
    const ColourRange robust = RobustColourRange(values);
    EXPECT_EQ(robust.clipped, 2U);
    // The decay's own values lie inside, the spikes outside.
    EXPECT_LE(robust.low, clean.low);
    // Up to 1% off the top is tolerated: the decay peaks near 0.9995, so the limit may fall to
    // about 0.9895.
    EXPECT_GE(robust.high, clean.high * 0.99);
    EXPECT_LT(robust.high, 2);
    EXPECT_GT(robust.low, -1);
}

TEST(ColourRange, PlainRangeLeavesOutBlankCells)
{
    // NaN comes first on purpose: a scan seeded with the first value would stay NaN, since
    // comparisons with NaN are false.
    const ColourRange plain = PlainColourRange({kNaN, 3, -2, kNaN, 7});
    EXPECT_EQ(plain.low, -2);
    EXPECT_EQ(plain.high, 7);
    EXPECT_EQ(plain.clipped, 0U);
    EXPECT_FALSE(plain.plainIsSpent);
}

}  // namespace
}  // namespace quorvel
