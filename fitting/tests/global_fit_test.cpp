// The SVD and the global fit on series built here from known rates and
// spectra, so the decay-associated spectra are known exactly.

#include "fitting/global_fit.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// What a series is made of. Component i is rates[i] for i below rates.size(); with an offset there
// is one more, at index rates.size(), whose rate counts as 0.
struct Truth {
    std::vector<double> rates;  // fast first
    bool offset = false;
    // When set, the decays are convolved with this Gaussian and start at its mu. Without it they
    // start at the first record's time.
    std::optional<GlobalFitOptions::Irf> irf;
};

// A series with the answer it was built from. values runs record by record, so record r, column c
// is at r * columns + c; das runs component by component, the layout the tests also expect of the
// fit's spectra.
struct Built {
    std::vector<double> times, values;
    std::size_t columns = 0;
    std::vector<double> das;  // components (rates, then offset) × columns
    SeriesMatrix Matrix() const { return {times, values, columns}; }
};

// Times as kinetics are recorded: evenly around time zero, then spaced
// evenly in log time out to `last`.
std::vector<double> KineticsTimes(double first, double linearTo, double step, double last, int logPoints) {
    // The arguments must satisfy linearTo > 0 and logPoints >= 2, since the log part divides by
    // linearTo and by logPoints - 1. KineticsTimes(0, 0.2, 0.04, 15, 40) gives 0, 0.04 ... 0.16
    // and then 40 points from 0.2 to 15, 45 records in all.
    std::vector<double> t;
    // Adding the step again and again gathers rounding error. Without the margin a sum just below
    // linearTo could be added here and be followed at once by linearTo itself, giving two records
    // at nearly the same time.
    for (double x = first; x < linearTo - 1e-12; x += step) t.push_back(x);
    for (int i = 0; i < logPoints; ++i)
        t.push_back(linearTo * std::pow(last / linearTo, static_cast<double>(i) / (logPoints - 1)));
    return t;
}

// One Gaussian band per component, of alternating sign, over `columns`.
std::vector<double> BandSpectra(std::size_t components, std::size_t columns) {
    // Laid out component by component: component i, column c is at i * columns + c.
    std::vector<double> s(components * columns);
    for (std::size_t i = 0; i < components; ++i)
        for (std::size_t c = 0; c < columns; ++c) {
            // Spreads the bands over the columns. Two components over 24 columns have their
            // centres at 0.7 * 24 / 2.4 = 7 and 1.7 * 24 / 2.4 = 17, with a width of 6 columns.
            const double centre = (static_cast<double>(i) + 0.7) * static_cast<double>(columns) /
                                  (static_cast<double>(components) + 0.4);
            const double d = (static_cast<double>(c) - centre) / (0.25 * static_cast<double>(columns));
            // The 0.2 under each band keeps a component's amplitude away from 0 in every column,
            // at least 0.2 or 0.12 in size. The differing signs make the sum of the decays partly
            // cancel, as growing and decaying signals do.
            s[i * columns + c] = (i % 2 == 0 ? 1.0 : -0.6) * (0.2 + std::exp(-d * d));
        }
    return s;
}

// The time course of component i with amplitude 1. An index past the rates is the offset: k = 0
// makes it 1 throughout, or with an IRF the Gaussian's smooth step. t0 is used only without an
// IRF.
double Component(const Truth& truth, std::size_t i, double t, double t0) {
    const double k = i < truth.rates.size() ? truth.rates[i] : 0.0;
    if (truth.irf) return IrfExponential(t, k, truth.irf->mu, truth.irf->sigma);
    return std::exp(-k * (t - t0));
}

// Makes a series as the sum of spectrum times time course, plus Gaussian noise when noise is above
// 0. The seed fixes the random numbers, so two calls with the same arguments in one program give
// the same series.
Built Build(const Truth& truth, std::vector<double> times, std::size_t columns, double noise = 0,
            unsigned seed = 1) {
    Built b;
    b.times = std::move(times);
    b.columns = columns;
    const std::size_t q = truth.rates.size() + (truth.offset ? 1 : 0);
    b.das = BandSpectra(q, columns);
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0, noise > 0 ? noise : 1.0);  // (a width of 0 is not allowed)
    for (const double t : b.times)
        for (std::size_t c = 0; c < columns; ++c) {
            double v = 0;
            // Time counts from the first record, so the amplitudes in das are those at that
            // record. A fit that starts at a later record sees them already decayed, which the
            // range test has to allow for.
            for (std::size_t i = 0; i < q; ++i) v += b.das[i * columns + c] * Component(truth, i, t, b.times.front());
            // Without noise no random number is drawn and the value is the model's own, which is
            // what allows tolerances near 1e-6 in the tests.
            b.values.push_back(noise > 0 ? v + normal(random) : v);
        }
    return b;
}

// The largest absolute value, 0 for an empty list. Tests scale their tolerances by it, because a
// relative tolerance would mean nothing where a spectrum passes close to 0.
double Largest(const std::vector<double>& v) {
    double m = 0;
    for (const double x : v) m = std::max(m, std::fabs(x));
    return m;
}

struct NoiseFreeCase {
    const char* name;
    Truth truth;
    // Holds μ and σ at the truth instead of fitting them from wrong start values.
    bool fixIrf = false;
    bool wideTimes = false;  // 0.5 ms to 100 s: more grid rates than can all be combined
};

