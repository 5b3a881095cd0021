// What the global fit says about what its data cannot hold: IRF starts far
// from the truth that must still reach it, and the notes and refusals
// instead of a bare "ok" (rates beyond the sampling, σ above the value,
// spectra within the noise, structure left in the residuals, no decay).

#include "fitting/global_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/global_fit.h"
#include "fitting/global_messages.h"
#include "tools/kinetics.h"

namespace quorvel {
namespace {

struct Series {
    std::vector<double> times, values;
    std::size_t columns = 0;
    SeriesMatrix Matrix() const { return {times, values, columns}; }
};

// The generator's export read back as numbers.
Series FromKinetics(const KineticsOptions& options) {
    const KineticsExport made = MakeKineticsSpec(options);
    Series s;
    for (const std::string& t : made.spec.times) s.times.push_back(std::strtod(t.c_str(), nullptr));
    for (const auto& row : made.spec.values)
        for (const std::string& v : row) s.values.push_back(std::strtod(v.c_str(), nullptr));
    s.columns = made.spec.values.front().size();
    return s;
}

// Records at `times`, each column a sum of decays exp(−k t) with spectra
// of alternating sign, plus Gaussian noise.
Series Decays(const std::vector<double>& times, const std::vector<double>& rates, std::size_t columns, double noise,
              unsigned seed = 1) {
    Series s;
    s.times = times;
    s.columns = columns;
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0, 1);
    for (const double t : times)
        for (std::size_t c = 0; c < columns; ++c) {
            double v = 0;
            for (std::size_t i = 0; i < rates.size(); ++i) {
                const double x = (static_cast<double>(c) + 0.5) / static_cast<double>(columns) -
                                 (static_cast<double>(i) + 0.5) / static_cast<double>(rates.size());
                v += (i % 2 == 0 ? 1.0 : -0.7) * (0.3 + std::exp(-8 * x * x)) * std::exp(-rates[i] * t);
            }
            s.values.push_back(v + noise * normal(random));
        }
    return s;
}

std::vector<double> Even(double from, double step, std::size_t count) {
    std::vector<double> t(count);
    for (std::size_t i = 0; i < count; ++i) t[i] = from + step * static_cast<double>(i);
    return t;
}

bool HasNote(const GlobalFitResult& fit, GlobalNoteKind kind) {
    return std::any_of(fit.notes.begin(), fit.notes.end(), [&](const GlobalNote& n) { return n.kind == kind; });
}

std::string Describe(const GlobalFitResult& fit) {
    std::string text = fit.status + ":";
    for (const GlobalComponent& c : fit.components)
        if (!c.isOffset) text += " k " + std::to_string(c.k.value) + " ± " + std::to_string(c.k.sigma);
    return text + " | " + GlobalNotesText(fit.notes);
}

// Truth μ 0.5, σ 0.2, k 5 and 0.5 over 0.1 ... 10: every start of the
// centre across the time range and of the width from a quarter to four
// times the truth reaches it.
TEST(GlobalIrfStarts, CentresAcrossTheRangeAndWidthsQuarterToFourTimesReachTheTruth) {
    KineticsOptions options;
    options.rates = {5, 0.5};
    options.irf = KineticsIrf{0.5, 0.2};
    for (const std::uint32_t seed : {1u, 2u}) {
        options.seed = seed;
        const Series s = FromKinetics(options);
        for (const double mu : {0.1, 0.5, 1.5, 3.0, 6.0, 9.5})
            for (const double sigma : {0.05, 0.1, 0.2, 0.4, 0.8}) {
                GlobalFitOptions fit;
                fit.components = 2;
                fit.offset = true;
                fit.irf = GlobalFitOptions::Irf{mu, sigma};
                const GlobalFitResult r = FitGlobal(s.Matrix(), fit);
                SCOPED_TRACE("seed " + std::to_string(seed) + ", start μ " + std::to_string(mu) + " σ " +
                             std::to_string(sigma) + ": " + Describe(r));
                ASSERT_TRUE(r.ok);
                EXPECT_NEAR(r.components[0].k.value, 5, 4 * r.components[0].k.sigma);
                EXPECT_NEAR(r.components[1].k.value, 0.5, 4 * r.components[1].k.sigma);
                EXPECT_NEAR(r.irfMu->value, 0.5, 4 * r.irfMu->sigma);
                EXPECT_NEAR(r.irfSigma->value, 0.2, 4 * r.irfSigma->sigma);
                EXPECT_TRUE(r.notes.empty());
            }
    }
}

struct NoteCase {
    const char* name;
    Series series;
    int components;
    bool offset;
    // The note expected; refusals are accepted where `orRefused`.
    GlobalNoteKind kind;
    bool orRefused = false;
};

// Each rule on a series that breaks it: a note of its kind, or (where the
// fit may also end in a status) a refusal, never a bare "ok".
TEST(GlobalChecks, EachRuleSpeaksOnASeriesThatBreaksIt) {
    KineticsOptions three;
    three.rates = {2, 0.5, 0.1};
    three.records = 40;
    three.values = 6;
    KineticsOptions two;
    two.rates = {2, 0.5};
    const std::vector<NoteCase> cases = {
        {"k 20 sampled every 0.2 from 0", Decays(Even(0, 0.2, 50), {20, 0.5}, 30, 0.002), 2, false,
         GlobalNoteKind::RateFasterThanSampling},
        {"k 200 sampled every 0.1 from 0", Decays(Even(0, 0.1, 100), {200, 0.5}, 30, 0.002), 2, false,
         GlobalNoteKind::RateFasterThanSampling, true},
        {"k 0.005 over 0 ... 10", Decays(Even(0, 0.1, 101), {2, 0.005}, 30, 0.002), 2, false,
         GlobalNoteKind::RateSlowerThanSpan},
        {"3 true fitted with 2 (40 x 6)", FromKinetics(three), 2, true, GlobalNoteKind::ResidualStructure},
        {"2 true fitted with 3", FromKinetics(two), 3, true, GlobalNoteKind::ComponentIndistinguishableFromZero, true},
        {"2 true fitted with 6", FromKinetics(two), 6, true, GlobalNoteKind::SigmaAboveValue, true},
    };
    for (const NoteCase& c : cases) {
        GlobalFitOptions options;
        options.components = c.components;
        options.offset = c.offset;
        const GlobalFitResult r = FitGlobal(c.series.Matrix(), options);
        SCOPED_TRACE(std::string(c.name) + ": " + Describe(r));
        if (c.orRefused && !r.ok) continue;
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(HasNote(r, c.kind));
        // The misfit differs between columns; the noise does not: no call
        // for noise weights where a component is missing.
        if (c.kind == GlobalNoteKind::ResidualStructure) {
            EXPECT_FALSE(HasNote(r, GlobalNoteKind::NoiseDiffersBetweenColumns));
        }
    }
}

// Over several seeds, an invented component never comes back as a bare
// "ok", and a fit of the right model carries no note.
TEST(GlobalChecks, InventedComponentsAreNeverBareOkAndCleanFitsCarryNoNote) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        KineticsOptions options;
        options.rates = {2, 0.5};
        options.seed = seed;
        const Series s = FromKinetics(options);
        for (const int components : {2, 3, 6}) {
            GlobalFitOptions fit;
            fit.components = components;
            fit.offset = true;
            const GlobalFitResult r = FitGlobal(s.Matrix(), fit);
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(components) + " fitted: " + Describe(r));
            if (components == 2) {
                EXPECT_TRUE(r.ok);
                EXPECT_TRUE(r.notes.empty());
            } else {
                EXPECT_TRUE(!r.ok || !r.notes.empty());
            }
        }
    }
}

