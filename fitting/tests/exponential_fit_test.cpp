/*
 * Tests FitExponential on exact data, on noisy data and on input it must refuse, then the window
 * it takes by default. MakeTrace samples a Truth at even times, with seeded noise where asked, and
 * tables of cases feed the parameterized tests. Exact data must return each parameter to about
 * 1e-6, noisy data must give a σ that matches the real scatter of k, and refused input must give
 * the exact message. The last test checks ChooseFitWindow alone and then through a fit without
 * ends.
 */
#include "fitting/exponential_fit.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <utility>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The cases fill these fields by position: a, k, c, a2, k2. A single exponential stops after c;
// its second term is then 0 · e⁰ = 0, so Value serves both models.
struct Truth {
    double a = 0, k = 0, c = 0, a2 = 0, k2 = 0;
    double Value(double s) const { return a * std::exp(-k * s) + a2 * std::exp(-k2 * s) + c; }
};

struct Trace {
    std::vector<double> times, values;
};

// `count` evenly spaced times from `start` over `length`, the truth at each
// (its time zero at `start`), plus Gaussian noise of `noise` from `seed`.
Trace MakeTrace(const Truth& truth, double start, double length, int count, double noise = 0,
                unsigned seed = 0) {
    Trace trace;
    // The same seed repeats the trace on one standard library. Another may turn the same engine
    // output into different normal values, so limits on noisy fits need some room.
    std::mt19937 random(seed);
    // A zero spread is no distribution (the library's checks refuse it): unused then.
    std::normal_distribution<double> normal(0, noise > 0 ? noise : 1);
    for (int i = 0; i < count; ++i) {
        // Both ends are included, so the last time is start + length: 41 points over 4 lie 0.1
        // apart. The count must be at least 2, as a single point would divide zero by zero.
        const double t = start + length * i / (count - 1);
        trace.times.push_back(t);
        // The truth counts time from `start`, the point to which the expected amplitudes refer.
        trace.values.push_back(truth.Value(t - start) + (noise > 0 ? normal(random) : 0));
    }
    return trace;
}

template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& param) {
    // GoogleTest accepts only letters, digits and underscores here, and each name must be unique
    // within its suite.
    return param.param.name;
}

// The tolerance is relative to the truth or to `scale`, whichever is larger. With a true offset of
// 0 and amplitudes adding up to 1 it is 1e-6; without the scale it would be 0, which rounding
// alone would break.
void ExpectClose(double fitted, double truth, double scale, const char* what) {
    EXPECT_LE(std::fabs(fitted - truth), 1e-6 * std::max(std::fabs(truth), scale))
        << what << ": fitted " << fitted << ", truth " << truth;
}

struct NoiseFreeCase {
    const char* name;
    FitModel model;
    Truth truth;
    double start, length;
    int count;
};

class NoiseFree : public testing::TestWithParam<NoiseFreeCase> {};

TEST_P(NoiseFree, RecoversEveryParameter) {
    const NoiseFreeCase& p = GetParam();
    const Trace trace = MakeTrace(p.truth, p.start, p.length, p.count);
    // The window is passed explicitly, so the choice of a default window plays no part in these
    // cases.
    const FitResult fit = FitExponential(trace.times, trace.values, p.model, p.start, p.start + p.length);
    ASSERT_TRUE(fit.ok) << fit.status;
    EXPECT_EQ(fit.status, "ok");
    EXPECT_EQ(fit.n, p.count);
    // Amplitudes hold only for their time zero: for the case that starts at 3 with k = 1, counting
    // from time 0 instead would make A e³ ≈ 20 times larger.
    EXPECT_DOUBLE_EQ(fit.t0, p.start);
    // An offset of 0 is judged against the amplitudes.
    const double scale = std::fabs(p.truth.a) + std::fabs(p.truth.a2);
    ExpectClose(fit.a.value, p.truth.a, 0, "A");
    ExpectClose(fit.k.value, p.truth.k, 0, "k");
    ExpectClose(fit.c.value, p.truth.c, scale, "c");
    ExpectClose(fit.tau.value, 1 / p.truth.k, 0, "tau");
    ExpectClose(fit.tHalf.value, std::numbers::ln2 / p.truth.k, 0, "t_half");
    // The two terms are compared by position, not matched by rate. The exp2 truths in both tables
    // have the larger rate as k and the smaller as k2, and a new case should keep that order.
    if (p.model == FitModel::Exp2) {
        ASSERT_TRUE(fit.a2 && fit.k2);
        ExpectClose(fit.a2->value, p.truth.a2, 0, "A2");
        ExpectClose(fit.k2->value, p.truth.k2, 0, "k2");
    } else {
        EXPECT_FALSE(fit.a2 || fit.k2);
    }
    EXPECT_NEAR(fit.r2, 1, 1e-12);
    EXPECT_GE(fit.iterations, 1);
    EXPECT_LE(fit.iterations, 200);
    ASSERT_EQ(fit.residuals.size(), trace.times.size());
    EXPECT_EQ(fit.times, trace.times);
    for (std::size_t i = 0; i < trace.times.size(); ++i) {
        // Fixes the sign of the residuals, data minus model, and that Evaluate takes the trace's
        // own times, not times counted from t0.
        EXPECT_NEAR(fit.residuals[i], trace.values[i] - fit.Evaluate(trace.times[i]), 1e-12 * scale);
        EXPECT_NEAR(fit.residuals[i], 0, 1e-6 * scale);
    }
}