// 2–4 rates over two decades, with and without offset and IRF: rates, μ, σ
// to 1e-6 relative, every DAS value to 1e-6 of the largest amplitude.
TEST(GlobalFit, NoiseFreeSeriesGiveTheRatesAndSpectraTheyWereMadeOf) {
    const std::vector<NoiseFreeCase> cases = {
        {"two rates", {{5, 0.5}, false, {}}},
        {"three rates and offset", {{10, 1, 0.1}, true, {}}},
        {"four rates", {{20, 4, 0.9, 0.2}, false, {}}},
        {"five rates and offset", {{30, 10, 3, 1, 0.3}, true, {}}},
        {"six rates", {{40, 15, 5, 1.6, 0.6, 0.2}, false, {}}},
        // Too many combinations to try all: the grid's coordinate search.
        {"six rates over seven decades of time", {{40, 15, 5, 1.6, 0.6, 0.2}, false, {}}, false, true},
        {"two rates, offset, IRF fitted", {{4, 0.4}, true, GlobalFitOptions::Irf{0.3, 0.08}}},
        {"three rates, IRF fitted", {{10, 1, 0.1}, false, GlobalFitOptions::Irf{0.2, 0.05}}},
        {"three rates, offset, IRF held", {{10, 1, 0.1}, true, GlobalFitOptions::Irf{0.2, 0.05}}, true},
    };
    for (const NoiseFreeCase& test : cases) {
        SCOPED_TRACE(test.name);
        const bool irf = test.truth.irf.has_value();
        // With an IRF the records start at -0.5, before the rise, and are 0.02 apart there, closer
        // than the narrowest width of 0.05, so the rise that fixes μ and σ is sampled. Without one
        // the first record is time zero.
        const Built b = Build(test.truth,
                              irf              ? KineticsTimes(-0.5, 1, 0.02, 60, 120)
                              : test.wideTimes ? KineticsTimes(0, 0.001, 0.0005, 100, 200)
                                               : KineticsTimes(0, 0.05, 0.01, 60, 150),
                              24);
        GlobalFitOptions options;
        // The offset is not counted here; it is asked for by its own flag and comes back as one
        // component more.
        options.components = static_cast<int>(test.truth.rates.size());
        options.offset = test.truth.offset;
        if (irf) {
            // Start values off the truth, unless held.
            options.irf = test.fixIrf ? *test.truth.irf : GlobalFitOptions::Irf{test.truth.irf->mu * 1.3, test.truth.irf->sigma * 1.5};
            options.fixIrf = test.fixIrf;
        }
        const GlobalFitResult fit = FitGlobal(b.Matrix(), options);
        ASSERT_TRUE(fit.ok) << fit.status;
        EXPECT_EQ(fit.status, "ok");
        const std::size_t q = test.truth.rates.size() + (test.truth.offset ? 1 : 0);
        ASSERT_EQ(fit.components.size(), q);
        // Comparing by index works because the truth lists its rates fast first and the fit
        // returns its components in the same order. A case written with slow rates first would
        // fail here though the fit were right.
        for (std::size_t i = 0; i < test.truth.rates.size(); ++i) {
            EXPECT_FALSE(fit.components[i].isOffset);
            EXPECT_NEAR(fit.components[i].k.value, test.truth.rates[i], 1e-6 * test.truth.rates[i]) << i;
            EXPECT_NEAR(fit.components[i].tau.value, 1 / test.truth.rates[i], 1e-6 / test.truth.rates[i]) << i;
        }
        if (test.truth.offset) {
            EXPECT_TRUE(fit.components.back().isOffset);
        }
        if (irf) {
            ASSERT_TRUE(fit.irfMu && fit.irfSigma);
            EXPECT_NEAR(fit.irfMu->value, test.truth.irf->mu, 1e-6 * test.truth.irf->mu);
            EXPECT_NEAR(fit.irfSigma->value, test.truth.irf->sigma, 1e-6 * test.truth.irf->sigma);
            // A held width and centre are not estimated, so the uncertainty must be exactly 0, not
            // merely small.
            if (test.fixIrf) {
                EXPECT_EQ(fit.irfMu->sigma, 0);
            }
        } else {
            // Without an IRF in the options the result must leave both fields unset rather than
            // report a zero.
            EXPECT_FALSE(fit.irfMu || fit.irfSigma);
        }
        ASSERT_EQ(fit.spectra.size(), b.das.size());
        const double largest = Largest(b.das);
        for (std::size_t i = 0; i < b.das.size(); ++i) EXPECT_NEAR(fit.spectra[i], b.das[i], 1e-6 * largest) << i;
        EXPECT_EQ(fit.records, b.times.size());
        EXPECT_EQ(fit.columns, b.columns);
        EXPECT_EQ(fit.points, static_cast<long long>(b.values.size()));
        EXPECT_LT(fit.rmse, 1e-7 * largest);
        ASSERT_EQ(fit.fitted.size(), b.values.size());
        for (std::size_t i = 0; i < b.values.size(); ++i) {
            // Fitted plus residual must give back the data to rounding, however good the fit is.
            // The next check is the one that says the fitted values themselves are right.
            EXPECT_NEAR(fit.fitted[i] + fit.residuals[i], b.values[i], 1e-12 * largest);
            EXPECT_NEAR(fit.fitted[i], b.values[i], 1e-6 * largest);
        }
    }
}

// The σ the fit reports are honest: over 100 noisy series each true rate
// lies within 2σ in 90–99 % of them (95.4 % for a normal estimate).
TEST(GlobalFit, TrueRatesLieWithinTwoSigmaInMostOfAHundredNoisySeries) {
    // Two well-separated rates and an offset, with noise of 0.02 on amplitudes of about 1. Only
    // the seed changes from one series to the next, so the scatter of the fitted rates comes from
    // the noise alone.
    const Truth truth{{3, 0.3}, true, {}};
    const std::vector<double> times = KineticsTimes(0, 0.2, 0.04, 15, 40);
    std::vector<int> within(truth.rates.size(), 0);
    for (unsigned seed = 1; seed <= 100; ++seed) {
        const Built b = Build(truth, times, 12, 0.02, seed);
        GlobalFitOptions options;
        options.components = 2;
        options.offset = true;
        // Turns off the fitted and residual matrices, which this test has no use for a hundred
        // times over; the check below makes sure they are left empty.
        options.keepMatrices = false;
        const GlobalFitResult fit = FitGlobal(b.Matrix(), options);
        ASSERT_TRUE(fit.ok) << seed << ": " << fit.status;
        EXPECT_TRUE(fit.fitted.empty() && fit.residuals.empty());
        for (std::size_t i = 0; i < truth.rates.size(); ++i) {
            EXPECT_GT(fit.components[i].k.sigma, 0);
            // With 100 seeds the count is also the percentage.
            if (std::fabs(fit.components[i].k.value - truth.rates[i]) <= 2 * fit.components[i].k.sigma) ++within[i];
        }
    }
    for (std::size_t i = 0; i < truth.rates.size(); ++i) {
        RecordProperty("within_2_sigma_rate_" + std::to_string(i + 1), within[i]);
        // For a true share of 95.4 % the count scatters by sqrt(100 * 0.954 * 0.046), about 2.1,
        // so 90 lies some 2.6 of these below the mean. The lower bound catches a σ that is too
        // small, the upper one a σ so large that all 100 series fall within it.
        EXPECT_GE(within[i], 90) << "rate " << i + 1;
        EXPECT_LE(within[i], 99) << "rate " << i + 1;
    }
}

// A spike in one channel of the first records pulls the rates towards it
// while the fit converges: refused, with where it stands, never "ok".
TEST(GlobalFit, ASpikeIsRefusedNotFittedAsOk) {
    const Truth truth{{3, 0.3}, true, {}};
    // The noise is only 0.002, so the spike added below, five times the largest value in column 8
    // of three records, is by far the largest misfit in the data.
    Built b = Build(truth, KineticsTimes(0, 0.2, 0.04, 15, 40), 12, 0.002, 3);
    double largest = 0;
    for (const double v : b.values) largest = std::max(largest, std::fabs(v));
    for (std::size_t r = 0; r < 3; ++r) b.values[r * b.columns + 7] += 5 * largest;
    GlobalFitOptions options;
    options.components = 2;
    options.offset = true;
    const GlobalFitResult fit = FitGlobal(b.Matrix(), options);
    // The streamed rate is read only when the expectation fails, that is when the fit is ok and
    // has components. Reading it outside the stream would index a list that is empty after a
    // refusal.
    EXPECT_FALSE(fit.ok) << fit.components[0].k.value;
    // After the spike the same series fits.
    options.range.timeFrom = b.times[3];
    // Shows that the refusal came from the three spiked records and not from the rest of the
    // series, whose options are otherwise unchanged.
    EXPECT_TRUE(FitGlobal(b.Matrix(), options).ok);
}

