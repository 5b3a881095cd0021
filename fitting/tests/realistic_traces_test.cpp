// Traces as instruments give them, each with what the fit must give: the
// truth within 2σ, a refusal, or a note that tells the user the numbers
// are not to be taken as they stand.

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/exponential_fit.h"
#include "fitting/fit_messages.h"

namespace quorvel {
namespace {

struct Trace {
    std::vector<double> times, values;
};

// `count` times evenly over [0, length], `shape` at each plus Gaussian
// noise of `noise` from a fixed seed.
Trace Make(double length, int count, double noise, const std::function<double(double)>& shape, unsigned seed = 3) {
    Trace trace;
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0, 1);
    for (int i = 0; i < count; ++i) {
        const double t = length * i / (count - 1);
        trace.times.push_back(t);
        trace.values.push_back(shape(t) + noise * normal(random));
    }
    return trace;
}

enum class Expect { TruthWithin2Sigma, Refused, ResidualNote };

struct TraceCase {
    const char* name;
    FitModel model;
    Trace trace;
    Expect expect;
    double k = 0;  // the truth, for TruthWithin2Sigma
    // What the default window must start at and why.
    std::optional<double> from;
    FitWindowStart start = FitWindowStart::Farthest;
    std::vector<double> spikes;
    // A spike inside the window pulls the offset: the residuals' signs
    // then say the fit is off, and so must the note.
    bool residualNote = false;

