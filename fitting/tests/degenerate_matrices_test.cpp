// The SVD and the global fit on matrices that are degenerate in shape or in
// scale: each gives either a result whose every number is finite and sound,
// or a status that says why not, and never touches memory it does not own
// (the sanitizer build runs this table).

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/global_fit.h"

namespace quorvel {
namespace {

// One row of the table: a shape and a function that gives each entry from its record, column and
// time. Rows that leave out the last field count as finite, so a new case with a NaN or an
// infinity must set it to false.
struct Degenerate {
    const char* name;
    std::size_t records, columns;
    std::function<double(std::size_t record, std::size_t column, double time)> value;
    bool finite = true;  // false: the SVD and the fit must refuse the data
};

// Each column is the same decay times its own factor (1.0, 1.1, 1.2, …), so a matrix of these
// values alone has rank one.
double Decay(double t, std::size_t c) { return std::exp(-t / 3.0) * (1.0 + 0.1 * static_cast<double>(c)); }

const std::vector<Degenerate>& Cases() {
    // Built on the first call and shared by both tests. Squares of the values near 1e300 overflow
    // and those near 1e-300 underflow to zero, so code that forms sums of squares without scaling
    // shows here. The subnormal case holds only 0, 1 or 2 times the smallest positive double. The
    // sine and cosine terms vary with the column in their own way, which lifts those matrices
    // above rank one.
    static const std::vector<Degenerate> cases = {
        {"zero", 30, 12, [](std::size_t, std::size_t, double) { return 0.0; }},
        {"zero square", 9, 9, [](std::size_t, std::size_t, double) { return 0.0; }},
        {"zero wide", 4, 40, [](std::size_t, std::size_t, double) { return 0.0; }},
        {"rank one", 30, 12, [](std::size_t, std::size_t c, double t) { return Decay(t, c); }},
        {"rank one wide", 6, 25, [](std::size_t, std::size_t c, double t) { return Decay(t, c); }},
        {"one zero column among others", 20, 6,
         [](std::size_t, std::size_t c, double t) { return c == 2 ? 0.0 : Decay(t, c) + 0.01 * std::sin(7.0 * t * static_cast<double>(c)); }},
        {"one record", 1, 10, [](std::size_t, std::size_t c, double) { return 1.0 + static_cast<double>(c); }},
        {"one column", 25, 1, [](std::size_t, std::size_t, double t) { return Decay(t, 0); }},
        {"one value", 1, 1, [](std::size_t, std::size_t, double) { return 2.5; }},
        {"huge", 30, 8, [](std::size_t r, std::size_t c, double t) { return 1e300 * (Decay(t, c) + 0.01 * std::cos(static_cast<double>(r * 7 + c))); }},
        {"tiny", 30, 8, [](std::size_t r, std::size_t c, double t) { return 1e-300 * (Decay(t, c) + 0.01 * std::cos(static_cast<double>(r * 7 + c))); }},
        {"subnormal", 12, 5, [](std::size_t r, std::size_t c, double) { return 4.9e-324 * static_cast<double>((r + c) % 3); }},
        {"constant", 15, 7, [](std::size_t, std::size_t, double) { return 1.0; }},
        {"not a number", 10, 4,
         [](std::size_t r, std::size_t c, double t) { return r == 3 && c == 1 ? std::numeric_limits<double>::quiet_NaN() : Decay(t, c); },
         false},
        {"infinite", 10, 4,
         [](std::size_t r, std::size_t c, double t) { return r == 9 && c == 3 ? std::numeric_limits<double>::infinity() : Decay(t, c); },
         false},
    };
    return cases;
}

// The values are row-major, one row per time: entry (r, c) is values[r * columns + c], and the
// number of records is the length of `times`.
struct Data {
    std::vector<double> times, values;
    std::size_t columns = 0;
    SeriesMatrix Matrix() const { return {times, values, columns}; }
};

Data Build(const Degenerate& d) {
    Data data;
    data.columns = d.columns;
    // The times (0, 0.5, 1, …) must be complete before the values, which are computed from them.
    for (std::size_t r = 0; r < d.records; ++r) data.times.push_back(0.5 * static_cast<double>(r));
    for (std::size_t r = 0; r < d.records; ++r)
        for (std::size_t c = 0; c < d.columns; ++c) data.values.push_back(d.value(r, c, data.times[r]));
    return data;
}

// True for an empty vector as well, so where a size matters it has to be checked separately.
bool AllFinite(const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

TEST(DegenerateMatrices, SvdGivesFiniteSoundResultsOrAStatus) {
    for (const Degenerate& d : Cases()) {
        SCOPED_TRACE(d.name);
        const Data data = Build(d);
        const std::size_t small = std::min(d.records, d.columns);
        // Where the smaller side is 1, asking for 3 vectors asks for more than exist; the result
        // must then hold one, as `kept` below expects.
        for (std::size_t k : {std::size_t{1}, std::size_t{3}, small}) {
            SCOPED_TRACE("vectors " + std::to_string(k));
            // Twice: a fault that writes past an array shows on a later call.
            for (int round = 0; round < 2; ++round) {
                const SvdResult svd = SeriesSvd(data.Matrix(), k);
                if (!d.finite) {
                    EXPECT_FALSE(svd.ok);
                    EXPECT_NE(svd.status.find("not a finite number"), std::string::npos) << svd.status;
                    EXPECT_TRUE(svd.singularValues.empty() && svd.left.empty() && svd.right.empty());
                    // Goes on to the second round, not to the next case, so the refusal is checked
                    // twice as well.
                    continue;
                }
                // The ASSERT lines end the whole test at the first failure: the loops below index
                // the arrays by these sizes and would read past the end of a shorter one.
                ASSERT_TRUE(svd.ok) << svd.status;
                const std::size_t kept = std::min(k, small);
                // All singular values are expected whatever k is; only the vectors are limited to
                // k.
                ASSERT_EQ(svd.singularValues.size(), small);
                ASSERT_EQ(svd.vectors, kept);
                ASSERT_EQ(svd.left.size(), kept * d.records);
                ASSERT_EQ(svd.right.size(), kept * d.columns);
                EXPECT_TRUE(AllFinite(svd.singularValues) && AllFinite(svd.left) && AllFinite(svd.right));
                for (std::size_t i = 0; i < small; ++i) {
                    EXPECT_GE(svd.singularValues[i], 0.0);
                    if (i > 0) {
                        EXPECT_LE(svd.singularValues[i], svd.singularValues[i - 1]);
                    }
                }
                // Unit vectors, and with all of them the matrix rebuilt, to
                // the data's own scale.
                double scale = 0;
                // Stays 0 for the all-zero matrices, which is why `unit` below falls back to 1.
                // Non-finite data have left the loop by now.
                for (double v : data.values) scale = std::max(scale, std::fabs(v));
                // Vector i fills one contiguous stretch, from i * records on the left and i *
                // columns on the right. Its length must be 1 even where its singular value is 0,
                // as for the zero matrices, whose data give no direction.
                for (std::size_t i = 0; i < kept; ++i) {
                    double l = 0, r = 0;
                    for (std::size_t x = 0; x < d.records; ++x) l += svd.left[i * d.records + x] * svd.left[i * d.records + x];
                    for (std::size_t x = 0; x < d.columns; ++x) r += svd.right[i * d.columns + x] * svd.right[i * d.columns + x];
                    EXPECT_NEAR(l, 1.0, 1e-12);
                    EXPECT_NEAR(r, 1.0, 1e-12);
                }
                // With fewer vectors the sum is only an approximation of the matrix and may
                // rightly differ from the data.
                if (kept == small)
                    for (std::size_t r = 0; r < d.records; ++r)
                        for (std::size_t c = 0; c < d.columns; ++c) {
                            // In units of the largest value, which subnormal
                            // data need: their singular values are held to
                            // the subnormals' own spacing.
                            const double unit = scale > 0 ? scale : 1.0;
                            // The second term counts only for subnormal data: for the 1e-300 case,
                            // with 8 as the smaller side, it is about 1e-22, and 1e-12 decides.
                            const double tolerance = 1e-12 + 4.0 * static_cast<double>(small) *
                                                                 std::numeric_limits<double>::denorm_min() / unit;
                            double x = 0;
                            // The singular value is divided by `unit` before it meets the vectors.
                            // Multiplied first, a subnormal one would be rounded to a whole number
                            // of the smallest steps in each term, and the sum would lose the
                            // fractions.
                            for (std::size_t i = 0; i < kept; ++i)
                                x += svd.singularValues[i] / unit * svd.left[i * d.records + r] *
                                     svd.right[i * d.columns + c];
                            EXPECT_NEAR(x, data.values[r * d.columns + c] / unit, tolerance)
                                << "record " << r << ", column " << c;
                        }
            }
        }
    }
}

// Each case is fitted with one and two components, with and without an offset. A refusal passes as
// long as its status says something other than "ok"; a fit that reports success must have finite
// numbers throughout, apart from the χ² exception below.
TEST(DegenerateMatrices, GlobalFitGivesFiniteResultsOrAStatus) {
    for (const Degenerate& d : Cases()) {
        SCOPED_TRACE(d.name);
        const Data data = Build(d);
        for (int components : {1, 2}) {
            for (bool offset : {false, true}) {
                SCOPED_TRACE(std::to_string(components) + " components" + (offset ? ", offset" : ""));
                GlobalFitOptions options;
                options.components = components;
                options.offset = offset;
                // A low limit keeps the table quick; the test asks for sound numbers or a status,
                // not for a converged fit.
                options.maxIterations = 15;
                const GlobalFitResult fit = FitGlobal(data.Matrix(), options);
                if (!fit.ok) {
                    EXPECT_FALSE(fit.status.empty());
                    EXPECT_NE(fit.status, "ok");
                    // A degenerate but finite matrix may be refused for any stated reason, whereas
                    // NaN or infinite data must be named as the cause.
                    if (!d.finite) {
                        EXPECT_NE(fit.status.find("not a finite number"), std::string::npos) << fit.status;
                    }
                    continue;
                }
                // Reached only after a successful fit, so data with a NaN or an infinity fail
                // here.
                EXPECT_TRUE(d.finite);
                // Values near the largest double fit as any others, but their sum
                // of squares lies beyond it: χ² is then +inf (an empty summary
                // cell), never NaN, and the RMSE stays finite.
                EXPECT_TRUE(std::isfinite(fit.rmse)) << fit.rmse;
                // The comparison chi2 > 0 is false for NaN and for -inf, so only +inf gets
                // through, and only for the "huge" case. Making a std::string of one side compares
                // the text and not the two pointers.
                EXPECT_TRUE(std::isfinite(fit.chi2) || (fit.chi2 > 0 && d.name == std::string("huge"))) << fit.chi2;
                EXPECT_TRUE(AllFinite(fit.spectra));
                EXPECT_TRUE(AllFinite(fit.fitted) && AllFinite(fit.residuals));
                for (const GlobalComponent& c : fit.components) {
                    // The offset's k and tau are left out of the check; its spectrum is covered by
                    // the one above.
                    if (c.isOffset) continue;
                    EXPECT_TRUE(std::isfinite(c.k.value) && std::isfinite(c.k.sigma));
                    EXPECT_TRUE(std::isfinite(c.tau.value) && std::isfinite(c.tau.sigma));
                }
            }
        }
    }
}

}  // namespace
}  // namespace quorvel