// The batch command keeps no matrices and the window does: both must show
// the same digits for the same series.
TEST(GlobalFit, KeepingTheMatricesChangesNoNumber) {
    const Truth truth{{3, 0.3}, true, {}};
    const Built b = Build(truth, KineticsTimes(0, 0.2, 0.04, 15, 40), 12, 0.02, 7);
    GlobalFitOptions options;
    options.components = 2;
    options.offset = true;
    const GlobalFitResult kept = FitGlobal(b.Matrix(), options);
    options.keepMatrices = false;
    const GlobalFitResult bare = FitGlobal(b.Matrix(), options);
    ASSERT_TRUE(kept.ok && bare.ok) << kept.status << " / " << bare.status;
    // These compare exactly, without a tolerance. A sum taken in another order when the matrices
    // are dropped would already change the last digits and fail here.
    EXPECT_EQ(kept.chi2, bare.chi2);
    EXPECT_EQ(kept.rmse, bare.rmse);
    EXPECT_EQ(kept.spectra, bare.spectra);
    ASSERT_EQ(kept.components.size(), bare.components.size());
    for (std::size_t i = 0; i < kept.components.size(); ++i) {
        EXPECT_EQ(kept.components[i].k.value, bare.components[i].k.value) << i;
        EXPECT_EQ(kept.components[i].k.sigma, bare.components[i].k.sigma) << i;
    }
}

// The projected residual of the model written out plainly: each column's
// amplitudes by normal equations in long double, parameters (k…, μ, σ) as
// they are, no variable-projection algebra.
std::vector<double> PlainProjectedResidual(const Built& b, const std::vector<double>& theta, std::size_t rates,
                                           bool offset, bool irf) {
    // theta holds the rates first and then, with an IRF, μ and σ. An offset has no entry, since
    // its rate is always 0.
    const std::size_t m = b.times.size(), n = b.columns, q = rates + (offset ? 1 : 0);
    std::vector<long double> phi(q * m);
    for (std::size_t i = 0; i < q; ++i)
        for (std::size_t r = 0; r < m; ++r) {
            const double k = i < rates ? theta[i] : 0.0;
            // The two entries after the rates are read only with an IRF, so without one theta may
            // end at the last rate. IrfExponential is shared with the fit and is checked against
            // its formula in a test of its own.
            phi[i * m + r] = irf ? IrfExponential(b.times[r], k, theta[rates], theta[rates + 1])
                                 : std::exp(-k * (b.times[r] - b.times[0]));
        }
    std::vector<double> residual(m * n);
    for (std::size_t c = 0; c < n; ++c) {
        // Both start at 0, as the sums below need, and are made anew for each column because the
        // elimination overwrites them.
        std::vector<long double> g(q * q), y(q);
        for (std::size_t i = 0; i < q; ++i) {
            for (std::size_t j = 0; j < q; ++j)
                for (std::size_t r = 0; r < m; ++r) g[i * q + j] += phi[i * m + r] * phi[j * m + r];
            for (std::size_t r = 0; r < m; ++r) y[i] += phi[i * m + r] * b.values[r * n + c];
        }
        // No rows are swapped: the products of linearly independent time courses form a positive
        // definite matrix, so the diagonal entries divided by stay above 0. Two equal rates in
        // theta would break this.
        for (std::size_t i = 0; i < q; ++i)  // Gauss–Jordan
            for (std::size_t j = 0; j < q; ++j) {
                if (j == i) continue;
                // The factor has to be taken before the row changes, because the loop below brings
                // this very entry to 0.
                const long double f = g[j * q + i] / g[i * q + i];
                for (std::size_t l = 0; l < q; ++l) g[j * q + l] -= f * g[i * q + l];
                y[j] -= f * y[i];
            }
        for (std::size_t r = 0; r < m; ++r) {
            long double v = b.values[r * n + c];
            // The elimination leaves a diagonal matrix that is not scaled to ones, so the
            // amplitude of component i is y[i] / g[i * q + i].
            for (std::size_t i = 0; i < q; ++i) v -= y[i] / g[i * q + i] * phi[i * m + r];
            residual[r * n + c] = static_cast<double>(v);
        }
    }
    return residual;
}