    // The table below gives the members in this order, leaving off those
    // that keep their defaults.
    TraceCase(const char* name_, FitModel model_, Trace trace_, Expect expect_, double k_ = 0,
              std::optional<double> from_ = std::nullopt, FitWindowStart start_ = FitWindowStart::Farthest,
              std::vector<double> spikes_ = {}, bool residualNote_ = false)
        : name(name_), model(model_), trace(std::move(trace_)), expect(expect_), k(k_), from(from_), start(start_),
          spikes(std::move(spikes_)), residualNote(residualNote_) {}
};

Trace WithSpike(Trace trace, std::size_t record, double height) {
    trace.values[record] += height;
    return trace;
}

const auto kDecay = [](double t) { return std::exp(-t) + 0.2; };

// A rise of rate 1 after a baseline of 2 s (records 0 ... 40 at 0).
const auto kTriggeredRise = [](double t) { return t <= 2 ? 0.0 : 1 - std::exp(-(t - 2)); };

std::vector<TraceCase> Cases() {
    const Trace decay = Make(5, 100, 0.01, kDecay);
    const Trace rise = Make(10, 201, 0.01, kTriggeredRise);
    return {
        {"clean_decay", FitModel::Exp1, decay, Expect::TruthWithin2Sigma, 1, 0.0},
        {"pre_trigger_baseline_then_rise", FitModel::Exp1, rise, Expect::TruthWithin2Sigma, 1, std::nullopt,
         FitWindowStart::BaselineEnd},
        {"spike_at_record_1", FitModel::Exp1, WithSpike(decay, 0, 5), Expect::TruthWithin2Sigma, 1,
         decay.times[1], FitWindowStart::Farthest, {0.0}},
        {"spike_mid_trace", FitModel::Exp1, WithSpike(decay, 50, 3), Expect::TruthWithin2Sigma, 1, 0.0,
         FitWindowStart::Farthest, {decay.times[50]}, true},
        {"baseline_with_spike_then_rise", FitModel::Exp1, WithSpike(rise, 10, -2), Expect::TruthWithin2Sigma, 1,
         std::nullopt, FitWindowStart::BaselineEnd, {rise.times[10]}},
        {"rise_then_decay_fitted_with_exp1", FitModel::Exp1,
         Make(12, 240, 0.005, [](double t) { return 2 * (std::exp(-0.5 * t) - std::exp(-2 * t)); }),
         Expect::ResidualNote},
        {"overlapping_bands_fitted_with_exp1", FitModel::Exp1,
         Make(8, 200, 0.002, [](double t) { return 0.9 * std::exp(-2 * t) + 0.3 * std::exp(-0.5 * t); }),
         Expect::ResidualNote},
        {"overlapping_bands_fitted_with_exp2", FitModel::Exp2,
         Make(8, 200, 0.002, [](double t) { return 0.9 * std::exp(-2 * t) + 0.3 * std::exp(-0.5 * t); }),
         Expect::TruthWithin2Sigma, 2, 0.0},
        // Over by the third point, the second still 5 σ off: a dozen
        // records tell the rate.
        {"decay_over_by_third_point", FitModel::Exp1,
         Make(9.2, 12, 0.0007, [](double t) { return -0.02 * std::exp(-1.6 * t); }), Expect::TruthWithin2Sigma, 1.6,
         0.0},
        {"decay_over_by_second_point_exp1", FitModel::Exp1,
         Make(7, 8, 0.01, [](double t) { return std::exp(-6 * t) + 0.1; }), Expect::Refused},
        {"decay_over_by_second_point_exp2", FitModel::Exp2,
         Make(4, 5 + 4, 0.01, [](double t) { return std::exp(-8 * t) + 0.1; }), Expect::Refused},
    };
}

class RealisticTraces : public testing::TestWithParam<TraceCase> {};

TEST_P(RealisticTraces, GiveTheTruthARefusalOrANote) {
    const TraceCase& p = GetParam();
    const FitResult fit = FitExponential(p.trace.times, p.trace.values, p.model);
    ASSERT_TRUE(fit.defaultWindow.has_value());
    auto hasNote = [&](FitNoteKind kind) {
        return std::any_of(fit.notes.begin(), fit.notes.end(), [&](const FitNote& n) { return n.kind == kind; });
    };
    switch (p.expect) {
        case Expect::Refused:
            EXPECT_FALSE(fit.ok);
            EXPECT_EQ(fit.status, FitOverBySecondPointMessage());
            EXPECT_TRUE(fit.notes.empty());
            return;
        case Expect::ResidualNote:
            ASSERT_TRUE(fit.ok) << fit.status;
            EXPECT_EQ(fit.status, "ok");
            EXPECT_TRUE(hasNote(FitNoteKind::ResidualsNotRandom)) << "k = " << fit.k.value;
            EXPECT_NE(FitNotesText(fit.notes).find(FitResidualsNotRandomNote()), std::string::npos);
            return;
        case Expect::TruthWithin2Sigma:
            ASSERT_TRUE(fit.ok) << fit.status;
            EXPECT_LE(std::fabs(fit.k.value - p.k), 2 * fit.k.sigma)
                << "k = " << fit.k.value << " ± " << fit.k.sigma << ", from " << fit.from;
            EXPECT_EQ(hasNote(FitNoteKind::ResidualsNotRandom), p.residualNote) << FitNotesText(fit.notes);
            break;
    }
    const DefaultWindow& window = *fit.defaultWindow;
    if (p.from) {
        EXPECT_EQ(fit.from, *p.from);
    }
    EXPECT_EQ(window.start, p.start);
    EXPECT_EQ(window.spikes, p.spikes);
    // A window that is not the old rule's says why in a note.
    EXPECT_EQ(hasNote(FitNoteKind::WindowStart), p.start != FitWindowStart::Farthest || !p.spikes.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, RealisticTraces, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<TraceCase>& param) { return param.param.name; });

TEST(DefaultWindow, StartsAtTheEndOfABaselineAndSaysWhy) {
    const Trace rise = Make(10, 201, 0.01, kTriggeredRise);
    const DefaultWindow window = ChooseFitWindow(rise.times, rise.values);
    ASSERT_EQ(window.start, FitWindowStart::BaselineEnd);
    // The first records off the baseline, a few spacings after the trigger.
    EXPECT_GT(window.from, 2.0);
    EXPECT_LT(window.from, 2.3);
    EXPECT_EQ(FitWindowReason(window, "s", '.'), "from: end of the baseline at " + std::to_string(window.from).substr(0, 4) + " s");
    EXPECT_EQ(FitWindowReason({1.25, 9, FitWindowStart::BaselineEnd, {}}, "s", ','),
              "from: end of the baseline at 1,25 s");
    EXPECT_EQ(FitWindowReason({0.05, 5, FitWindowStart::Farthest, {0}}, "", '.'),
              "from: farthest from the end value at 0.05; spike at 0 passed over");

    // A slow decay drifting off its first values is no baseline: the
    // window starts where it always did, at the record farthest from the
    // last value.
    for (const double rate : {0.05, 0.2, 1.0, 3.0}) {
        const Trace slow = Make(1, 100, 0.01, [&](double t) { return std::exp(-rate * t); });
        const DefaultWindow w = ChooseFitWindow(slow.times, slow.values);
        std::size_t farthest = 0;
        for (std::size_t i = 0; i < slow.values.size(); ++i) {
            if (std::fabs(slow.values[i] - slow.values.back()) > std::fabs(slow.values[farthest] - slow.values.back()))
                farthest = i;
        }
        EXPECT_EQ(w.from, slow.times[farthest]) << rate;
        EXPECT_EQ(w.start, FitWindowStart::Farthest) << rate;
        EXPECT_TRUE(w.spikes.empty()) << rate;
    }
}

TEST(ResidualTest, QuietOnFitsThatFitOverSeeds) {
    // The runs test must not cry wolf: on 200 noisy traces the model
    // describes, no note.
    int notes = 0;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        const Trace trace = Make(5, seed % 2 ? 60 : 600, 0.02, kDecay, seed);
        const FitResult fit = FitExponential(trace.times, trace.values, FitModel::Exp1);
        ASSERT_TRUE(fit.ok) << fit.status;
        notes += !fit.notes.empty();
    }
    EXPECT_EQ(notes, 0);
}