// Each row gives the name, the model, the truth, then start, length and count. In
// exp2_three_decades the points lie about 1.5 apart while the fast term has a lifetime of 1, so
// only the first few points carry it.
INSTANTIATE_TEST_SUITE_P(
    Models, NoiseFree,
    testing::Values(
        // Rates over three decades, decays and rises, with and without an offset.
        NoiseFreeCase{"exp1_slow_decay_offset", FitModel::Exp1, {2.5, 0.01, 0.3}, 0, 400, 120},
        NoiseFreeCase{"exp1_decay_no_offset", FitModel::Exp1, {1, 1, 0}, 3, 5, 60},
        NoiseFreeCase{"exp1_fast_rise", FitModel::Exp1, {-4, 10, 4}, 0.2, 0.6, 80},
        NoiseFreeCase{"exp1_rise_negative_values", FitModel::Exp1, {-1e-3, 0.05, -2e-3}, -50, 150, 40},
        NoiseFreeCase{"exp1_large_values_short_window", FitModel::Exp1, {5e4, 2, 1e5}, 1000, 0.8, 30},
        NoiseFreeCase{"exp2_decay_offset", FitModel::Exp2, {3, 5, 0.2, 1, 0.5}, 0, 10, 400},
        NoiseFreeCase{"exp2_rise", FitModel::Exp2, {-2, 10, 3, -1, 0.2}, 0, 25, 300},
        NoiseFreeCase{"exp2_three_decades", FitModel::Exp2, {1, 1, 0, 2, 0.001}, 0, 3000, 2000},
        NoiseFreeCase{"exp2_mixed_signs", FitModel::Exp2, {2, 0.3, 0, -1, 0.05}, 7, 60, 200},
        // Rates 1.5 apart: the normal equations alone leave them at 5e-6.
        NoiseFreeCase{"exp2_rates_1_5_apart", FitModel::Exp2, {1, 1.5, 0.1, 1, 1}, 0, 10, 400},
        NoiseFreeCase{"exp2_rates_1_5_apart_short", FitModel::Exp2, {2, 0.3, -0.5, -1, 0.2}, 0, 20, 60}),
    CaseName<NoiseFreeCase>);

// The uncertainties are honest: over many noise seeds the fitted k lies
// within 2σ of the truth about 95 % of the time, and k's spread matches the
// σ the fits report.
struct NoiseCase {
    const char* name;
    FitModel model;
    Truth truth;
    double length;
    int count;
    double noise;
};

class Noise : public testing::TestWithParam<NoiseCase> {};