// σ of every fitted parameter against sqrt(diag((JᵀJ)⁻¹)·χ²/(N − p − q·n)) with J
// the central-difference Jacobian of the plainly written projected residual:
// the analytic Jacobian (both of its terms, the IRF's derivatives) and the
// ln k → k conversion, to 1e-4 relative.
TEST(GlobalFit, SigmasAreThoseOfTheProjectedResidualsJacobian) {
    struct Case {
        const char* name;
        Truth truth;
    };
    const std::vector<Case> cases = {
        {"three rates and offset", {{6, 1, 0.2}, true, {}}},
        {"two rates, offset, IRF", {{2, 0.3}, true, GlobalFitOptions::Irf{0.2, 0.05}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const bool irf = test.truth.irf.has_value();
        const Built b = Build(test.truth, irf ? KineticsTimes(-0.3, 0.6, 0.03, 10, 30) : KineticsTimes(0, 0.1, 0.02, 15, 40),
                              6, 0.01, 3);
        GlobalFitOptions options;
        options.components = static_cast<int>(test.truth.rates.size());
        options.offset = test.truth.offset;
        // The start values are the truth itself. This test is about σ at the minimum, not about
        // finding it.
        options.irf = test.truth.irf;
        const GlobalFitResult fit = FitGlobal(b.Matrix(), options);
        ASSERT_TRUE(fit.ok) << fit.status;
        // The parameters are taken in the order PlainProjectedResidual expects, and sigma follows
        // the same order, so index j means the same parameter in both.
        std::vector<double> theta, sigma;
        for (std::size_t i = 0; i < test.truth.rates.size(); ++i) {
            theta.push_back(fit.components[i].k.value);
            sigma.push_back(fit.components[i].k.sigma);
        }
        if (irf) {
            theta.insert(theta.end(), {fit.irfMu->value, fit.irfSigma->value});
            sigma.insert(sigma.end(), {fit.irfMu->sigma, fit.irfSigma->sigma});
        }
        const std::size_t p = theta.size(), points = b.values.size();
        std::vector<std::vector<double>> jacobian(p);
        for (std::size_t j = 0; j < p; ++j) {
            // The step is a fixed fraction of the parameter, so small and large rates are
            // differentiated equally well. A parameter of exactly 0 would give a step of 0 and a
            // division by 0 below; none of the cases has one.
            const double h = 1e-5 * std::fabs(theta[j]);
            std::vector<double> up = theta, down = theta;
            up[j] += h;
            down[j] -= h;
            // The amplitudes are solved again for the shifted parameters. The derivative therefore
            // includes how the spectra adapt, which a derivative at fixed amplitudes would miss
            // and so give too small a σ.
            const auto fu = PlainProjectedResidual(b, up, test.truth.rates.size(), test.truth.offset, irf);
            const auto fd = PlainProjectedResidual(b, down, test.truth.rates.size(), test.truth.offset, irf);
            for (std::size_t i = 0; i < points; ++i) jacobian[j].push_back((fu[i] - fd[i]) / (2 * h));
        }
        // inverse starts as the unit matrix and takes the same row operations as jtj. Once jtj is
        // diagonal, the inverse's diagonal entry j is inverse[j * p + j] / jtj[j * p + j], the
        // quotient used for the expected σ.
        std::vector<double> inverse(p * p, 0.0), jtj(p * p, 0.0);
        for (std::size_t i = 0; i < p; ++i) {
            inverse[i * p + i] = 1;
            for (std::size_t j = 0; j < p; ++j)
                for (std::size_t l = 0; l < points; ++l) jtj[i * p + j] += jacobian[i][l] * jacobian[j][l];
        }
        for (std::size_t i = 0; i < p; ++i)
            for (std::size_t j = 0; j < p; ++j) {
                if (j == i) continue;
                const double f = jtj[j * p + i] / jtj[i * p + i];
                for (std::size_t l = 0; l < p; ++l) {
                    jtj[j * p + l] -= f * jtj[i * p + l];
                    inverse[j * p + l] -= f * inverse[i * p + l];
                }
            }
        const auto residual = PlainProjectedResidual(b, theta, test.truth.rates.size(), test.truth.offset, irf);
        double chi2 = 0;
        for (const double r : residual) chi2 += r * r;
        // Compared first, because the σ below scale with χ²; if the two sides disagreed here, the
        // σ would differ without the Jacobian being at fault.
        EXPECT_NEAR(fit.chi2, chi2, 1e-9 * chi2);
        for (std::size_t j = 0; j < p; ++j) {
            // The spectra's q·n values are fitted too: N − p − q·n.
            const std::size_t spectra = (test.truth.rates.size() + (test.truth.offset ? 1 : 0)) * b.columns;
            // The first case has 45 records of 6 columns, 270 points, with 3 rates and 4 * 6 = 24
            // amplitudes, so χ² is divided by 270 - 3 - 24 = 243. Leaving out the amplitudes would
            // divide by 267 and make σ about 5 % too small.
            const double expected =
                std::sqrt(inverse[j * p + j] / jtj[j * p + j] * chi2 / static_cast<double>(points - p - spectra));
            EXPECT_NEAR(sigma[j], expected, 1e-4 * expected) << "parameter " << j;
        }
    }
}

// A → B → C with C not decaying, made from the scheme's own concentrations
// (written out here, not through SequentialMatrix): the sequential fit gives
// the species' spectra, the parallel one the same rates and χ², and the
// spectra map into each other by SequentialMatrix.
TEST(GlobalFit, SequentialAndParallelModelsAgreeAndGiveTheSpeciesSpectra) {
    // The two rates must differ, as the concentration of B divides by k2 - k1.
    const double k1 = 2, k2 = 0.25;
    const std::vector<double> times = KineticsTimes(0, 0.1, 0.02, 30, 80);
    const std::size_t columns = 16;
    // One spectrum per species, in the order A, B, C.
    const std::vector<double> eas = BandSpectra(3, columns);
    std::vector<double> values;
    for (const double t : times) {
        const double a = std::exp(-k1 * t);
        const double b = k1 / (k2 - k1) * (std::exp(-k1 * t) - std::exp(-k2 * t));
        // Nothing is lost on the way, so the three concentrations add up to 1. At time 0 all of it
        // is A and the first record is A's spectrum alone.
        const double c = 1 - a - b;
        for (std::size_t col = 0; col < columns; ++col)
            values.push_back(a * eas[col] + b * eas[columns + col] + c * eas[2 * columns + col]);
    }
    const SeriesMatrix matrix{times, values, columns};
    GlobalFitOptions options;
    // Two fitted rates and the offset cover three species: the last one does not decay, so its
    // rate is the offset's 0.
    options.components = 2;
    options.offset = true;
    const GlobalFitResult parallel = FitGlobal(matrix, options);
    options.model = GlobalModel::Sequential;
    const GlobalFitResult sequential = FitGlobal(matrix, options);
    ASSERT_TRUE(parallel.ok && sequential.ok) << parallel.status << " / " << sequential.status;
    EXPECT_EQ(sequential.model, GlobalModel::Sequential);
    for (std::size_t i = 0; i < 2; ++i) {
        // Both models span the same time courses and differ only in how the spectra are combined
        // from them, so rates, σ and χ² must agree.
        EXPECT_NEAR(sequential.components[i].k.value, parallel.components[i].k.value, 1e-9 * parallel.components[i].k.value);
        EXPECT_NEAR(sequential.components[i].k.sigma, parallel.components[i].k.sigma,
                    1e-6 * parallel.components[i].k.sigma + 1e-15);
    }
    EXPECT_NEAR(parallel.components[0].k.value, k1, 1e-6 * k1);
    EXPECT_NEAR(parallel.components[1].k.value, k2, 1e-6 * k2);
    // The data carry no noise, so both χ² are close to 0 and a relative tolerance would compare
    // rounding errors. The limit is scaled by the square of the largest value instead.
    EXPECT_NEAR(sequential.chi2, parallel.chi2, 1e-9 * Largest(values) * Largest(values));
    const double largest = Largest(eas);
    for (std::size_t i = 0; i < eas.size(); ++i) EXPECT_NEAR(sequential.spectra[i], eas[i], 1e-6 * largest) << i;
    // DAS = M·EAS, M from the fitted rates with the final species' 0.
    const std::vector<double> rates = {parallel.components[0].k.value, parallel.components[1].k.value, 0};
    // Row i belongs to a decay and column j to a species. For rates 2, 0.25 and 0 the first row is
    // about 1, -1.143, 0.143: the share of exp(-2 t) in A, in B, where it is 2 / (0.25 - 2), and
    // in C, which balances the other two.
    const std::vector<double> m = SequentialMatrix(rates);
    ASSERT_EQ(m.size(), 9u);
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t c = 0; c < columns; ++c) {
            double das = 0;
            for (std::size_t j = 0; j < 3; ++j) das += m[i * 3 + j] * sequential.spectra[j * columns + c];
            EXPECT_NEAR(das, parallel.spectra[i * columns + c], 1e-9 * largest);
        }
    // Equal rates would divide by 0 in the concentrations, and a negative rate is no decay. Both
    // are answered with an empty matrix, so a caller has to check for it before indexing.
    EXPECT_TRUE(SequentialMatrix(std::vector<double>{1, 1}).empty());
    EXPECT_TRUE(SequentialMatrix(std::vector<double>{1, -1}).empty());
}

// A held rate is a component with σ 0, listed among the others by its rate.
TEST(GlobalFit, FixedRatesAreComponentsAmongTheFittedOnes) {
    const Truth truth{{8, 1, 0.15}, true, {}};
    const Built b = Build(truth, KineticsTimes(0, 0.05, 0.01, 40, 120), 20);
    GlobalFitOptions options;
    // Counts the fitted rates only. With the held rate and the offset the result has 2 + 1 + 1 = 4
    // components.
    options.components = 2;
    options.fixedRates = {1};
    options.offset = true;
    const GlobalFitResult fit = FitGlobal(b.Matrix(), options);
    ASSERT_TRUE(fit.ok) << fit.status;
    ASSERT_EQ(fit.components.size(), 4u);
    EXPECT_FALSE(fit.components[0].fixed);
    // The held rate of 1 lies between the fitted 8 and 0.15, so it comes second; a list that put
    // held rates last would fail here.
    EXPECT_TRUE(fit.components[1].fixed);
    // Exactly the number given, with no tolerance, since the solver must not move a held rate.
    EXPECT_EQ(fit.components[1].k.value, 1);
    EXPECT_EQ(fit.components[1].k.sigma, 0);
    EXPECT_NEAR(fit.components[0].k.value, 8, 8e-6);
    EXPECT_NEAR(fit.components[2].k.value, 0.15, 0.15e-6);
    EXPECT_TRUE(fit.components[3].isOffset);
}

// Ranges pick the records by time (inclusive) and the columns 1-based
// inclusive; the result says which.
TEST(GlobalFit, RangesSelectRecordsByTimeAndColumnsByNumber) {
    const Truth truth{{2, 0.2}, false, {}};
    Built b = Build(truth, KineticsTimes(0, 0.1, 0.05, 20, 60), 10);
    // Garbage outside the range must not matter.
    for (std::size_t c = 0; c < b.columns; ++c) b.values[c] = 1e6;
    // Index 9 is column 10, the last one. Together with the first record this surrounds the block
    // that is fitted, so reading one row or column too far gives wildly wrong rates.
    for (std::size_t r = 0; r < b.times.size(); ++r) b.values[r * b.columns + 9] = -1e6;
    GlobalFitOptions options;
    options.components = 2;
    // Both limits are set to the times of records, so the test fails if either end were left out
    // of the range.
    options.range.timeFrom = b.times[1];
    options.range.timeTo = b.times[b.times.size() - 3];
    options.range.columnFrom = 2;
    options.range.columnTo = 9;
    const GlobalFitResult fit = FitGlobal(b.Matrix(), options);
    ASSERT_TRUE(fit.ok) << fit.status;
    // The options count columns from 1 but the result counts from 0: columns 2 to 9 come back as
    // firstColumn 1 and 8 columns. One record is dropped at the start and two at the end, which
    // leaves the series' count less 3.
    EXPECT_EQ(fit.firstRecord, 1u);
    EXPECT_EQ(fit.records, b.times.size() - 3);
    EXPECT_EQ(fit.firstColumn, 1u);
    EXPECT_EQ(fit.columns, 8u);
    EXPECT_EQ(fit.t0, b.times[1]);
    ASSERT_EQ(fit.times.size(), fit.records);
    // With t0 the range's start, the amplitudes are the DAS times exp(−k·Δt).
    const double shift = b.times[1] - b.times[0];
    // Column c of the fit is column c + 1 of the series, hence the + 1 in the index. The range
    // starts 0.05 later than the series, so the amplitude of the rate 2 has fallen by exp(-0.1),
    // to about 0.905 of its value in das.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(fit.components[i].k.value, truth.rates[i], 1e-6 * truth.rates[i]);
        for (std::size_t c = 0; c < 8; ++c)
            EXPECT_NEAR(fit.spectra[i * 8 + c], b.das[i * b.columns + c + 1] * std::exp(-truth.rates[i] * shift), 1e-6);
    }
}