// Data that hold no decay: 40 records × 6 columns of 1.0 (with or without
// an offset, one or two rates), a linear ramp, flat noise. Refused; never
// a rate with σ 0 or a χ² at the rounding floor called "ok".
TEST(GlobalChecks, DataWithoutDecayAreRefused) {
    Series flat;
    flat.times = Even(0, 0.25, 40);
    flat.columns = 6;
    flat.values.assign(40 * 6, 1.0);
    Series ramp = flat;
    for (std::size_t r = 0; r < 40; ++r)
        for (std::size_t c = 0; c < 6; ++c) ramp.values[r * 6 + c] = 1 + 0.1 * flat.times[r] * static_cast<double>(c + 1);
    Series noisyFlat = flat;
    std::mt19937 random(3);
    std::normal_distribution<double> normal(0, 0.01);
    for (double& v : noisyFlat.values) v += normal(random);
    struct Case {
        const char* name;
        const Series* series;
        int components;
        bool offset;
    };
    for (const Case& c : {Case{"flat, 1 + offset", &flat, 1, true}, Case{"flat, 1", &flat, 1, false},
                          Case{"flat, 2 + offset", &flat, 2, true}, Case{"flat, 2", &flat, 2, false},
                          Case{"ramp, 1 + offset", &ramp, 1, true}, Case{"ramp, 1", &ramp, 1, false},
                          Case{"noisy flat, 1 + offset", &noisyFlat, 1, true},
                          Case{"noisy flat, 2 + offset", &noisyFlat, 2, true}}) {
        GlobalFitOptions options;
        options.components = c.components;
        options.offset = c.offset;
        const GlobalFitResult r = FitGlobal(c.series->Matrix(), options);
        SCOPED_TRACE(std::string(c.name) + ": " + Describe(r));
        EXPECT_FALSE(r.ok && r.notes.empty());
        if (c.series == &flat) {
            EXPECT_EQ(r.status, GlobalNoDecayMessage());
        }
    }
}