TEST_P(Noise, SigmaOfKMatchesItsSpreadOverSeeds) {
    const NoiseCase& p = GetParam();
    constexpr int kSeeds = 200;
    int within = 0;
    double sum = 0, sum2 = 0, sigmaSum = 0;
    for (int seed = 0; seed < kSeeds; ++seed) {
        const Trace trace = MakeTrace(p.truth, 0, p.length, p.count, p.noise, static_cast<unsigned>(seed));
        const FitResult fit = FitExponential(trace.times, trace.values, p.model, 0.0, p.length);
        // Stops at the first failed fit, whose zeros would otherwise enter the mean and the
        // spread.
        ASSERT_TRUE(fit.ok) << "seed " << seed << ": " << fit.status;
        if (std::fabs(fit.k.value - p.truth.k) <= 2 * fit.k.sigma) ++within;
        sum += fit.k.value;
        sum2 += fit.k.value * fit.k.value;
        sigmaSum += fit.k.sigma;
        EXPECT_GT(fit.reducedChi2, 0);
    }
    const double coverage = static_cast<double>(within) / kSeeds;
    const double mean = sum / kSeeds;
    // The sample standard deviation of k from the running sums, with kSeeds - 1 because the mean
    // comes from the same fits.
    const double spread = std::sqrt((sum2 - kSeeds * mean * mean) / (kSeeds - 1));
    const double meanSigma = sigmaSum / kSeeds;
    // Between 180 and 198 of the 200 fits must lie within 2σ. The share itself scatters by about
    // √(0.95 · 0.05 / 200) = 1.5 %. The lower limit catches a σ that is too small, the upper one a
    // σ that is too large.
    EXPECT_GE(coverage, 0.90);
    EXPECT_LE(coverage, 0.99);
    // A spread over 200 seeds is itself uncertain by about 5 %, so 25 % leaves room for chance but
    // not for a σ wrong by a factor of √2.
    EXPECT_NEAR(spread / meanSigma, 1, 0.25) << "spread " << spread << ", mean sigma " << meanSigma;
    RecordProperty("coverage", std::to_string(coverage));
    RecordProperty("spread_over_sigma", std::to_string(spread / meanSigma));
    std::printf("%s: k within 2 sigma in %.1f %% of seeds; spread / mean sigma = %.3f\n", p.name,
                100 * coverage, spread / meanSigma);
}

// The windows cover 6 lifetimes for the decay, 4 for the rise and 2.5 for the slow term of exp2.
INSTANTIATE_TEST_SUITE_P(Models, Noise,
                         testing::Values(NoiseCase{"exp1_decay", FitModel::Exp1, {1, 2, 0.1}, 3, 100, 0.02},
                                         NoiseCase{"exp1_rise", FitModel::Exp1, {-5, 0.2, 5}, 20, 60, 0.1},
                                         NoiseCase{"exp2_decay", FitModel::Exp2, {1, 5, 0.1, 1, 0.5}, 5, 200,
                                                   0.01}),
                         CaseName<NoiseCase>);

// Fits that cannot be made say why, and show no number.
struct FailureCase {
    const char* name;
    FitModel model;
    std::vector<double> times, values;
    std::optional<double> from, to;
    const char* status;
};

class Failures : public testing::TestWithParam<FailureCase> {};

TEST_P(Failures, SayWhy) {
    const FailureCase& p = GetParam();
    const FitResult fit = FitExponential(p.times, p.values, p.model, p.from, p.to);
    EXPECT_FALSE(fit.ok);
    // The whole message is compared, so a change to its wording has to be made in the table too.
    EXPECT_EQ(fit.status, p.status);
    EXPECT_TRUE(fit.residuals.empty());
    // Exactly 0, not merely small: no estimate from an abandoned fit may be left in the result.
    EXPECT_EQ(fit.k.value, 0);
    EXPECT_EQ(fit.k.sigma, 0);
}