// One way to spoil a fit that would otherwise work. change gets the options and its own copy of
// the series and may alter either or both.
struct StatusCase {
    const char* name;
    std::function<void(GlobalFitOptions&, Built&)> change;
    std::string status;  // the whole status, or its start when it ends in '*'
};

// Every reason a fit cannot be made, each with its own status and nothing
// else in the result.
TEST(GlobalFit, FitsThatCannotBeMadeSayWhy) {
    const Truth truth{{3, 0.3}, true, {}};
    // 45 records of 8 columns. The cases below count on this shape: index 5 * 8 + 2 is record 6,
    // column 3 in the message.
    const Built clean = Build(truth, KineticsTimes(0, 0.2, 0.04, 15, 40), 8, 0.01);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The record limits are chosen one short. Up to 0.13 there are 4 records (0 to 0.12) where 5
    // are needed; up to 0.21 there are 6, as the point after 0.2 lies near 0.223, and fitting μ
    // and σ as well raises the need to 7. The count of nine comes from 6 fitted and 2 fixed rates
    // plus the offset that is set for all cases.
    const std::vector<StatusCase> cases = {
        {"no component", [](auto& o, auto&) { o.components = 0; }, "The number of fitted components must be 1 to 6, not 0"},
        {"seven", [](auto& o, auto&) { o.components = 7; }, "The number of fitted components must be 1 to 6, not 7"},
        {"nine in all", [](auto& o, auto&) { o.components = 6; o.fixedRates = {1, 2}; },
         "At most 8 components in all (fitted, fixed and offset), not 9"},
        {"fixed rate 0", [](auto& o, auto&) { o.fixedRates = {1, 0}; }, "Fixed rate 2 must be a finite number above 0"},
        {"fixed rate negative", [](auto& o, auto&) { o.fixedRates = {-1}; }, "Fixed rate 1 must be a finite number above 0"},
        {"fixed rate NaN", [nan](auto& o, auto&) { o.fixedRates = {nan}; }, "Fixed rate 1 must be a finite number above 0"},
        {"fixed rate infinite", [inf](auto& o, auto&) { o.fixedRates = {inf}; }, "Fixed rate 1 must be a finite number above 0"},
        {"IRF width 0", [](auto& o, auto&) { o.irf = GlobalFitOptions::Irf{0, 0}; },
         "The IRF's centre must be a finite number and its width a finite number above 0"},
        {"IRF centre NaN", [nan](auto& o, auto&) { o.irf = GlobalFitOptions::Irf{nan, 1}; },
         "The IRF's centre must be a finite number and its width a finite number above 0"},
        {"no iteration", [](auto& o, auto&) { o.maxIterations = 0; }, "The number of iterations must be at least 1"},
        {"time range reversed", [](auto& o, auto&) { o.range.timeFrom = 2; o.range.timeTo = 1; },
         "The time range's start lies after its end"},
        {"time range NaN", [nan](auto& o, auto&) { o.range.timeTo = nan; },
         "The time range's start and end must be finite numbers"},
        {"time range empty", [](auto& o, auto&) { o.range.timeFrom = 100; }, "The time range holds no record"},
        {"column 0", [](auto& o, auto&) { o.range.columnFrom = 0; },
         "The column range 0 to 8 does not lie within the series' 8 columns"},
        {"column beyond", [](auto& o, auto&) { o.range.columnFrom = 3; o.range.columnTo = 9; },
         "The column range 3 to 9 does not lie within the series' 8 columns"},
        {"NaN value", [nan](auto&, auto& b) { b.values[5 * 8 + 2] = nan; },
         "The data hold a value that is not a finite number (record 6, column 3)"},
        {"infinite value", [inf](auto&, auto& b) { b.values[7] = -inf; },
         "The data hold a value that is not a finite number (record 1, column 8)"},
        {"values not whole records", [](auto&, auto& b) { b.values.pop_back(); },
         "The series' values do not make whole records of its columns"},
        {"times not increasing", [](auto&, auto& b) { std::swap(b.times[3], b.times[4]); },
         "The times are not finite numbers in increasing order"},
        {"too few records", [](auto& o, auto&) { o.range.timeTo = 0.13; },
         "3 components need at least 5 records in the time range"},
        {"too few records with IRF", [](auto& o, auto&) { o.range.timeTo = 0.21; o.irf = GlobalFitOptions::Irf{0, 0.01}; },
         "3 components need at least 7 records in the time range"},
        {"all zero", [](auto&, auto& b) { std::fill(b.values.begin(), b.values.end(), 0.0); },
         "The range holds no signal: every value is 0"},
        // Wide enough that the start values come from the reduced series.
        {"iteration limit", [&truth](auto& o, auto& b) {
             // Replaces the whole series by one of 60 columns. truth is captured by reference,
             // which is fine as the cases are used only within this test.
             b = Build(truth, KineticsTimes(0, 0.2, 0.04, 15, 40), 60, 0.01);
             o.maxIterations = 1;
         }, "did not converge in 1 iterations"},
        {"cancelled", [](auto& o, auto&) { o.progress = [](int, double) { return false; }; }, "cancelled"},
        {"one decay fitted with two", [](auto& o, auto& b) {
             // Each column becomes a multiple of the same exp(-t), so one rate describes the data
             // fully and nothing is left to fix a second.
             for (std::size_t r = 0; r < b.times.size(); ++r)
                 for (std::size_t c = 0; c < 8; ++c)
                     b.values[r * 8 + c] = (1 + 0.1 * static_cast<double>(c)) * std::exp(-b.times[r]);
             // Without this the series would be fitted with a third component, the offset, which
             // it does not hold either.
             o.offset = false;
         }, "rates 1 and 2 cannot be told apart in these data"},
    };
    for (const StatusCase& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh copy for each case, so a change such as a removed value does not reach the next
        // one.
        Built b = clean;
        GlobalFitOptions options;
        options.components = 2;
        options.offset = true;
        // Runs after the defaults are set, so a case can override them.
        test.change(options, b);
        const GlobalFitResult fit = FitGlobal(b.Matrix(), options);
        EXPECT_FALSE(fit.ok);
        EXPECT_EQ(fit.status, test.status);
        // A refusal must leave no half-made numbers behind: whoever forgets to look at ok finds
        // empty lists rather than plausible values.
        EXPECT_TRUE(fit.components.empty() && fit.spectra.empty() && fit.fitted.empty() && fit.residuals.empty());
        EXPECT_FALSE(fit.irfMu || fit.irfSigma);
    }
}

