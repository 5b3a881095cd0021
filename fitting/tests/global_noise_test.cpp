// The global fit on series whose noise differs between columns: column
// weights, noise weights and the note of an unweighted fit, spikes judged
// per column, σ's degrees of freedom, and results that do not depend on the
// unit of times or values.

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/global_fit.h"
#include "fitting/global_messages.h"

namespace quorvel {
namespace {

const std::vector<double> kRates = {3, 0.3};

struct Shape {
    std::size_t records = 50, columns = 40;
    double edgeNoise = 1;      // the outermost columns' noise in units of the middle's
    double noise = 0.01;
    double baseline = 0;       // added to every value
    bool irf = false;          // μ 0.1, σ 0.05, times from −0.3
    double timeScale = 1, valueScale = 1;
};

struct Series {
    std::vector<double> times, values, levels;
    std::size_t columns = 0;
    SeriesMatrix Matrix() const { return {times, values, columns}; }
};

// Two decays and an offset, a Gaussian band each (the fast one near column
// 1), times evenly to 0.2 then evenly in log time to 15.
Series Make(const Shape& shape, unsigned seed) {
    Series s;
    s.columns = shape.columns;
    const std::size_t linear = shape.records / 4, rest = shape.records - linear;
    const double first = shape.irf ? -0.3 : 0.0;
    for (std::size_t r = 0; r < linear; ++r)
        s.times.push_back(first + (0.2 - first) * static_cast<double>(r) / static_cast<double>(linear));
    for (std::size_t i = 0; i < rest; ++i)
        s.times.push_back(0.2 * std::pow(75.0, static_cast<double>(i) / static_cast<double>(rest - 1)));
    const std::size_t n = shape.columns;
    s.levels.resize(n);
    for (std::size_t c = 0; c < n; ++c) {
        const double x = 2 * static_cast<double>(c) / static_cast<double>(n - 1) - 1;
        s.levels[c] = shape.noise * (1 + (shape.edgeNoise - 1) * std::pow(x, 6));
    }
    std::mt19937_64 random(seed * 7919ULL + 17);
    std::normal_distribution<double> normal;
    for (const double t : s.times) {
        double basis[3];
        for (std::size_t i = 0; i < 3; ++i) {
            const double k = i < 2 ? kRates[i] : 0.0;
            basis[i] = shape.irf ? IrfExponential(t, k, 0.1, 0.05) : std::exp(-k * (t - s.times.front()));
        }
        for (std::size_t c = 0; c < n; ++c) {
            const double x = static_cast<double>(c) / static_cast<double>(n - 1);
            const double centres[3] = {0.08, 0.6, 0.75};
            double v = shape.baseline * basis[2];
            for (std::size_t i = 0; i < 3; ++i) {
                const double d = (x - centres[i]) / 0.12;
                v += basis[i] * ((i == 1 ? -0.6 : 1.0) * std::exp(-d * d) + (i == 2 ? 0.1 : 0.0));
            }
            s.values.push_back((v + s.levels[c] * normal(random)) * shape.valueScale);
        }
    }
    for (double& t : s.times) t *= shape.timeScale;
    return s;
}

GlobalFitOptions Options(const Shape& shape) {
    GlobalFitOptions options;
    options.components = 2;
    options.offset = true;
    if (shape.irf) options.irf = GlobalFitOptions::Irf{0.12 * shape.timeScale, 0.07 * shape.timeScale};
    return options;
}

// Weights are one per series column, finite and above 0; anything else is
// refused before a fit is tried, with what is wrong.
TEST(GlobalWeights, BadWeightsAreRefusedWithTheirColumn) {
    const Series s = Make({}, 1);
    const double nan = std::nan(""), inf = HUGE_VAL;
    struct Case {
        std::vector<double> weights;
        std::string status;
    };
    std::vector<double> good(s.columns, 1.0);
    auto with = [&](std::size_t at, double w) {
        std::vector<double> v = good;
        v[at] = w;
        return v;
    };
    const std::vector<Case> cases = {
        {std::vector<double>(7, 1.0), GlobalWeightCountMessage(7, s.columns)},
        {std::vector<double>(s.columns + 1, 1.0), GlobalWeightCountMessage(s.columns + 1, s.columns)},
        {with(2, 0), GlobalBadWeightMessage(3)},
        {with(0, -1), GlobalBadWeightMessage(1)},
        {with(5, nan), GlobalBadWeightMessage(6)},
        {with(s.columns - 1, inf), GlobalBadWeightMessage(s.columns)},
    };
    for (const Case& test : cases) {
        GlobalFitOptions options = Options({});
        options.columnWeights = test.weights;
        for (const bool noise : {false, true}) {
            options.noiseWeights = noise;
            const GlobalFitResult fit = FitGlobal(s.Matrix(), options);
            EXPECT_FALSE(fit.ok);
            EXPECT_EQ(fit.status, test.status);
            EXPECT_TRUE(fit.components.empty() && fit.spectra.empty());
        }
    }
    EXPECT_EQ(GlobalWeightCountMessage(7, 40), "There must be one column weight per column of the series (40), not 7");
    EXPECT_EQ(GlobalBadWeightMessage(3), "Column weight 3 must be a finite number above 0");
}

// A weighted fit is the plain fit of the data with column c multiplied by
// w_c, its spectra divided by w_c again: the same rates, σ and χ², spectra
// and fitted values in the data's units, residuals data − fitted.
TEST(GlobalWeights, AWeightedFitIsThePlainFitOfTheScaledColumns) {
    Shape shape;
    shape.edgeNoise = 10;
    const Series s = Make(shape, 4);
    std::vector<double> weights(s.columns);
    for (std::size_t c = 0; c < s.columns; ++c) weights[c] = 0.25 + static_cast<double>(c % 7);
    Series scaled = s;
    for (std::size_t i = 0; i < scaled.values.size(); ++i) scaled.values[i] *= weights[i % s.columns];
    GlobalFitOptions options = Options(shape);
    options.range.columnFrom = 3;  // the weights stay those of the series' columns
    const GlobalFitResult plain = FitGlobal(scaled.Matrix(), options);
    options.columnWeights = weights;
    const GlobalFitResult fit = FitGlobal(s.Matrix(), options);
    ASSERT_TRUE(plain.ok && fit.ok) << plain.status << " / " << fit.status;
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(fit.components[i].k.value, plain.components[i].k.value, 1e-9 * plain.components[i].k.value);
        EXPECT_NEAR(fit.components[i].k.sigma, plain.components[i].k.sigma, 1e-6 * plain.components[i].k.sigma);
    }
    EXPECT_NEAR(fit.chi2, plain.chi2, 1e-9 * plain.chi2);
    const std::size_t n = fit.columns;
    ASSERT_EQ(n, s.columns - 2);
    for (std::size_t i = 0; i < fit.spectra.size(); ++i)
        EXPECT_NEAR(fit.spectra[i] * weights[2 + i % n], plain.spectra[i], 1e-8) << i;
    for (std::size_t i = 0; i < fit.fitted.size(); ++i) {
        const double data = s.values[(i / n) * s.columns + 2 + i % n];
        EXPECT_NEAR(fit.fitted[i] * weights[2 + i % n], plain.fitted[i], 1e-8) << i;
        EXPECT_DOUBLE_EQ(fit.residuals[i], data - fit.fitted[i]) << i;
    }
    // Weights of 1 are the unweighted fit, digit for digit.
    options.columnWeights.assign(s.columns, 1.0);
    const GlobalFitResult ones = FitGlobal(s.Matrix(), options);
    options.columnWeights.clear();
    const GlobalFitResult none = FitGlobal(s.Matrix(), options);
    EXPECT_EQ(ones.components[0].k.value, none.components[0].k.value);
    EXPECT_EQ(ones.chi2, none.chi2);
}

// With noise 10× higher at the spectral edges the unweighted fit says that
// its σ assume one level; with equal noise, or with noise weights, nothing.
TEST(GlobalWeights, AnUnweightedFitOfColumnsOfDifferentNoiseSaysSo) {
    struct Case {
        const char* name;
        double edge;
        std::size_t records, columns;
        bool noiseWeights;
        bool noted;
    };
    const std::vector<Case> cases = {
        {"10x edges", 10, 50, 40, false, true},
        {"10x edges, noise weights", 10, 50, 40, true, false},
        {"equal noise", 1, 50, 40, false, false},
        {"equal noise, 6 records", 1, 6, 300, false, false},
        {"equal noise, 10 records", 1, 10, 300, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Shape shape;
        shape.edgeNoise = test.edge;
        shape.records = test.records;
        shape.columns = test.columns;
        for (unsigned seed = 1; seed <= 5; ++seed) {
            GlobalFitOptions options = Options(shape);
            options.noiseWeights = test.noiseWeights;
            const GlobalFitResult fit = FitGlobal(Make(shape, seed).Matrix(), options);
            ASSERT_TRUE(fit.ok) << fit.status;
            if (!test.noted) {
                EXPECT_TRUE(fit.notes.empty()) << GlobalNotesText(fit.notes);
                continue;
            }
            ASSERT_EQ(fit.notes.size(), 1u);
            EXPECT_EQ(fit.notes[0].kind, GlobalNoteKind::NoiseDiffersBetweenColumns);
            EXPECT_NE(fit.notes[0].text.find("× between columns; σ assumes one level: fit with noise weights"),
                      std::string::npos)
                << fit.notes[0].text;
        }
    }
    EXPECT_EQ(GlobalNoiseDiffersNote(11.6), "the noise differs 12× between columns; σ assumes one level: fit with noise weights");
    EXPECT_EQ(GlobalNoiseDiffersNote(3.42), "the noise differs 3.4× between columns; σ assumes one level: fit with noise weights");
}

// σ that hold: over 100 series each true rate lies within 2σ in 91–99 % of
// them and beyond 3σ in at most 3 %, where the unweighted fit's σ are off
// by 0.5–3.7× (docs/global-analysis.md), and with few records over many
// columns, where σ must count the spectra's values as fitted parameters.
TEST(GlobalWeights, SigmasHoldOverAHundredSeries) {
    struct Case {
        const char* name;
        Shape shape;
        bool noiseWeights;
    };
    Shape edges;
    edges.edgeNoise = 10;
    edges.records = 60;
    edges.columns = 100;
    Shape few;
    few.records = 10;
    few.columns = 300;
    Shape irf = edges;
    irf.irf = true;
    const std::vector<Case> cases = {
        {"10x edge noise, noise weights", edges, true},
        {"10x edge noise, IRF, noise weights", irf, true},
        {"10 records x 300 columns", few, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        int within[2] = {0, 0}, beyond[2] = {0, 0};
        for (unsigned seed = 1; seed <= 100; ++seed) {
            GlobalFitOptions options = Options(test.shape);
            options.noiseWeights = test.noiseWeights;
            options.keepMatrices = false;
            const GlobalFitResult fit = FitGlobal(Make(test.shape, seed).Matrix(), options);
            ASSERT_TRUE(fit.ok) << seed << ": " << fit.status;
            for (std::size_t i = 0; i < 2; ++i) {
                const double off = std::fabs(fit.components[i].k.value - kRates[i]);
                within[i] += off <= 2 * fit.components[i].k.sigma;
                beyond[i] += off > 3 * fit.components[i].k.sigma;
            }
        }
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_GE(within[i], 91) << "rate " << i + 1;
            EXPECT_LE(within[i], 99) << "rate " << i + 1;
            EXPECT_LE(beyond[i], 3) << "rate " << i + 1;
        }
    }
}

// A spike is judged against its own column's noise: a noisy column is no
// spike, a spike on a high baseline is one, and a spike in a noisy column
// is found by that column's scale.
TEST(GlobalSpikes, EachResidualIsJudgedAgainstItsOwnColumn) {
    struct Case {
        const char* name;
        double noisyColumn;  // one column's noise in units of the others' (1: none)
        double baseline;
        double spike;        // in units of its column's noise (0: none)
        std::size_t column;  // where the spike or the noisy column stands (0-based)
        bool irf;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"one column 15x noisier", 15, 0, 0, 20, false, false},
        {"one column 30x noisier, IRF", 30, 0, 0, 20, true, false},
        {"spike 300x on a baseline of 50", 1, 50, 300, 20, false, true},
        {"spike 30x on a baseline of 50, IRF", 1, 50, 30, 33, true, true},
        {"spike 50x in a 10x noisier column", 10, 0, 50, 20, false, true},
        // Large enough to pull the fit apart: said as a spike all the same.
        {"spike 300x in a 30x noisier column", 30, 0, 300, 2, false, true},
        {"spike 100x in a 30x noisier column, IRF", 30, 50, 100, 37, true, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Shape shape;
        shape.baseline = test.baseline;
        shape.irf = test.irf;
        for (unsigned seed = 1; seed <= 10; ++seed) {
            Series s = Make(shape, seed);
            const std::size_t record = 5 + seed;
            if (test.noisyColumn > 1) {
                std::mt19937 random(seed);
                std::normal_distribution<double> normal(0, shape.noise * (test.noisyColumn - 1));
                for (std::size_t r = 0; r < s.times.size(); ++r) s.values[r * s.columns + test.column] += normal(random);
            }
            s.values[record * s.columns + test.column] += test.spike * shape.noise * test.noisyColumn;
            const GlobalFitResult fit = FitGlobal(s.Matrix(), Options(shape));
            EXPECT_EQ(fit.ok, !test.refused) << seed << ": " << fit.status;
            if (test.refused && !fit.ok) {
                const std::string where =
                    "record " + std::to_string(record + 1) + ", column " + std::to_string(test.column + 1) + " stands ";
                EXPECT_EQ(fit.status.rfind(where, 0), 0u) << fit.status;
                EXPECT_TRUE(fit.status.ends_with(" times its column's noise from the fit: a spike? Fit a time or "
                                                 "column range without it") ||
                            fit.status.ends_with(" times its column's noise from the records beside it: a spike? Fit "
                                                 "a time or column range without it"))
                    << fit.status;
            }
        }
    }
}

// Series of more than 256 records are reviewed in blocks of rows: a spike
// is found wherever it stands, at a block's edge and at the series' ends
// too, in the same words, and a series without one fits.
TEST(GlobalSpikes, LongSeriesAreJudgedBlockByBlock) {
    Shape shape;
    shape.records = 600;
    shape.columns = 30;
    const Series clean = Make(shape, 9);
    const GlobalFitResult plain = FitGlobal(clean.Matrix(), Options(shape));
    ASSERT_TRUE(plain.ok) << plain.status;
    for (const std::size_t record : {std::size_t{0}, std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{599}}) {
        SCOPED_TRACE(record);
        Series s = clean;
        s.values[record * s.columns + 11] -= 60 * shape.noise;
        const GlobalFitResult fit = FitGlobal(s.Matrix(), Options(shape));
        ASSERT_FALSE(fit.ok);
        EXPECT_EQ(fit.status.rfind("record " + std::to_string(record + 1) + ", column 12 stands ", 0), 0u) << fit.status;
    }
}

// The same series in other units: times × 1e-12 … 1e12 and values ×
// 1e-300 … 1e300 give the rates (scaled), σ and spectra of the series as
// it is, to 1e-6, and never a status of their own.
TEST(GlobalUnits, AnyUnitOfTimesAndValuesGivesTheSameFit) {
    for (const bool irf : {false, true}) {
        Shape shape;
        shape.irf = irf;
        const GlobalFitResult reference = FitGlobal(Make(shape, 2).Matrix(), Options(shape));
        ASSERT_TRUE(reference.ok) << reference.status;
        for (const double ts : {1e-12, 1e-6, 1.0, 1e6, 1e12})
            for (const double vs : {1e-300, 1e-150, 1e-20, 1.0, 1e20, 1e150, 1e300}) {
                SCOPED_TRACE(std::string(irf ? "IRF, " : "") + "times x " + std::to_string(ts) + ", values x " +
                             std::to_string(vs));
                shape.timeScale = ts;
                shape.valueScale = vs;
                const GlobalFitResult fit = FitGlobal(Make(shape, 2).Matrix(), Options(shape));
                ASSERT_TRUE(fit.ok) << fit.status;
                for (std::size_t i = 0; i < 2; ++i) {
                    const Estimate& k = reference.components[i].k;
                    EXPECT_NEAR(fit.components[i].k.value * ts, k.value, 1e-6 * k.value);
                    EXPECT_NEAR(fit.components[i].k.sigma * ts, k.sigma, 1e-6 * k.sigma);
                    EXPECT_NEAR(fit.components[i].tau.value / ts, 1 / k.value, 1e-6 / k.value);
                }
                if (irf) {
                    EXPECT_NEAR(fit.irfMu->value / ts, reference.irfMu->value, 1e-6 * reference.irfMu->value);
                    EXPECT_NEAR(fit.irfSigma->value / ts, reference.irfSigma->value, 1e-6 * reference.irfSigma->value);
                }
                EXPECT_NEAR(fit.rmse / vs, reference.rmse, 1e-6 * reference.rmse);
                ASSERT_EQ(fit.spectra.size(), reference.spectra.size());
                for (std::size_t i = 0; i < fit.spectra.size(); ++i)
                    EXPECT_NEAR(fit.spectra[i] / vs, reference.spectra[i], 1e-6) << i;
                EXPECT_EQ(fit.notes, reference.notes);
            }
    }
}

}  // namespace
}  // namespace quorvel
