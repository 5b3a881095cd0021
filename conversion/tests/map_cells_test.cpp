/*
 * Checks how MapCells turns a point on a map into a 1-based record or column number, and how far
 * the axes must reach to show those cells. Each test walks a table of small hand-computed cases,
 * building a new MapCells from times and x values, so no state passes between cases. The lookups
 * fix the borders of bands and cells, the spans fix the outer edges built from the same widths,
 * and CellCentres is checked alone as a plain function.
 */
#include "conversion/map_cells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quorvel {
namespace {

struct Lookup {
    double at;
    long long expected;  // 1-based; 0: none
};

// A time band holds its lower edge but not its upper one, and a column's cell reaches to the
// midpoint between neighbours. The outermost widths come from the nearest spacing: times 0, 1, 10
// give a last band 9 wide, so 18.9 finds record 3 and 19 finds none. For x of 1, 2, 10 the border
// between the last two is 6, and the outer cell ends at 14.
TEST(MapCells, EachTimeFindsTheRecordWhoseBandHoldsItAndEachXTheColumnWhoseCellHoldsIt)
{
    enum Axis { Time, X };
    struct Case {
        std::string name;
        Axis axis;
        std::vector<double> values;  // the records' times or the columns' x
        std::vector<Lookup> lookups;
    };
    const Case cases[] = {
        {"even times: a band from each time to the next, the last one as wide",
         Time,
         {0, 1, 2},
         {{-0.001, 0}, {0, 1}, {0.999, 1}, {1, 2}, {2.5, 3}, {2.999, 3}, {3, 0}, {1e9, 0}}},
        {"uneven times: the last band as wide as the one before it", Time, {0, 1, 10}, {{5, 2}, {10, 3}, {18.9, 3}, {19, 0}}},
        {"a clock set back: the bands go by time, each keeps its record",
         Time,
         {0, 2, 1},
         {{0.5, 1}, {1.5, 3}, {2.5, 2}, {3, 0}}},
        {"one record: a band 1 wide", Time, {5}, {{4.999, 0}, {5, 1}, {5.999, 1}, {6, 0}}},
        {"two records at one time: the last of them takes the band, 1 wide at the end",
         Time,
         {0, 1, 1},
         {{0.5, 1}, {1, 3}, {1.999, 3}, {2, 0}}},
        {"times below zero and on a log scale's range alike",
         Time,
         {-2, -1, 0.001, 0.01, 0.1},
         {{-3, 0}, {-1.5, 1}, {0, 2}, {0.005, 3}, {0.05, 4}, {0.1, 5}, {0.189, 5}, {0.2, 0}}},
        {"column numbers: half a column either side, a border to the higher x",
         X,
         {1, 2, 3},
         {{0.499, 0}, {0.5, 1}, {1.499, 1}, {1.5, 2}, {3.499, 3}, {3.5, 0}}},
        {"uneven wavelengths: the outer cell reaches out as far as in", X, {1, 2, 10}, {{5.9, 2}, {6.1, 3}, {13.99, 3}, {14, 0}}},
        {"falling wavelengths: each column found by its x",
         X,
         {500, 400, 300},
         {{249, 0}, {250, 3}, {340, 3}, {360, 2}, {490, 1}, {549.9, 1}, {550, 0}}},
        {"one column: half a unit either way", X, {7}, {{6.499, 0}, {6.5, 1}, {7.499, 1}, {7.5, 0}}},
        {"two columns at one x: the first below it, the last above it", X, {1, 2, 2, 3}, {{1.9, 2}, {2.1, 3}}},
    };
    for (const Case& c : cases) {
        // The constructor takes times first and x second, so the axis not under test gets a single
        // value that plays no part in the lookup.
        const MapCells cells = c.axis == Time ? MapCells(c.values, {1}) : MapCells({0}, c.values);
        for (const Lookup& lookup : c.lookups) {
            const long long found = c.axis == Time ? cells.RecordAt(lookup.at) : cells.ColumnAt(lookup.at);
            EXPECT_EQ(found, lookup.expected) << c.name << ", at " << lookup.at;
        }
    }
}

// Columns count by their own x, not by the reach of their cells: 2.1 to 2.9 overlaps two cells yet
// gives {0, 0}. With falling x, 250 to 450 holds 400 and 300, which are columns 2 and 3, and the
// lower number still comes first.
TEST(MapCells, ASpanOfXTakesTheColumnsWithin)
{
    struct Case {
        std::string name;
        std::vector<double> xs;
        double from;
        double to;
        std::pair<long long, long long> expected;
    };
    const Case cases[] = {
        {"the ends count", {1, 2, 3, 4}, 2, 3, {2, 3}},
        {"every column", {1, 2, 3, 4}, -1, 9, {1, 4}},
        {"between two columns: none", {1, 2, 3, 4}, 2.1, 2.9, {0, 0}},
        {"outside: none", {1, 2, 3, 4}, 5, 9, {0, 0}},
        {"falling wavelengths: the lowest and highest column numbers", {500, 400, 300, 200}, 250, 450, {2, 3}},
        {"one column", {7}, 7, 7, {1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapCells({0}, c.xs).ColumnsWithin(c.from, c.to), c.expected) << c.name;
}

// A log axis cannot start at zero or below, so its low end is derived: times 0, 1, 2 start at 0.1,
// a tenth of the next time. With times -1 and 0 the last band ends at 1, which gives 0.1 again.
// Without the log scale the span runs from the first time to the last band's end.
TEST(MapCells, TheSpansShowEveryBandAndCell)
{
    struct Case {
        std::string name;
        std::vector<double> times;
        std::vector<double> xs;
        bool log;
        MapCells::Span time;
        MapCells::Span x;
    };
    const Case cases[] = {
        {"linear time from the first time", {0, 1, 2}, {1, 2, 3}, false, {0, 3}, {0.5, 3.5}},
        {"log time: a band from zero shows a decade of the next time", {0, 1, 2}, {1, 2, 3}, true, {0.1, 3}, {0.5, 3.5}},
        {"log time over positive times from the first", {1, 10, 100}, {300, 200}, true, {1, 190}, {150, 350}},
        {"log time with no time above zero: a tenth of the end", {-1, 0}, {1}, true, {0.1, 1}, {0.5, 1.5}},
        {"one record, one column", {5}, {7}, false, {5, 6}, {6.5, 7.5}},
        {"every band below zero on a log axis: still a span", {-3, -2, -1}, {1}, true, {0, 1}, {0.5, 1.5}},
    };
    for (const Case& c : cases) {
        const MapCells cells(c.times, c.xs);
        const MapCells::Span time = cells.TimeSpan(c.log);
        const MapCells::Span x = cells.XSpan();
        EXPECT_DOUBLE_EQ(time.low, c.time.low) << c.name;
        EXPECT_DOUBLE_EQ(time.high, c.time.high) << c.name;
        EXPECT_DOUBLE_EQ(x.low, c.x.low) << c.name;
        EXPECT_DOUBLE_EQ(x.high, c.x.high) << c.name;
        // Checked apart from the table, because an axis of no width could not be scaled.
        EXPECT_LT(time.low, time.high) << c.name;
    }
}

// Five cells over 0 to 10 are 2 wide, so the first centre is 1. On the log scale 1 to 100 splits
// into two decades, whose centres lie at powers 0.5 and 1.5 of ten, hence the square roots of 10
// and 1000.
TEST(MapCells, GridCentresAreEvenOnTheAxisScale)
{
    const std::vector<double> linear = CellCentres(0, 10, 5, false);
    EXPECT_EQ(linear, (std::vector<double>{1, 3, 5, 7, 9}));
    const std::vector<double> log = CellCentres(1, 100, 2, true);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NEAR(log[0], std::sqrt(10.0), 1e-12);
    EXPECT_NEAR(log[1], std::sqrt(1000.0), 1e-9);
}

}  // namespace
}  // namespace quorvel