// The progress callback sees every iteration, numbered from 1, with a
// finite χ² in the data's units.
TEST(GlobalFit, ProgressIsCalledEveryIteration) {
    const Built b = Build({{3, 0.3}, true, {}}, KineticsTimes(0, 0.2, 0.04, 15, 40), 8, 0.01);
    GlobalFitOptions options;
    options.components = 2;
    options.offset = true;
    std::vector<int> seen;
    double last = 0;
    // Returning true lets the fit go on. A χ² that is not finite returns false, which stops the
    // fit as cancelled and so fails the check on ok below.
    options.progress = [&](int iteration, double chi2) {
        seen.push_back(iteration);
        last = chi2;
        return std::isfinite(chi2);
    };
    const GlobalFitResult fit = FitGlobal(b.Matrix(), options);
    ASSERT_TRUE(fit.ok) << fit.status;
    ASSERT_FALSE(seen.empty());
    // No number may be skipped, repeated or start at 0, which a progress display relies on.
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<int>(i) + 1);
    EXPECT_EQ(fit.iterations, seen.back());
    // The last χ² reported is in the same units as the result's, not in those of scaled or reduced
    // data, and already agrees with the final one to 1e-6.
    EXPECT_NEAR(last, fit.chi2, 1e-6 * fit.chi2);
}

// The batch command fits exports on several threads at once: the same fit
// in four threads at a time gives the serial fit's numbers exactly (no
// state shared through the solver or the BLAS library).
TEST(GlobalFit, FitsOnSeveralThreadsAtOnceGiveTheSerialNumbers) {
    const Built b = Build({{5, 0.5, 0.05}, true, {}}, KineticsTimes(0, 0.1, 0.02, 80, 100), 60, 0.01);
    GlobalFitOptions options;
    options.components = 3;
    options.offset = true;
    // The serial results are made and checked before a thread is started. A failed ASSERT returns
    // from the test, and returning while threads are still joinable would end the program.
    const GlobalFitResult serial = FitGlobal(b.Matrix(), options);
    const SvdResult serialSvd = SeriesSvd(b.Matrix(), 3);
    ASSERT_TRUE(serial.ok && serialSvd.ok) << serial.status;
    // Sized before the threads start, so each thread writes to an element of its own and the
    // vectors never move. The series and the options are shared but only read.
    std::vector<GlobalFitResult> fits(4);
    std::vector<SvdResult> svds(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < fits.size(); ++i)
        threads.emplace_back([&, i] {
            // i is captured by value because the loop goes on changing it while the thread runs;
            // the rest is captured by reference and outlives the threads, which are joined below.
            fits[i] = FitGlobal(b.Matrix(), options);
            svds[i] = SeriesSvd(b.Matrix(), 3);
        });
    // Must come before the results are read, as it is what makes the threads' writes visible here.
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 0; i < fits.size(); ++i) {
        ASSERT_TRUE(fits[i].ok) << fits[i].status;
        // Exact equality on purpose: scratch memory shared between threads could show as a small
        // difference that a tolerance would hide.
        EXPECT_EQ(fits[i].chi2, serial.chi2);
        for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(fits[i].components[c].k.value, serial.components[c].k.value);
        EXPECT_EQ(fits[i].spectra, serial.spectra);
        EXPECT_EQ(svds[i].singularValues, serialSvd.singularValues);
        EXPECT_EQ(svds[i].left, serialSvd.left);
    }
}

