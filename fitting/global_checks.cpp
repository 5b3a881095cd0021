// The determinacy checks of a global fit: rates the sampling cannot show,
// σ beyond the value, spectra within the noise, structure left in the
// residuals, data with no decay at all.

#include "fitting/global_checks.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "fitting/column_noise.h"
#include "fitting/global_messages.h"
#include "fitting/linear_algebra.h"

namespace quorvel {
namespace {

// The time step at `t` (the spacing of the records around it).
double StepAt(std::span<const double> times, double t) {
    if (times.size() < 2) return 0;
    const auto at = std::lower_bound(times.begin(), times.end(), t);
    std::size_t r = static_cast<std::size_t>(at - times.begin());
    // Keeps r - 1 valid: a time before the first record takes the first spacing, one after the
    // last takes the last. With times 0, 1, 3 and t = 2, r is 2 and the step 2. The times must
    // ascend for the search to work.
    r = std::clamp<std::size_t>(r, 1, times.size() - 1);
    return times[r] - times[r - 1];
}

// The largest eigenvalue of the symmetric n × n `gram` (overwritten).
double LargestEigenvalue(std::vector<double>& gram, std::size_t n) {
    std::vector<double> values(n);
    if (!linalg::SymmetricEigen(n, gram.data(), values.data())) return 0;
    // Rounding can leave the top eigenvalue slightly below zero, and the callers take its square
    // root.
    return std::max(values.back(), 0.0);
}

}  // namespace

// Compares each column with its own first row, so columns may differ from one another. The
// tolerance is relative to the largest magnitude in the whole block, and data of zeros alone count
// as constant.
bool ColumnsConstant(const double* data, std::size_t ld, std::size_t rows, std::size_t columns) {
    double largest = 0;
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < columns; ++c) largest = std::max(largest, std::fabs(data[r * ld + c]));
    const double tolerance = 1e-12 * largest;
    for (std::size_t r = 1; r < rows; ++r)
        for (std::size_t c = 0; c < columns; ++c)
            if (std::fabs(data[r * ld + c] - data[c]) > tolerance) return false;
    return true;
}

// Works out one row of D − ΦᵀA on demand, so the whole residual matrix need not be stored. The
// basis holds `rows` values per component, the amplitudes `columns` values per component; `out`
// needs room for `columns` values.
void GlobalResiduals::Row(std::size_t r, double* out) const {
    const std::size_t q = Components();
    for (std::size_t c = 0; c < columns; ++c) {
        double v = data[r * ld + c];
        for (std::size_t j = 0; j < q; ++j) v -= basis[j * rows + r] * amplitudes[j * columns + c];
        out[c] = v;
    }
}

// Estimates each column's noise from a sample of rows. With `differences` it uses the change from
// one row to the next, in which slow trends mostly cancel; without, the residuals themselves,
// trends included.
std::vector<double> ResidualNoise(const GlobalResiduals& residuals, bool differences) {
    // Enough rows for a steady median in every column, within a budget of
    // values whatever the series' size.
    constexpr std::size_t kRows = 128, kValues = 1 << 16;
    const std::size_t m = residuals.rows, n = residuals.columns, q = residuals.Components();
    if (m < (differences ? 2u : 1u) || n == 0) return std::vector<double>(n, 0.0);
    const std::size_t available = differences ? m - 1 : m;
    // 1000 columns give 65 rows from the budget, so the minimum of 128 holds; 100 columns give
    // 655. A short series uses all its rows.
    const std::size_t s = std::min(available, std::max(kRows, kValues / n));
    std::vector<double> sample(s * n), other(differences ? n : 0);
    for (std::size_t i = 0; i < s; ++i) {
        // Spreads the sample evenly over the series. r stays below `available`, which is m - 1 for
        // differences, so row r + 1 exists.
        const std::size_t r = i * available / s;
        double* row = sample.data() + i * n;
        residuals.Row(r, row);
        if (!differences) continue;
        residuals.Row(r + 1, other.data());
        // The difference of two independent values of equal σ has a spread of √2·σ, hence the
        // division.
        for (std::size_t c = 0; c < n; ++c) row[c] = (other[c] - row[c]) / std::numbers::sqrt2;
    }
    std::vector<double> noise = ColumnNoise(sample, s, n, 0);
    // The fit's q components absorb part of the noise, so the residuals scatter too little. With
    // 100 rows and 4 components the factor is √(100/96), about 1.02.
    const double correction =
        m > q ? std::sqrt(static_cast<double>(m) / static_cast<double>(m - q)) : 1.0;
    for (double& v : noise) v *= correction;
    return noise;
}