// The times lie 1 apart and both window ends count: 2 to 4 holds 3 points, and 4 with an open end
// holds 6.
const std::vector<double> kTimes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
const std::vector<double> kDecay{10, 6.1, 3.7, 2.2, 1.4, 0.8, 0.5, 0.3, 0.2, 0.1};
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Some inputs break more than one rule, and the expected text fixes which is reported. The window
// from 6 to 2 also holds no points, yet its order must be named, so that check has to come before
// the count.
INSTANTIATE_TEST_SUITE_P(
    Cases, Failures,
    testing::Values(
        FailureCase{"three_points_exp1", FitModel::Exp1, kTimes, kDecay, 2.0, 4.0,
                    "The fit window holds 3 points; exp1 needs at least 5"},
        FailureCase{"six_points_exp2", FitModel::Exp2, kTimes, kDecay, 4.0, std::nullopt,
                    "The fit window holds 6 points; exp2 needs at least 7"},
        FailureCase{"one_point_trace", FitModel::Exp1, {0.5}, {3}, std::nullopt, std::nullopt,
                    "The fit window holds 1 point; exp1 needs at least 5"},
        FailureCase{"empty_trace", FitModel::Exp2, {}, {}, std::nullopt, std::nullopt,
                    "The fit window holds 0 points; exp2 needs at least 7"},
        FailureCase{"window_between_points", FitModel::Exp1, kTimes, kDecay, 2.2, 2.8,
                    "The fit window holds 0 points; exp1 needs at least 5"},
        FailureCase{"reversed_window", FitModel::Exp1, kTimes, kDecay, 6.0, 2.0,
                    "The fit window's start lies after its end"},
        FailureCase{"not_a_number_window", FitModel::Exp1, kTimes, kDecay, kNaN, 2.0,
                    "The fit window's start and end must be finite numbers"},
        FailureCase{"constant_trace", FitModel::Exp1, kTimes, std::vector<double>(10, 2.5), std::nullopt, 9.0,
                    "The trace is constant in the fit window"},
        FailureCase{"infinite_value", FitModel::Exp1, kTimes,
                    {10, 6, 3, 2, std::numeric_limits<double>::infinity(), 1, 1, 1, 1, 1}, 0.0, 9.0,
                    "The trace holds a value that is not a finite number"},
        // A step: the whole fall happens before the second point, at any
        // rate above a few per time unit.
        FailureCase{"step", FitModel::Exp1, kTimes, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, std::nullopt, std::nullopt,
                    "k is not determined: the trace reaches its end value by the second point"}),
    CaseName<FailureCase>);

// ChooseFitWindow's from and to.
std::pair<double, double> DefaultFitWindow(std::span<const double> times, std::span<const double> values) {
    // Returned as a pair so that one EXPECT_EQ compares both ends.
    const DefaultWindow window = ChooseFitWindow(times, values);
    return {window.from, window.to};
}

TEST(FitWindow, DefaultRunsFromTheRecordFarthestFromTheLastToTheLast) {
    // A decay after a rising front starts at its peak; a rise at its
    // lowest point; ties take the first.
    EXPECT_EQ(DefaultFitWindow(kTimes, std::vector<double>{0, 3, 9, 7, 5, 4, 3, 2, 2, 1}),
              std::make_pair(2.0, 9.0));
    // The last value is 2: record 1 lies 6 from it, record 0 only 2, so the window starts at time
    // 1.
    EXPECT_EQ(DefaultFitWindow(kTimes, std::vector<double>{0, -4, -2, -1, 0, 1, 1.5, 1.8, 2, 2}),
              std::make_pair(1.0, 9.0));
    // Records 0 and 1 both lie 4 from the last value, and the first wins.
    EXPECT_EQ(DefaultFitWindow(kTimes, std::vector<double>{5, 5, 1, 1, 1, 1, 1, 1, 1, 1}),
              std::make_pair(0.0, 9.0));
    EXPECT_EQ(DefaultFitWindow(std::vector<double>{}, std::vector<double>{}), std::make_pair(0.0, 0.0));

    // Without from and to the fit takes that window, both ends included.
    const Trace trace = MakeTrace({-2, 3, 1.5}, 0, 4, 41);
    std::vector<double> values = trace.values;
    // Without this the trace would start at its lowest value, -0.5, and the window would be the
    // whole trace.
    values[0] = values[1] = 0;  // a front before the rise's lowest point
    // About -0.31, which lies 1.81 from the last value, near 1.5, against 1.5 for the two zeros.
    // The window thus starts at record 2 and keeps 41 - 2 = 39 points.
    values[2] = values[3] - 1;
    const FitResult fit = FitExponential(trace.times, values, FitModel::Exp1);
    ASSERT_TRUE(fit.ok) << fit.status;
    EXPECT_EQ(fit.from, trace.times[2]);
    EXPECT_EQ(fit.to, 4);
    EXPECT_EQ(fit.n, 39);
    EXPECT_EQ(fit.t0, trace.times[2]);
}

}  // namespace
}  // namespace quorvel