// A rank-3 matrix of known factors: its singular values and vectors (up to
// the sign rule), the rest zero, and a range's SVD that of the sub-matrix.
TEST(SeriesSvd, KnownLowRankMatrix) {
    const std::size_t m = 40, n = 25;
    std::mt19937 random(3);
    std::normal_distribution<double> normal;
    // Returns three vectors of the given length, one after the other, at right angles and of
    // length 1. Random numbers are freed of their part along the earlier vectors and then
    // normalised (Gram-Schmidt).
    auto orthonormal = [&](std::size_t rows) {
        std::vector<double> v(3 * rows);
        for (double& x : v) x = normal(random);
        for (std::size_t i = 0; i < 3; ++i) {
            // Empty for the first vector. The earlier ones are already normalised, so d is the
            // part to take away without dividing by their length.
            for (std::size_t j = 0; j < i; ++j) {
                double d = 0;
                for (std::size_t r = 0; r < rows; ++r) d += v[i * rows + r] * v[j * rows + r];
                for (std::size_t r = 0; r < rows; ++r) v[i * rows + r] -= d * v[j * rows + r];
            }
            double norm = 0;
            for (std::size_t r = 0; r < rows; ++r) norm += v[i * rows + r] * v[i * rows + r];
            // The norm was summed in the loop before, so changing the entries here does not
            // disturb it.
            for (std::size_t r = 0; r < rows; ++r) v[i * rows + r] /= std::sqrt(norm);
        }
        return v;
    };
    // The singular values are listed from large to small and are clearly apart. Equal ones would
    // leave their vectors free to mix, and these could not be compared one by one.
    const std::vector<double> u = orthonormal(m), v = orthonormal(n), s = {5, 2, 0.5};
    std::vector<double> times(m), values(m * n, 0.0);
    for (std::size_t r = 0; r < m; ++r) times[r] = static_cast<double>(r);
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t r = 0; r < m; ++r)
            for (std::size_t c = 0; c < n; ++c) values[r * n + c] += s[i] * u[i * m + r] * v[i * n + c];
    const SeriesMatrix matrix{times, values, n};

    // Asks for one vector more than the rank. The fourth belongs to a singular value of about 0,
    // so its direction is arbitrary and only the sizes are checked.
    const SvdResult svd = SeriesSvd(matrix, 4);
    ASSERT_TRUE(svd.ok) << svd.status;
    EXPECT_EQ(svd.status, "ok");
    // All min(40, 25) = 25 singular values are returned, however few vectors were asked for.
    ASSERT_EQ(svd.singularValues.size(), n);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(svd.singularValues[i], s[i], 1e-12);
    for (std::size_t i = 3; i < n; ++i) EXPECT_LT(svd.singularValues[i], 1e-13);
    ASSERT_EQ(svd.vectors, 4u);
    ASSERT_EQ(svd.left.size(), 4 * m);
    ASSERT_EQ(svd.right.size(), 4 * n);
    for (std::size_t i = 0; i < 3; ++i) {
        const double* left = svd.left.data() + i * m;
        // Finds the entry of largest size. A pair of left and right vectors may change sign
        // together without changing the matrix, and the rule settles this by making that entry
        // positive.
        const std::size_t top = static_cast<std::size_t>(
            std::max_element(left, left + m, [](double a, double b) { return std::fabs(a) < std::fabs(b); }) - left);
        EXPECT_GT(left[top], 0);
        // The known factors do not follow the rule, so they are turned to match. The same sign
        // must apply to the right vector, or the product of the two would change sign.
        const double sign = u[i * m + top] > 0 ? 1 : -1;
        for (std::size_t r = 0; r < m; ++r) EXPECT_NEAR(left[r], sign * u[i * m + r], 1e-10);
        for (std::size_t c = 0; c < n; ++c) EXPECT_NEAR(svd.right[i * n + c], sign * v[i * n + c], 1e-10);
    }
    // A request beyond the smaller side, here 25, is cut down to it rather than refused.
    EXPECT_EQ(SeriesSvd(matrix, 100).vectors, n);
    // With no vectors wanted the singular values must still be right, even if they are found
    // another way; hence the tolerance.
    const SvdResult none = SeriesSvd(matrix, 0);
    ASSERT_TRUE(none.ok);
    EXPECT_TRUE(none.left.empty() && none.right.empty());
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(none.singularValues[i], svd.singularValues[i], 1e-12);

    // Records 10 ... 29 by time (inclusive), columns 3 ... 7.
    MatrixRange range;
    // Record r has time r, so times 10 to 29 are records 10 to 29, 20 of them. The column limits
    // count from 1, and column 3 comes back as firstColumn 2.
    range.timeFrom = 10;
    range.timeTo = 29;
    range.columnFrom = 3;
    range.columnTo = 7;
    const SvdResult part = SeriesSvd(matrix, 2, range);
    ASSERT_TRUE(part.ok) << part.status;
    EXPECT_EQ(part.firstRecord, 10u);
    EXPECT_EQ(part.records, 20u);
    EXPECT_EQ(part.firstColumn, 2u);
    EXPECT_EQ(part.columns, 5u);
    // The block is 20 x 5, so it has 5 singular values, of its own and not those of the whole
    // matrix.
    EXPECT_EQ(part.singularValues.size(), 5u);
    // U·diag(s)·Vᵀ of the two vectors kept, plus the rest, is the block:
    // with rank 3 check the reconstruction from a full request instead.
    const SvdResult full = SeriesSvd(matrix, 5, range);
    // The vectors are as long as the block's sides, hence the strides 20 and 5. Row r and column c
    // of the block are row r + 10 and column c + 2 of the matrix.
    for (std::size_t r = 0; r < 20; ++r)
        for (std::size_t c = 0; c < 5; ++c) {
            double x = 0;
            for (std::size_t i = 0; i < 5; ++i)
                x += full.singularValues[i] * full.left[i * 20 + r] * full.right[i * 5 + c];
            EXPECT_NEAR(x, values[(r + 10) * n + c + 2], 1e-12);
        }

    std::vector<double> bad = values;
    // Row 3 and column 4 counted from 0, which the message gives as record 4, column 5.
    bad[3 * n + 4] = std::numeric_limits<double>::quiet_NaN();
    const SvdResult notANumber = SeriesSvd({times, bad, n}, 2);
    EXPECT_FALSE(notANumber.ok);
    EXPECT_EQ(notANumber.status, "The data hold a value that is not a finite number (record 4, column 5)");
    range.timeFrom = 100;
    // The end has to be cleared: with 29 left in place the range would run backwards, which is a
    // different fault from an empty one.
    range.timeTo = std::nullopt;
    EXPECT_EQ(SeriesSvd(matrix, 2, range).status, "The time range holds no record");
    // No columns at all must be refused before anything is divided by their number.
    EXPECT_FALSE(SeriesSvd({times, values, 0}, 2).ok);
}