// Near 1 for pure noise and larger when the residuals share a pattern. The scale comes from row
// differences because the plain scatter would contain the very pattern sought and so hide it.
double ResidualStructureRatio(const GlobalResiduals& residuals, double floor) {
    const std::size_t m = residuals.rows, n = residuals.columns;
    if (m < 3 || n == 0) return 0;
    std::vector<double> scale = ResidualNoise(residuals, true);
    // The floor keeps a column with almost no noise from getting a huge weight. If floor and noise
    // are both zero the weight is infinite, and the check below returns 0.
    for (double& v : scale) v = 1 / std::max(v, floor);
    if (!std::all_of(scale.begin(), scale.end(), [](double v) { return std::isfinite(v); })) return 0;
    // √m + √n is about the largest singular value of an m × n matrix of independent unit noise: 30
    // for 100 × 400.
    const double expected = std::sqrt(static_cast<double>(m)) + std::sqrt(static_cast<double>(n));
    return LargestSingularValue(residuals, scale) / expected;
}

// Small residuals are written out and solved through their Gram matrix; larger ones go through a
// randomized block iteration that never forms the weighted matrix. A result of 0 also stands for
// unusable input or a failed decomposition.
double LargestSingularValue(const GlobalResiduals& residuals, std::span<const double> scale) {
    const std::size_t m = residuals.rows, n = residuals.columns, q = residuals.Components();
    if (m == 0 || n == 0 || scale.size() < n) return 0;
    constexpr std::size_t kExact = 64, kExactValues = 1 << 18;
    // 50 × 5000 is 250000 values and takes this path; 64 × 5000 is 320000 and does not.
    if (std::min(m, n) <= kExact && m * n <= kExactValues) {
        std::vector<double> w(m * n);
        for (std::size_t r = 0; r < m; ++r) {
            double* row = w.data() + r * n;
            residuals.Row(r, row);
            for (std::size_t c = 0; c < n; ++c) row[c] *= scale[c];
        }
        // WᵀW and WWᵀ share their non-zero eigenvalues, so the shorter side is used and the
        // eigenproblem stays within 64 × 64.
        const std::size_t k = std::min(m, n);
        std::vector<double> gram(k * k);
        if (n <= m)
            linalg::Gemm(true, false, n, n, m, 1.0, w.data(), n, w.data(), n, 0.0, gram.data(), n);
        else
            linalg::Gemm(false, true, m, m, n, 1.0, w.data(), n, w.data(), n, 0.0, gram.data(), m);
        return std::sqrt(LargestEigenvalue(gram, k));
    }
    // W = (D − ΦᵀA)·S, S = diag(scale), applied to p vectors at a time,
    // held as p × n and p × m blocks, row by row.
    constexpr std::size_t p = 6;
    const std::span<const double> phi = residuals.basis, a = residuals.amplitudes;
    std::vector<double> t(p * std::max<std::size_t>(q, 1));
    // Y (p × m) = X (p × n) · S · (D − ΦᵀA)ᵀ; X is scaled in place.
    auto applyW = [&](std::vector<double>& x, std::vector<double>& y) {
        for (std::size_t i = 0; i < p; ++i)
            for (std::size_t c = 0; c < n; ++c) x[i * n + c] *= scale[c];
        linalg::Gemm(false, true, p, m, n, 1.0, x.data(), n, residuals.data, residuals.ld, 0.0, y.data(), m);
        if (q == 0) return;
        // The model part goes through the small p × q block t, multiplying by A and then Φ, so ΦᵀA
        // is never built as an m × n matrix.
        linalg::Gemm(false, true, p, q, n, 1.0, x.data(), n, a.data(), n, 0.0, t.data(), q);
        linalg::Gemm(false, false, p, m, q, -1.0, t.data(), q, phi.data(), m, 1.0, y.data(), m);
    };
    // Z (p × n) = Y (p × m) · (D − ΦᵀA) · S.
    auto applyWt = [&](const std::vector<double>& y, std::vector<double>& z) {
        // The zero factor on z discards its old content, which is why x can serve as output after
        // applyW has scaled it.
        linalg::Gemm(false, false, p, n, m, 1.0, y.data(), m, residuals.data, residuals.ld, 0.0, z.data(), n);
        if (q > 0) {
            linalg::Gemm(false, true, p, q, m, 1.0, y.data(), m, phi.data(), m, 0.0, t.data(), q);
            linalg::Gemm(false, false, p, n, q, -1.0, t.data(), q, a.data(), n, 1.0, z.data(), n);
        }
        for (std::size_t i = 0; i < p; ++i)
            for (std::size_t c = 0; c < n; ++c) z[i * n + c] *= scale[c];
    };
    std::vector<double> x(p * n), y(p * m), r(p * p);
    // The fixed seed repeats the same starting block from run to run, so a ratio near its limit
    // does not cross it by chance.
    std::mt19937_64 random(20261218);
    std::normal_distribution<double> normal;
    for (double& v : x) v = normal(random);
    applyW(x, y);
    for (int pass = 0; pass < 1; ++pass) {
        // Without this step the p vectors would all lean towards the strongest direction and the
        // block would lose its worth. Only the orthonormal vectors are used afterwards; r is
        // scratch space.
        if (!linalg::ThinQr(m, p, y.data(), r.data())) return 0;
        applyWt(y, x);
        if (!linalg::ThinQr(n, p, x.data(), r.data())) return 0;
        applyW(x, y);
    }
    if (!linalg::ThinQr(m, p, y.data(), r.data())) return 0;
    applyWt(y, x);
    // With y orthonormal, x is W projected on p directions, so its largest singular value
    // approaches that of W from below. The p × p Gram matrix gives it cheaply.
    std::vector<double> gram(p * p);
    linalg::Gemm(false, true, p, p, n, 1.0, x.data(), n, x.data(), n, 0.0, gram.data(), p);
    return std::sqrt(LargestEigenvalue(gram, p));
}

