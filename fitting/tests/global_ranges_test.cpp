// Weights by spectral range and excluded ranges in the global fit: the
// ranges' checks, excluded columns left out as if the series lacked them,
// range weights as column weights, and what both do for rates on data with
// an artefact or noisy columns.

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/global_fit.h"
#include "fitting/global_messages.h"

namespace quorvel {
namespace {

struct Data {
    std::vector<double> times, values, axis;
    std::size_t columns = 0;
    SeriesMatrix Matrix() const { return {times, values, columns}; }
    // The series without the columns `drop` marks.
    Data Without(const std::vector<bool>& drop) const {
        Data out;
        out.times = times;
        for (std::size_t c = 0; c < columns; ++c)
            if (!drop[c]) out.axis.push_back(axis[c]);
        out.columns = out.axis.size();
        for (std::size_t r = 0; r < times.size(); ++r)
            for (std::size_t c = 0; c < columns; ++c)
                if (!drop[c]) out.values.push_back(values[r * columns + c]);
        return out;
    }
};

// Rates 3 and 0.3 with a Gaussian band each over 40 columns at 400, 405 ...
// 595 (nm); `noise` per column, `scatter` added to the columns 500 ... 515
// as a decay of rate 40 (pump scatter the model has no component for).
Data Make(unsigned seed, double noise = 0.01, double noisyEdge = 1, double scatter = 0) {
    Data d;
    d.columns = 40;
    for (std::size_t c = 0; c < d.columns; ++c) d.axis.push_back(400 + 5 * static_cast<double>(c));
    for (std::size_t r = 0; r < 60; ++r) d.times.push_back(0.02 * std::pow(750.0, static_cast<double>(r) / 59) - 0.02);
    std::mt19937_64 random(seed * 104729ULL + 3);
    std::normal_distribution<double> normal;
    for (const double t : d.times) {
        for (std::size_t c = 0; c < d.columns; ++c) {
            const double x = static_cast<double>(c) / 39;
            const double a = (x - 0.3) / 0.15, b = (x - 0.65) / 0.15;
            double v = std::exp(-3 * t) * std::exp(-a * a) - 0.7 * std::exp(-0.3 * t) * std::exp(-b * b) +
                       0.2 * std::exp(-0.3 * t);
            if (d.axis[c] >= 500 && d.axis[c] <= 515) v += scatter * std::exp(-40 * t);
            const double level = c < 8 ? noise * noisyEdge : noise;
            d.values.push_back(v + level * normal(random));
        }
    }
    return d;
}

GlobalFitOptions Options() {
    GlobalFitOptions options;
    options.components = 2;
    return options;
}

void ExpectSameFit(const GlobalFitResult& a, const GlobalFitResult& b, double tolerance) {
    ASSERT_TRUE(a.ok && b.ok) << a.status << " / " << b.status;
    ASSERT_EQ(a.components.size(), b.components.size());
    for (std::size_t i = 0; i < a.components.size(); ++i) {
        EXPECT_NEAR(a.components[i].k.value, b.components[i].k.value, tolerance * b.components[i].k.value);
        EXPECT_NEAR(a.components[i].k.sigma, b.components[i].k.sigma, tolerance * b.components[i].k.sigma);
    }
    EXPECT_NEAR(a.chi2, b.chi2, tolerance * b.chi2);
    EXPECT_EQ(a.points, b.points);
}

TEST(GlobalRanges, BadRangesAreRefusedWithWhatIsWrong) {
    const Data d = Make(1);
    const double nan = std::nan(""), inf = HUGE_VAL;
    struct Case {
        const char* name;
        std::vector<double> axis;
        std::vector<SpectralWeight> weights;
        std::vector<SpectralRange> exclude;
        std::optional<std::size_t> columnFrom, columnTo;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"reversed weight", d.axis, {{400, 450, 2}, {550, 280, 0.1}}, {}, {}, {},
         GlobalRangeReversedMessage(false, 2, 550, 280)},
        {"reversed exclusion", d.axis, {}, {{540, 520}}, {}, {}, GlobalRangeReversedMessage(true, 1, 540, 520)},
        {"NaN end", d.axis, {{nan, 450, 2}}, {}, {}, {}, GlobalRangeNotANumberMessage(false, 1)},
        {"infinite end", d.axis, {}, {{500, 510}, {500, inf}}, {}, {}, GlobalRangeNotANumberMessage(true, 2)},
        {"weight 0", d.axis, {{400, 450, 0}}, {}, {}, {}, GlobalRangeWeightMessage(1)},
        {"negative weight", d.axis, {{400, 450, -1}}, {}, {}, {}, GlobalRangeWeightMessage(1)},
        {"NaN weight", d.axis, {{400, 450, nan}}, {}, {}, {}, GlobalRangeWeightMessage(1)},
        {"weight beyond a double", d.axis, {{400, 450, 1e200}, {420, 430, 1e200}}, {}, {}, {},
         GlobalBadWeightMessage(5)},
        {"weight hits nothing", d.axis, {{600, 700, 2}}, {}, {}, {},
         GlobalRangeHitsNothingMessage(false, 1, 600, 700, 400, 595)},
        {"between two columns", d.axis, {}, {{501, 504}}, {}, {},
         GlobalRangeHitsNothingMessage(true, 1, 501, 504, 400, 595)},
        {"column numbers, not nm", {}, {}, {{500, 510}}, {}, {},
         GlobalRangeHitsNothingMessage(true, 1, 500, 510, 1, 40)},
        {"everything excluded", d.axis, {}, {{300, 500}, {500, 700}}, {}, {}, GlobalAllExcludedMessage()},
        {"the column range excluded", d.axis, {}, {{450, 470}}, 11, 15, GlobalAllExcludedMessage()},
        {"axis too short", {1, 2, 3}, {}, {{1, 2}}, {}, {}, GlobalAxisCountMessage(3, 40)},
        {"axis NaN", [&] { auto a = d.axis; a[6] = nan; return a; }(), {{400, 450, 2}}, {}, {}, {},
         GlobalAxisNotANumberMessage(7)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        GlobalFitOptions options = Options();
        options.axis = test.axis;
        options.rangeWeights = test.weights;
        options.exclude = test.exclude;
        options.range.columnFrom = test.columnFrom;
        options.range.columnTo = test.columnTo;
        for (const bool noise : {false, true}) {
            options.noiseWeights = noise;
            const GlobalFitResult fit = FitGlobal(d.Matrix(), options);
            EXPECT_FALSE(fit.ok);
            EXPECT_EQ(fit.status, test.status);
            EXPECT_TRUE(fit.components.empty() && fit.spectra.empty());
        }
    }
    EXPECT_EQ(GlobalRangeReversedMessage(false, 2, 550, 280),
              "Weight range 2 runs from 550 to 280: its start must not lie above its end");
    EXPECT_EQ(GlobalRangeHitsNothingMessage(true, 1, 501, 504, 400, 595),
              "Excluded range 1 (501 to 504) holds no column: the axis runs from 400 to 595");
    EXPECT_EQ(GlobalRangeWeightMessage(3), "The weight of weight range 3 must be a finite number above 0");
}

// Overlapping ranges multiply, on top of the column weights; an axis that
// runs downwards takes the same ranges; exclusions may overlap.
TEST(GlobalRanges, OverlappingWeightsMultiply) {
    GlobalFitOptions options;
    options.axis = {600, 550, 500, 450, 400};
    options.columnWeights = {1, 2, 1, 1, 1};
    options.rangeWeights = {{500, 600, 3}, {550, 550, 0.5}};
    options.exclude = {{400, 450}, {440, 460}};
    const SpectralColumns resolved = ResolveSpectralRanges(options, 5);
    ASSERT_EQ(resolved.status, "");
    EXPECT_EQ(resolved.weights, (std::vector<double>{3, 3, 3, 1, 1}));
    EXPECT_EQ(resolved.excluded, (std::vector<bool>{false, false, false, true, true}));
}

// Range weights of 1 are no weights, digit for digit; range weights are the
// column weights they resolve to.
TEST(GlobalRanges, RangeWeightsAreTheirColumnWeights) {
    const Data d = Make(2, 0.01, 5);
    GlobalFitOptions options = Options();
    const GlobalFitResult none = FitGlobal(d.Matrix(), options);
    options.axis = d.axis;
    options.rangeWeights = {{400, 595, 1}, {450, 460, 1}};
    const GlobalFitResult ones = FitGlobal(d.Matrix(), options);
    ASSERT_TRUE(none.ok && ones.ok);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(ones.components[i].k.value, none.components[i].k.value);
        EXPECT_EQ(ones.components[i].k.sigma, none.components[i].k.sigma);
    }
    EXPECT_EQ(ones.chi2, none.chi2);
    EXPECT_EQ(ones.spectra, none.spectra);
    EXPECT_EQ(ones.residuals, none.residuals);

