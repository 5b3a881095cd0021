// Fits of traces read from generated kinetic exports, whose truth is known:
// the road a user's export takes (export text -> series -> trace -> fit).

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/line_list.h"
#include "conversion/series.h"
#include "fitting/exponential_fit.h"
#include "loader/export_loader.h"
#include "tools/kinetics.h"

namespace quorvel {
namespace {

struct Read {
    Series series;
    KineticsTruth truth;
};

Read ReadKinetics(const KineticsOptions& options) {
    const KineticsExport made = MakeKineticsSpec(options);
    const LineList lines(ExportBytesToText(MakeExport(made.spec)));
    LineListSource source(lines);
    return {ReadSeries(source, '.'), made.truth};
}

// The column whose wavelength lies nearest `fraction` of the range.
long long ColumnAt(const Series& series, double fraction) {
    const double target = series.wavelengths.front() + fraction * (series.wavelengths.back() - series.wavelengths.front());
    long long best = 1;
    for (long long c = 1; c <= series.valueCount; ++c) {
        if (std::fabs(series.wavelengths[static_cast<std::size_t>(c - 1)] - target) <
            std::fabs(series.wavelengths[static_cast<std::size_t>(best - 1)] - target))
            best = c;
    }
    return best;
}

// The export's values carry 7 significant digits, which bounds what a fit of
// noise-free data can recover; 1e-6 of the truth holds for every parameter.
void ExpectClose(double fitted, double truth, double scale, const char* what) {
    EXPECT_LE(std::fabs(fitted - truth), 1e-6 * std::max(std::fabs(truth), scale))
        << what << ": fitted " << fitted << ", truth " << truth;
}

// With both bands at one rate every column is a single exponential: the
// decaying bands' weights less the rising one's, over the rising one's as
// offset. Rates over three decades, over a window of five lifetimes.
TEST(KineticsExports, NoiseFreeSingleExponentialsAtThePeakColumn) {
    for (const double rate : {0.05, 2.0, 40.0}) {
        KineticsOptions options;
        options.records = 120;
        options.values = 40;
        options.rates = {rate, rate};
        options.lastTime = 5 / rate;
        options.noise = 0;
        const Read read = ReadKinetics(options);
        const long long column = PeakColumnOf(read.series);
        const ColumnTrace trace = TraceAt(read.series, column);
        const double wavelength = read.series.wavelengths[static_cast<std::size_t>(column - 1)];
        const double c = KineticsModel(read.truth, wavelength, 1e9);
        // t0 is the window's first time: the amplitude there.
        const FitResult fit = FitExponential(trace.times, trace.values, FitModel::Exp1);
        ASSERT_TRUE(fit.ok) << "rate " << rate << ": " << fit.status;
        const double a = KineticsModel(read.truth, wavelength, fit.t0) - c;
        ExpectClose(fit.k.value, rate, 0, "k");
        ExpectClose(fit.a.value, a, 0, "A");
        ExpectClose(fit.c.value, c, std::fabs(a), "c");
    }
}

// Between the first band (decaying at k1, with the bleach band at k1) and
// the second (rising at k2), a column holds two exponentials and an offset.
TEST(KineticsExports, NoiseFreeDoubleExponentialBetweenTwoBands) {
    for (const auto& rates : std::vector<std::vector<double>>{{3, 0.3}, {50, 0.1}}) {
        KineticsOptions options;
        options.records = 400;
        options.values = 60;
        options.rates = rates;
        options.lastTime = 6 / rates[1];
        options.logTimes = true;  // the fast part needs early points
        options.noise = 0;
        const Read read = ReadKinetics(options);
        const long long column = ColumnAt(read.series, 0.45);
        const ColumnTrace trace = TraceAt(read.series, column);
        const double wavelength = read.series.wavelengths[static_cast<std::size_t>(column - 1)];
        const FitResult fit = FitExponential(trace.times, trace.values, FitModel::Exp2, trace.times.front(),
                                             trace.times.back());
        ASSERT_TRUE(fit.ok) << fit.status;
        ASSERT_TRUE(fit.a2 && fit.k2);
        // The rising band at the window's start: R·(1 − e^(−k2·t0)) + ...;
        // written as amplitudes at t0: decaying weight D·e^(−k1·t0), rising
        // −R·e^(−k2·t0), offset R.
        double decaying = 0, rising = 0;
        for (const KineticsBand& band : read.truth.bands) {
            const double x = (wavelength - band.centre) / band.width;
            const double weight = band.amplitude * std::exp(-0.5 * x * x);
            (band.rises ? rising : decaying) += weight;
        }
        const double scale = std::fabs(decaying) + std::fabs(rising);
        ExpectClose(fit.k.value, rates[0], 0, "k1");
        ExpectClose(fit.k2->value, rates[1], 0, "k2");
        ExpectClose(fit.a.value, decaying * std::exp(-rates[0] * fit.t0), scale, "A1");
        ExpectClose(fit.a2->value, -rising * std::exp(-rates[1] * fit.t0), scale, "A2");
        ExpectClose(fit.c.value, rising, scale, "c");
    }
}

// Over 200 noise seeds of the same export, the fitted k lies within 2σ of
// the truth in 90–99 % of them and spreads as much as the σ reported.
TEST(KineticsExports, SigmaOfKIsHonestOverNoiseSeeds) {
    constexpr int kSeeds = 200;
    constexpr double kRate = 1.5;
    int within = 0;
    double sum = 0, sum2 = 0, sigmaSum = 0;
    for (int seed = 1; seed <= kSeeds; ++seed) {
        KineticsOptions options;
        options.records = 60;
        options.values = 12;
        options.rates = {kRate, kRate};
        options.lastTime = 3;
        options.noise = 0.01;
        options.seed = static_cast<std::uint32_t>(seed);
        const Read read = ReadKinetics(options);
        const ColumnTrace trace = TraceAt(read.series, ColumnAt(read.series, 0.3));
        const FitResult fit = FitExponential(trace.times, trace.values, FitModel::Exp1, trace.times.front(),
                                             trace.times.back());
        ASSERT_TRUE(fit.ok) << "seed " << seed << ": " << fit.status;
        if (std::fabs(fit.k.value - kRate) <= 2 * fit.k.sigma) ++within;
        sum += fit.k.value;
        sum2 += fit.k.value * fit.k.value;
        sigmaSum += fit.k.sigma;
    }
    const double coverage = static_cast<double>(within) / kSeeds;
    const double mean = sum / kSeeds;
    const double spread = std::sqrt((sum2 - kSeeds * mean * mean) / (kSeeds - 1));
    const double ratio = spread / (sigmaSum / kSeeds);
    std::printf("kinetics exports: k within 2 sigma in %.1f %% of seeds; spread / mean sigma = %.3f\n",
                100 * coverage, ratio);
    EXPECT_GE(coverage, 0.90);
    EXPECT_LE(coverage, 0.99);
    EXPECT_NEAR(ratio, 1, 0.25);
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// At the first band's peak the second band adds almost nothing: a second
// exponential there is not determined, and the fit says so rather than
// running out of iterations on two terms of nearly one rate whose large
// amplitudes cancel.
TEST(KineticsExports, SecondTermThatIsNotThereIsNotDetermined) {
    KineticsOptions options;  // the defaults: rates 2 and 0.5 over 10 s
    options.seed = 1;
    const Read read = ReadKinetics(options);
    const ColumnTrace trace = TraceAt(read.series, PeakColumnOf(read.series));
    const FitResult fit = FitExponential(trace.times, trace.values, FitModel::Exp2, 0.5);
    EXPECT_FALSE(fit.ok);
    EXPECT_EQ(fit.status, "k2 is not determined by these points");
    const FitResult one = FitExponential(trace.times, trace.values, FitModel::Exp1, 0.5);
    ASSERT_TRUE(one.ok) << one.status;
    EXPECT_NEAR(one.k.value, 2, 3 * one.k.sigma);
}

}  // namespace
}  // namespace quorvel