// Full-rank matrices, taller and wider than long: all the vectors rebuild
// the matrix and are orthonormal.
TEST(SeriesSvd, FullRankMatricesOfEitherShapeAreRebuiltFromTheirVectors) {
    std::mt19937 random(5);
    std::normal_distribution<double> normal;
    // Tall, wide and square. Left vectors are m long and right ones n long, so swapped strides
    // show up in the first two shapes but would pass unseen in the third.
    for (const auto& [m, n] : std::vector<std::pair<std::size_t, std::size_t>>{{12, 7}, {7, 12}, {30, 30}}) {
        SCOPED_TRACE(std::to_string(m) + " x " + std::to_string(n));
        std::vector<double> times(m), values(m * n);
        for (std::size_t r = 0; r < m; ++r) times[r] = 0.5 * static_cast<double>(r);
        for (double& v : values) v = normal(random);
        // Random entries give full rank, so all k = min(m, n) vectors are needed to rebuild the
        // matrix.
        const std::size_t k = std::min(m, n);
        const SvdResult svd = SeriesSvd({times, values, n}, k);
        ASSERT_TRUE(svd.ok) << svd.status;
        for (std::size_t i = 1; i < k; ++i) EXPECT_GE(svd.singularValues[i - 1], svd.singularValues[i]);
        for (std::size_t r = 0; r < m; ++r)
            for (std::size_t c = 0; c < n; ++c) {
                double x = 0;
                for (std::size_t i = 0; i < k; ++i) x += svd.singularValues[i] * svd.left[i * m + r] * svd.right[i * n + c];
                EXPECT_NEAR(x, values[r * n + c], 1e-12);
            }
        // Includes i == j, so lengths are checked along with right angles. Rebuilding the matrix
        // alone would not notice a vector scaled up and its singular value scaled down.
        for (std::size_t i = 0; i < k; ++i)
            for (std::size_t j = 0; j < k; ++j) {
                double l = 0, rr = 0;
                for (std::size_t r = 0; r < m; ++r) l += svd.left[i * m + r] * svd.left[j * m + r];
                for (std::size_t c = 0; c < n; ++c) rr += svd.right[i * n + c] * svd.right[j * n + c];
                EXPECT_NEAR(l, i == j ? 1 : 0, 1e-12);
                EXPECT_NEAR(rr, i == j ? 1 : 0, 1e-12);
            }
    }
}

// The direct formula where it is finite; finite and right by the asymptotic
// forms where it overflows.
TEST(IrfExponential, MatchesTheDirectFormulaAndStaysFiniteForExtremeArguments) {
    // Multiplies an exponential that can become huge by an erfc that can become tiny, so it serves
    // as reference only while both stay within a double's range.
    auto direct = [](double t, double k, double mu, double sigma) {
        return 0.5 * std::exp(-k * (t - mu) + k * k * sigma * sigma / 2) *
               std::erfc(-(t - mu - k * sigma * sigma) / (sigma * std::numbers::sqrt2));
    };
    for (const double k : {0.0, 0.1, 1.0, 5.0, 20.0})
        for (const double sigma : {0.05, 0.3, 1.0})
            for (double t = -3; t <= 10; t += 0.25) {
                // The hardest point is k 20, σ 1, t -3: the exponent is 20 * 3.5 + 200 = 270, well
                // below the limit near 709, and erfc of about 16.6 is still far above the smallest
                // double.
                const double expected = direct(t, k, 0.5, sigma);
                EXPECT_NEAR(IrfExponential(t, k, 0.5, sigma), expected, 1e-13 + 1e-12 * expected)
                    << t << " " << k << " " << sigma;
            }
    // kσ far above the time since μ: ½·exp(−u²/2σ²)/(z√π), z = (kσ² − u)/(σ√2).
    for (const double k : {1e4, 1e8, 1e15}) {
        const double z = k / std::numbers::sqrt2;
        // With t = μ and σ = 1 the exponential before the fraction is 1. The bracket holds the
        // first two terms of the series for large z; at k = 1e4 the next one, 3 / (4 z⁴), is about
        // 3e-16 and cannot be seen at the tolerance of 1e-12.
        const double expected = 0.5 * std::numbers::inv_sqrtpi / z * (1 - 1 / (2 * z * z));
        EXPECT_NEAR(IrfExponential(0, k, 0, 1), expected, 1e-12 * expected) << k;
    }
    // Long after μ with σ small: the plain decay.
    EXPECT_NEAR(IrfExponential(1000, 0.01, 0, 1), std::exp(-10 + 0.5 * 1e-4), 1e-15);
    // k = 0: the Gaussian's step.
    EXPECT_DOUBLE_EQ(IrfExponential(2, 0, 2, 0.1), 0.5);
    // Dividing the time by the width overflows to infinity here, and the step must still come out
    // as 1.
    EXPECT_DOUBLE_EQ(IrfExponential(1e300, 0, 0, 1e-300), 1.0);
    // Arguments where the direct formula gives inf·0 or overflows.
    for (const double t : {-1e300, -1e10, -50.0, 0.0, 50.0, 1e10, 1e300})
        for (const double k : {0.0, 1e-300, 1.0, 1e3, 1e150, 1e300})
            for (const double sigma : {1e-300, 1e-5, 1.0, 1e5, 1e150}) {
                // A decay that starts at 1, averaged over a Gaussian of area 1, can never leave
                // the range 0 to 1, so these bounds hold for arguments where no reference value
                // can be computed.
                const double v = IrfExponential(t, k, 0, sigma);
                EXPECT_TRUE(std::isfinite(v) && v >= 0 && v <= 1) << t << " " << k << " " << sigma << ": " << v;
            }
    // A width of 0 is accepted here, unlike in the fit's options, and gives the bare decay from μ
    // on and 0 before it.
    EXPECT_DOUBLE_EQ(IrfExponential(1, 2, 0, 0), std::exp(-2.0));
    EXPECT_EQ(IrfExponential(-1, 2, 0, 0), 0);
    // NaN has to come through as NaN; turned into 0 it would look like a time before the signal.
    EXPECT_TRUE(std::isnan(IrfExponential(std::numeric_limits<double>::quiet_NaN(), 1, 0, 1)));
}

}  // namespace
}  // namespace quorvel