// Wraps a plain row-by-row matrix as residuals without a model and with unit weights.
double LargestSingularValue(std::span<const double> matrix, std::size_t rows, std::size_t columns) {
    if (matrix.size() < rows * columns) return 0;
    const std::vector<double> ones(columns, 1.0);
    return LargestSingularValue(GlobalResiduals{matrix.data(), columns, rows, columns, {}, {}}, ones);
}

// Sums each component's squared amplitudes over the columns, each divided by its variance
// noise²·(ΦᵀΦ)⁻¹_ii. A component that is only noise comes to about n. The results follow the basis
// order, and an empty vector means that no judgement is possible.
std::vector<double> ComponentSignificance(std::span<const double> basis, std::span<const double> amplitudes,
                                          std::size_t q, std::size_t m, std::size_t n,
                                          std::span<const double> noise) {
    if (q == 0 || basis.size() < q * m || amplitudes.size() < q * n || noise.size() < n) return {};
    std::vector<double> gram(q * q), values(q);
    linalg::Gemm(false, true, q, q, m, 1.0, basis.data(), m, basis.data(), m, 0.0, gram.data(), q);
    if (!linalg::SymmetricEigen(q, gram.data(), values.data())) return {};
    // Basis curves that nearly coincide make ΦᵀΦ almost singular, and its inverse would then be
    // mostly rounding error.
    if (!(values.front() > 1e-14 * values.back())) return {};
    std::vector<double> significance(q, 0.0);
    for (std::size_t i = 0; i < q; ++i) {
        double v = 0;  // (ΦᵀΦ)⁻¹_ii
        // The solver has replaced `gram` by the eigenvectors, one to a row, so the inverse's
        // diagonal is the sum of v_ji² / λ_j.
        for (std::size_t j = 0; j < q; ++j) v += gram[j * q + i] * gram[j * q + i] / values[j];
        double sum = 0;
        for (std::size_t c = 0; c < n; ++c) {
            const double a = amplitudes[i * n + c];
            // The noise must be above zero; CheckGlobalFit raises it to a floor before the call.
            sum += a * a / (noise[c] * noise[c]);
        }
        significance[i] = sum / v;
    }
    return significance;
}

