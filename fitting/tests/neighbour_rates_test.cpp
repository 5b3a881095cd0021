// The rate check across neighbouring columns: where it looks, and that it
// tells a k biased by an overlapping band on the generated series while
// staying quiet where every band has one rate.

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/line_list.h"
#include "conversion/series.h"
#include "fitting/exponential_fit.h"
#include "fitting/fit_messages.h"
#include "fitting/neighbour_rates.h"
#include "loader/export_loader.h"
#include "tools/kinetics.h"

namespace quorvel {
namespace {

TEST(RateCheckColumns, AThirtiethOfTheSpectrumAsideAtLeastTheBandClippedToTheEdges) {
    struct Case {
        long long column, halfWidth, valueCount;
        std::optional<std::pair<long long, long long>> expected;
    };
    const Case cases[] = {
        {61, 0, 200, std::pair(54LL, 68LL)},   // 200 columns: 7 aside
        {3, 0, 200, std::pair(1LL, 10LL)},     // clipped at the first column
        {1, 0, 200, std::pair(1LL, 8LL)},      // one side is the column itself
        {200, 0, 200, std::pair(193LL, 200LL)},
        {100, 5, 200, std::pair(89LL, 111LL)},  // the bands 2K + 1 apart share no column
        {10, 0, 10, std::pair(9LL, 10LL)},     // few columns: the next one
        {5, 0, 1000, std::pair(1LL, 38LL)},   // 1000 columns: 33 aside
        {1, 0, 1, std::nullopt},               // nothing beside it
        {50, 100, 200, std::nullopt},          // a band as wide as the series
        {0, 0, 200, std::nullopt},
        {201, 0, 200, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto columns = RateCheckColumns(c.column, c.halfWidth, c.valueCount);
        const std::string where = "column " + std::to_string(c.column) + " ± " + std::to_string(c.halfWidth) +
                                  " of " + std::to_string(c.valueCount);
        ASSERT_EQ(columns.has_value(), c.expected.has_value()) << where;
        if (columns) {
            EXPECT_EQ(columns->left, c.expected->first) << where;
            EXPECT_EQ(columns->right, c.expected->second) << where;
        }
    }
}

std::vector<double> Decay(const std::vector<double>& times, double rate, double noise, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0, noise);
    std::vector<double> values;
    for (const double t : times) values.push_back(std::exp(-rate * t) + normal(random));
    return values;
}

TEST(NeighbourRatesNote, ComparesTheTwoSidesWithTheFitStandingForAnEmptySide) {
    std::vector<double> times;
    for (int i = 0; i < 80; ++i) times.push_back(0.1 * i);
    const std::vector<double> centre = Decay(times, 2, 0.001, 1);
    const FitResult fit = FitExponential(times, centre, FitModel::Exp1);
    ASSERT_TRUE(fit.ok) << fit.status;
    struct Case {
        double leftRate, rightRate;  // 0: the side is the column itself
        bool note;
    };
    const Case cases[] = {
        {2, 2, false},
        {1.9, 2.1, true},
        {0, 2.2, true},
        {2.2, 0, true},
        {0, 2.002, false},
    };
    for (const Case& c : cases) {
        NeighbourTraces neighbours{1, 3, {}, {}};
        if (c.leftRate > 0) neighbours.left = Decay(times, c.leftRate, 0.001, 2);
        if (c.rightRate > 0) neighbours.right = Decay(times, c.rightRate, 0.001, 3);
        const std::optional<FitNote> note = NeighbourRatesNote(neighbours, times, fit);
        EXPECT_EQ(note.has_value(), c.note) << c.leftRate << " | " << c.rightRate;
        if (note) {
            EXPECT_EQ(note->kind, FitNoteKind::RateChangesAcrossColumns);
            EXPECT_EQ(note->text, FitRateChangesAcrossColumnsNote());
        }
    }
    // A fit not made, or a side whose trace does not match the times, says
    // nothing.
    FitResult failed = fit;
    failed.ok = false;
    EXPECT_FALSE(NeighbourRatesNote(NeighbourTraces{1, 3, {}, Decay(times, 3, 0.001, 2)}, times, failed));
    EXPECT_FALSE(NeighbourRatesNote(NeighbourTraces{1, 3, {}, {1, 2, 3}}, times, fit));
}

Series ReadKinetics(const KineticsOptions& options) {
    const LineList lines(ExportBytesToText(MakeExport(MakeKineticsSpec(options).spec)));
    LineListSource source(lines);
    return ReadSeries(source, '.');
}

// The column nearest `nm`.
long long ColumnAt(const Series& series, double nm) {
    const auto nearest = std::min_element(series.wavelengths.begin(), series.wavelengths.end(),
                                          [nm](double a, double b) { return std::fabs(a - nm) < std::fabs(b - nm); });
    return 1 + (nearest - series.wavelengths.begin());
}

// The note with the neighbour traces taken from `series`, as the
// front-ends make it.
std::optional<FitNote> NeighbourRatesNote(const Series& series, long long column, long long halfWidth,
                                          const FitResult& fit) {
    const std::optional<NeighbourTraces> neighbours = NeighbourTracesOf(series, column, halfWidth);
    if (!neighbours) return std::nullopt;
    return NeighbourRatesNote(*neighbours, series.times, fit);
}

TEST(NeighbourRatesNote, TellsTheBiasOfARisingBandsEdgeAndNothingWhereAllBandsShareARate) {
    // The generator's series: a band decaying at 2/s peaking at 490 nm, the
    // edge of one rising at 0.5/s at 580 nm beneath it. At low noise exp1's
    // k at 490 nm lands 4-10 σ high with r² near 1; about half of these fits
    // get no note from the trace alone (the runs test and the second
    // exponential cannot tell the weak rise from noise), the neighbours
    // tell every one. With both bands at 2/s the same fits must stay quiet.
    int biased = 0, toldBiased = 0, quietClean = 0, clean = 0;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        for (const bool oneRate : {false, true}) {
            KineticsOptions options;
            options.noise = 0.0005;
            options.seed = seed;
            if (oneRate) options.rates = {2, 2};
            const Series series = ReadKinetics(options);
            const long long column = ColumnAt(series, 490);
            const ColumnTrace trace = TraceAt(series, column);
            const FitResult fit = FitExponential(trace.times, trace.values, FitModel::Exp1);
            ASSERT_TRUE(fit.ok) << fit.status;
            const std::optional<FitNote> note = NeighbourRatesNote(series, column, 0, fit);
            if (oneRate) {
                ++clean;
                quietClean += !note;
            } else {
                const bool off = std::fabs(fit.k.value - 2) > 4 * fit.k.sigma;
                biased += off;
                toldBiased += off && note;
            }
        }
    }
    EXPECT_GE(biased, 18);
    EXPECT_EQ(toldBiased, biased);
    EXPECT_EQ(quietClean, clean);
}

}  // namespace
}  // namespace quorvel