    options.rangeWeights = {{400, 435, 0.2}};
    const GlobalFitResult ranged = FitGlobal(d.Matrix(), options);
    GlobalFitOptions columns = Options();
    columns.columnWeights.assign(d.columns, 1.0);
    for (std::size_t c = 0; c < 8; ++c) columns.columnWeights[c] = 0.2;
    ExpectSameFit(ranged, FitGlobal(d.Matrix(), columns), 0);
}

// Excluding columns is fitting the series without them: the same rates, σ
// and χ² (N and the degrees of freedom count only the kept columns), with
// range weights, noise weights and a column range alike; the spectra and
// the matrices hold NaN in the excluded columns.
TEST(GlobalRanges, ExcludingColumnsIsFittingTheSeriesWithoutThem) {
    const Data d = Make(3, 0.01, 4);
    struct Case {
        const char* name;
        std::vector<SpectralWeight> weights;
        bool noise;
        std::optional<std::size_t> columnFrom;
    };
    const std::vector<Case> cases = {
        {"plain", {}, false, {}},
        {"range weights", {{400, 440, 0.3}, {560, 595, 2}}, false, {}},
        {"noise weights", {}, true, {}},
        {"both, from column 3", {{400, 440, 0.3}}, true, 3},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        GlobalFitOptions options = Options();
        options.axis = d.axis;
        options.rangeWeights = test.weights;
        options.noiseWeights = test.noise;
        options.range.columnFrom = test.columnFrom;
        options.exclude = {{520, 540}, {585, 600}, {530, 535}};
        const GlobalFitResult fit = FitGlobal(d.Matrix(), options);

        const SpectralColumns resolved = ResolveSpectralRanges(options, d.columns);
        std::vector<bool> drop = resolved.excluded;
        for (std::size_t c = 0; c < test.columnFrom.value_or(1) - 1; ++c) drop[c] = true;
        const Data kept = d.Without(drop);
        GlobalFitOptions plain = Options();
        plain.noiseWeights = test.noise;
        for (std::size_t c = 0; c < d.columns; ++c)
            if (!drop[c]) plain.columnWeights.push_back(resolved.weights[c]);
        const GlobalFitResult reference = FitGlobal(kept.Matrix(), plain);
        ExpectSameFit(fit, reference, 1e-12);
        EXPECT_EQ(fit.points, static_cast<long long>(60 * kept.columns));

        const std::size_t from = test.columnFrom.value_or(1) - 1;
        ASSERT_EQ(fit.firstColumn, from);
        ASSERT_EQ(fit.columns, d.columns - from);
        ASSERT_EQ(fit.spectra.size(), 2 * fit.columns);
        ASSERT_EQ(fit.fitted.size(), fit.records * fit.columns);
        for (std::size_t i = 0; i < 2; ++i) {
            std::size_t j = 0;
            for (std::size_t c = from; c < d.columns; ++c) {
                const double v = fit.spectra[i * fit.columns + c - from];
                if (resolved.excluded[c]) {
                    EXPECT_TRUE(std::isnan(v)) << c;
                    EXPECT_TRUE(std::isnan(fit.fitted[c - from]) && std::isnan(fit.residuals[c - from]));
                } else {
                    EXPECT_NEAR(v, reference.spectra[i * reference.columns + j++], 1e-10) << c;
                }
            }
        }
    }
}

// A spike in a kept column is named by its column in the series, not in
// the gathered copy.
TEST(GlobalRanges, MessagesNameTheSeriesColumns) {
    Data d = Make(4);
    d.values[10 * d.columns + 30] += 5;
    GlobalFitOptions options = Options();
    options.exclude = {{3, 8}};
    const GlobalFitResult fit = FitGlobal(d.Matrix(), options);
    EXPECT_FALSE(fit.ok);
    EXPECT_NE(fit.status.find("record 11, column 31 stands"), std::string::npos) << fit.status;
}

// Pump scatter (a decay of rate 40 the model lacks) in four columns pulls
// the fast rate off or fails the fit; excluding them gives the true rates.
TEST(GlobalRanges, ExcludedScatterGivesTheTrueRates) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        const Data d = Make(seed, 0.005, 1, 3);
        GlobalFitOptions options = Options();
        const GlobalFitResult off = FitGlobal(d.Matrix(), options);
        if (off.ok) {
            EXPECT_GT(std::fabs(off.components[0].k.value - 3), 0.1) << off.components[0].k.value;
        }
        options.axis = d.axis;
        options.exclude = {{498, 517}};
        const GlobalFitResult fit = FitGlobal(d.Matrix(), options);
        ASSERT_TRUE(fit.ok) << fit.status;
        EXPECT_NEAR(fit.components[0].k.value, 3, 4 * fit.components[0].k.sigma);
        EXPECT_NEAR(fit.components[1].k.value, 0.3, 4 * fit.components[1].k.sigma);
    }
}

// Eight columns 20× noisier than the rest: weighting them down by their
// noise brings the rates closer to the truth over seeds.
TEST(GlobalRanges, DownWeightingNoisyColumnsImprovesTheRates) {
    double plainError = 0, weightedError = 0;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        const Data d = Make(seed, 0.01, 20);
        GlobalFitOptions options = Options();
        const GlobalFitResult plain = FitGlobal(d.Matrix(), options);
        options.axis = d.axis;
        options.rangeWeights = {{400, 435, 0.05}};
        const GlobalFitResult weighted = FitGlobal(d.Matrix(), options);
        ASSERT_TRUE(plain.ok && weighted.ok) << plain.status << " / " << weighted.status;
        plainError += std::pow(plain.components[0].k.value / 3 - 1, 2) + std::pow(plain.components[1].k.value / 0.3 - 1, 2);
        weightedError +=
            std::pow(weighted.components[0].k.value / 3 - 1, 2) + std::pow(weighted.components[1].k.value / 0.3 - 1, 2);
    }
    EXPECT_LT(weightedError, 0.5 * plainError) << weightedError << " vs " << plainError;
}

}  // namespace
}  // namespace quorvel