// A free rate whose σ computes as 0 is not shown as a held one: the check
// on a fit made by hand, whose residuals are exactly 0.
TEST(GlobalChecks, AFreeRateWithSigmaZeroGetsANote) {
    const std::vector<double> times = Even(0, 0.1, 30);
    const std::size_t m = times.size(), n = 4;
    std::vector<double> basis(m), amplitudes = {1, 2, 3, 4}, data(m * n);
    for (std::size_t r = 0; r < m; ++r) {
        basis[r] = std::exp(-times[r]);
        for (std::size_t c = 0; c < n; ++c) data[r * n + c] = amplitudes[c] * basis[r];
    }
    GlobalFitResult fit;
    GlobalComponent component;
    component.k = {1, 0};
    component.tau = {1, 0};
    fit.components = {component};
    const std::vector<std::size_t> order = {0};
    const GlobalCheckOutcome free = CheckGlobalFit({times, data.data(), n, m, n, basis, amplitudes, order}, fit);
    EXPECT_TRUE(free.status.empty());
    ASSERT_EQ(free.notes.size(), 1u);
    EXPECT_EQ(free.notes[0].kind, GlobalNoteKind::SigmaZero);
    fit.components[0].fixed = true;
    EXPECT_TRUE(CheckGlobalFit({times, data.data(), n, m, n, basis, amplitudes, order}, fit).notes.empty());
}

// The largest singular value, exact and by the randomised iteration, of a
// rank-one matrix with a little noise: within a per cent of the rank-one
// part's, whichever side is small.
TEST(GlobalChecks, LargestSingularValueOfEitherShape) {
    for (const auto& [m, n] : {std::pair<std::size_t, std::size_t>{300, 20}, {20, 300}, {400, 300}}) {
        std::vector<double> a(m * n);
        std::mt19937 random(5);
        std::normal_distribution<double> normal(0, 1e-3);
        double uu = 0, vv = 0;
        for (std::size_t r = 0; r < m; ++r) uu += std::pow(std::sin(0.1 * static_cast<double>(r) + 1), 2);
        for (std::size_t c = 0; c < n; ++c) vv += std::pow(1 + 0.01 * static_cast<double>(c), 2);
        for (std::size_t r = 0; r < m; ++r)
            for (std::size_t c = 0; c < n; ++c)
                a[r * n + c] = std::sin(0.1 * static_cast<double>(r) + 1) * (1 + 0.01 * static_cast<double>(c)) + normal(random);
        EXPECT_NEAR(LargestSingularValue(a, m, n), std::sqrt(uu * vv), 0.01 * std::sqrt(uu * vv)) << m << " x " << n;
    }
}

}  // namespace
}  // namespace quorvel