// Runs from the plainest test to the costliest. A refusal sets `status` and returns at once;
// lesser doubts collect as notes, and those gathered before a rate's refusal stay in the outcome.
// Input whose sizes do not fit returns an outcome with nothing set here.
GlobalCheckOutcome CheckGlobalFit(const GlobalCheckInput& in, const GlobalFitResult& fit,
                                  const GlobalCheckLimits& limits) {
    GlobalCheckOutcome out;
    const std::size_t m = in.rows, n = in.columns, q = in.order.size();
    if (m < 2 || n == 0 || q == 0 || fit.components.size() != q) return out;
    if (ColumnsConstant(in.data, in.ld, m, n)) {
        out.status = GlobalNoDecayMessage();
        return out;
    }
    auto note = [&](GlobalNoteKind kind, std::string text) { out.notes.push_back({kind, std::move(text)}); };

    // Rates the sampling cannot show, and σ that says nothing.
    const bool irf = fit.irfSigma.has_value() && fit.irfMu.has_value();
    const double span = in.times.back() - in.times.front();
    // With an IRF the limit is the wider of its σ and the time step at its centre; without one it
    // is the first spacing.
    const double resolution =
        irf ? std::max(fit.irfSigma->value, StepAt(in.times, fit.irfMu->value)) : in.times[1] - in.times[0];
    for (std::size_t i = 0; i < q; ++i) {
        const GlobalComponent& c = fit.components[i];
        if (c.isOffset || c.fixed) continue;
        const double k = c.k.value;
        // At k·resolution = 5 only e⁻⁵, about 0.7 %, is left one step later. At k·span = 0.01 the
        // decay covers just 1 % over the whole series.
        if (k * resolution > limits.refuseFast) {
            out.status = GlobalRateTooFastMessage(i + 1, irf);
            return out;
        }
        if (k * span < limits.refuseSlow) {
            out.status = GlobalRateTooSlowMessage(i + 1);
            return out;
        }
        if (k * resolution > limits.fast) note(GlobalNoteKind::RateFasterThanSampling, GlobalRateFastNote(i + 1, k, resolution, irf));
        else if (k * span < limits.slow) note(GlobalNoteKind::RateSlowerThanSpan, GlobalRateSlowNote(i + 1, k, span));
        if (c.k.sigma == 0) note(GlobalNoteKind::SigmaZero, GlobalSigmaZeroNote(i + 1));
        else if (c.k.sigma > k) note(GlobalNoteKind::SigmaAboveValue, GlobalSigmaAboveValueNote("rate " + std::to_string(i + 1), k, c.k.sigma));
    }
    // Only neighbours in the list are compared, so close rates are found when the components stand
    // in order of rate.
    for (std::size_t i = 0; i + 1 < q; ++i) {
        const GlobalComponent& a = fit.components[i];
        const GlobalComponent& b = fit.components[i + 1];
        if (a.isOffset || b.isOffset || (a.fixed && b.fixed)) continue;
        // The σ of the difference, taking the two as uncorrelated: 0.3 and 0.4 give 0.5.
        const double combined = std::hypot(a.k.sigma, b.k.sigma);
        if (combined > 0 && std::fabs(a.k.value - b.k.value) < limits.apart * combined)
            note(GlobalNoteKind::RatesWithinSigma, GlobalRatesWithinSigmaNote(i + 1, i + 2, limits.apart));
    }
    if (fit.irfSigma && fit.irfSigma->sigma > fit.irfSigma->value)
        note(GlobalNoteKind::SigmaAboveValue,
             GlobalSigmaAboveValueNote("the IRF's width", fit.irfSigma->value, fit.irfSigma->sigma));

    // The residuals and each column's noise in them, no lower than the
    // data's rounding.
    const GlobalResiduals residuals{in.data, in.ld, m, n, in.basis, in.amplitudes};
    double largest = in.largest;
    if (!(largest > 0))
        for (std::size_t r = 0; r < m; ++r)
            for (std::size_t col = 0; col < n; ++col) largest = std::max(largest, std::fabs(in.data[r * in.ld + col]));
    std::vector<double> noise = ResidualNoise(residuals, false);
    for (double& s : noise) s = std::max(s, 1e-13 * largest);

    // Spectra within the noise: components that may not exist. When every
    // fitted one is, the rates describe nothing in the data.
    const std::vector<double> significance = ComponentSignificance(in.basis, in.amplitudes, q, m, n, noise);
    if (!significance.empty()) {
        // A sum of n squared unit normals has mean n and spread √(2n). For 200 columns and a
        // `zero` limit of 3, the floor is 200 + 3·20 = 260.
        const double floor = static_cast<double>(n) + limits.zero * std::sqrt(2.0 * static_cast<double>(n));
        std::size_t freeCount = 0, freeZero = 0;
        for (std::size_t i = 0; i < q; ++i) {
            const GlobalComponent& c = fit.components[i];
            // `order` leads from a component's place in the fit to its row in the basis, the order
            // in which the significances come.
            const bool zero = significance[in.order[i]] < floor;
            if (!c.isOffset && !c.fixed) {
                ++freeCount;
                freeZero += zero ? 1 : 0;
            }
            if (zero)
                note(GlobalNoteKind::ComponentIndistinguishableFromZero, GlobalComponentZeroNote(i + 1, c.isOffset));
        }
        // The count must be above zero, or a fit with only fixed rates and an offset would be
        // refused here. The notes go because they speak of rates that the status rejects.
        if (freeCount > 0 && freeZero == freeCount) {
            out.status = GlobalNothingBeyondNoiseMessage();
            out.notes.clear();
            return out;
        }
    }

    // Structure left: the noise-weighted residuals' largest singular value
    // against what noise alone gives.
    const double ratio = ResidualStructureRatio(residuals, 1e-13 * largest);
    if (ratio > limits.StructureLimit(m, n)) note(GlobalNoteKind::ResidualStructure, GlobalResidualStructureNote(ratio));
    return out;
}

}  // namespace quorvel