TEST(SecondExponential, ALeakingNeighbourBandIsSaidWhereKIsOff) {
    // A decay with 1 % of a slow rise leaking in, as a band's neighbour
    // gives it, at low noise: exp1's k lands several σ above the truth with
    // r² near 1 and random-looking residual signs; the note says so. On
    // the clean decays of the test above it never shows.
    int off = 0;
    int said = 0;
    int secondSaid = 0;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const Trace trace = Make(10, 100, 0.0005, [](double t) {
            return 0.8 * std::exp(-2 * t) + 0.003 * (1 - std::exp(-0.5 * t));
        }, seed);
        const FitResult fit = FitExponential(trace.times, trace.values, FitModel::Exp1);
        ASSERT_TRUE(fit.ok) << fit.status;
        const bool kOff = std::fabs(fit.k.value - 2) > 4 * fit.k.sigma;
        // Either check may be the one that speaks: the runs test where the
        // residuals' signs show the misfit, else the second exponential.
        const bool note = std::any_of(fit.notes.begin(), fit.notes.end(), [](const FitNote& n) {
            return n.kind == FitNoteKind::SecondExponential || n.kind == FitNoteKind::ResidualsNotRandom;
        });
        off += kOff;
        said += kOff && note;
        secondSaid += std::any_of(fit.notes.begin(), fit.notes.end(),
                                  [](const FitNote& n) { return n.text == FitSecondExponentialNote(); });
    }
    // k is off by more than 4 σ in all 20; 14 of them get a note here (the
    // rest stay below what the thresholds take for more than noise, which
    // docs/fitting.md says), most of them from the second exponential alone.
    EXPECT_EQ(off, 20);
    EXPECT_GE(said, 12);
    EXPECT_GE(secondSaid, 8);
}

TEST(SecondExponential, LongTracesSolvedOnASampleFirstKeepTheCheck) {
    // 2000 points, where the check's two-rate solve runs on a 400-point
    // sample first (and gives up there or on all points when it cannot
    // make the note): the leak of the test above is said in every seed, a
    // clean decay in none. FitExponentialNumbers gives the same numbers
    // without the notes.
    const auto leak = [](double t) { return 0.8 * std::exp(-2 * t) + 0.003 * (1 - std::exp(-0.5 * t)); };
    const auto clean = [](double t) { return 0.8 * std::exp(-2 * t) + 0.003; };
    struct Case {
        const char* name;
        std::function<double(double)> shape;
        bool said;
    };
    const Case cases[] = {{"leak", leak, true}, {"clean", clean, false}};
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 6; ++seed) {
            const Trace trace = Make(10, 2000, 0.001, c.shape, seed);
            const FitResult fit = FitExponential(trace.times, trace.values, FitModel::Exp1);
            ASSERT_TRUE(fit.ok) << fit.status;
            const bool said = std::any_of(fit.notes.begin(), fit.notes.end(), [](const FitNote& n) {
                return n.kind == FitNoteKind::SecondExponential;
            });
            EXPECT_EQ(said, c.said) << c.name << " seed " << seed;

            const FitResult numbers = FitExponentialNumbers(trace.times, trace.values, FitModel::Exp1);
            ASSERT_TRUE(numbers.ok) << numbers.status;
            EXPECT_TRUE(numbers.notes.empty()) << c.name << " seed " << seed;
            EXPECT_EQ(numbers.k.value, fit.k.value);
            EXPECT_EQ(numbers.k.sigma, fit.k.sigma);
            EXPECT_EQ(numbers.a.value, fit.a.value);
            EXPECT_EQ(numbers.c.value, fit.c.value);
            EXPECT_EQ(numbers.reducedChi2, fit.reducedChi2);
            EXPECT_EQ(numbers.residuals, fit.residuals);
            EXPECT_EQ(numbers.from, fit.from);
        }
    }
}

TEST(FitNotes, JoinWithSemicolons) {
    EXPECT_EQ(FitNotesText({}), "");
    EXPECT_EQ(FitNotesText({{FitNoteKind::WindowStart, "a"}, {FitNoteKind::ResidualsNotRandom, "b"}}), "a; b");
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// Two of 150 random 10 000-point double exponentials on which one start
// ended badly: seed 69 at a minimum where a parameter was not determined
// (no fit), seed 142 at a local minimum with k = 1.24 and reduced χ²
// 0.0111794347636, 5e-5 above the best (k = 25).
TEST(SeveralStarts, LongTracesKeepTheLowestChi2) {
    for (const unsigned seed : {69u, 142u}) {
        std::mt19937 r(seed);
        std::uniform_real_distribution<double> u(0, 1);
        const double k1 = 0.3 + 3 * u(r), ratio = 1.1 + 3 * u(r), a1 = 0.2 + u(r);
        const double sign = u(r) < 0.5 ? -1 : 1;
        const double a2 = sign * (0.2 + u(r));
        std::normal_distribution<double> noise(0, 0.01 + 0.3 * u(r));
        std::vector<double> t, y;
        for (int i = 0; i < 10000; ++i) {
            const double s = 10.0 * i / 10000;
            t.push_back(s);
            y.push_back(a1 * std::exp(-k1 * s) + a2 * std::exp(-k1 / ratio * s) + 0.1 + noise(r));
        }
        const FitResult fit = FitExponential(t, y, FitModel::Exp2, 0.0, 10.0);
        ASSERT_TRUE(fit.ok) << seed << ": " << fit.status;
        if (seed == 142) {
            EXPECT_LT(fit.reducedChi2, 0.0111794) << "k = " << fit.k.value;
        }
    }
}

}  // namespace
}  // namespace quorvel
