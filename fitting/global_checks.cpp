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
    r = std::clamp<std::size_t>(r, 1, times.size() - 1);
    return times[r] - times[r - 1];
}

// The largest eigenvalue of the symmetric n × n `gram` (overwritten).
double LargestEigenvalue(std::vector<double>& gram, std::size_t n) {
    std::vector<double> values(n);
    if (!linalg::SymmetricEigen(n, gram.data(), values.data())) return 0;
    return std::max(values.back(), 0.0);
}

}  // namespace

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

double LargestSingularValue(std::span<const double> w, std::size_t m, std::size_t n) {
    if (m == 0 || n == 0 || w.size() < m * n) return 0;
    constexpr std::size_t kExact = 64;
    if (n <= kExact) {
        std::vector<double> gram(n * n);
        linalg::Gemm(true, false, n, n, m, 1.0, w.data(), n, w.data(), n, 0.0, gram.data(), n);
        return std::sqrt(LargestEigenvalue(gram, n));
    }
    if (m <= kExact) {
        std::vector<double> gram(m * m);
        linalg::Gemm(false, true, m, m, n, 1.0, w.data(), n, w.data(), n, 0.0, gram.data(), m);
        return std::sqrt(LargestEigenvalue(gram, m));
    }
    // A block of p vectors, two power iterations: the leading value to a
    // few per cent for noise (whose values crowd together) and closely for
    // structure (which stands apart).
    constexpr std::size_t p = 6;
    std::vector<double> omega(p * n), y(p * m), z(p * n), r(p * p);
    std::mt19937_64 random(20261218);
    std::normal_distribution<double> normal;
    for (double& v : omega) v = normal(random);
    linalg::Gemm(false, true, p, m, n, 1.0, omega.data(), n, w.data(), n, 0.0, y.data(), m);
    for (int pass = 0; pass < 2; ++pass) {
        if (!linalg::ThinQr(m, p, y.data(), r.data())) return 0;
        linalg::Gemm(false, false, p, n, m, 1.0, y.data(), m, w.data(), n, 0.0, z.data(), n);
        if (!linalg::ThinQr(n, p, z.data(), r.data())) return 0;
        linalg::Gemm(false, true, p, m, n, 1.0, z.data(), n, w.data(), n, 0.0, y.data(), m);
    }
    if (!linalg::ThinQr(m, p, y.data(), r.data())) return 0;
    linalg::Gemm(false, false, p, n, m, 1.0, y.data(), m, w.data(), n, 0.0, z.data(), n);
    std::vector<double> gram(p * p);
    linalg::Gemm(false, true, p, p, n, 1.0, z.data(), n, z.data(), n, 0.0, gram.data(), p);
    return std::sqrt(LargestEigenvalue(gram, p));
}

double ResidualStructureRatio(std::span<const double> residuals, std::size_t m, std::size_t n,
                              std::size_t fittedPerColumn, double floor) {
    if (m < 3 || n == 0 || residuals.size() < m * n) return 0;
    std::vector<double> differences((m - 1) * n);
    for (std::size_t r = 0; r + 1 < m; ++r)
        for (std::size_t c = 0; c < n; ++c)
            differences[r * n + c] = residuals[(r + 1) * n + c] - residuals[r * n + c];
    std::vector<double> noise = ColumnNoise(differences, m - 1, n, fittedPerColumn);
    std::vector<double> whitened(m * n);
    for (std::size_t c = 0; c < n; ++c) noise[c] = std::max(noise[c] / std::numbers::sqrt2, floor);
    for (std::size_t r = 0; r < m; ++r)
        for (std::size_t c = 0; c < n; ++c) whitened[r * n + c] = residuals[r * n + c] / noise[c];
    const double expected = std::sqrt(static_cast<double>(m)) + std::sqrt(static_cast<double>(n));
    return LargestSingularValue(whitened, m, n) / expected;
}

std::vector<double> ComponentSignificance(std::span<const double> basis, std::span<const double> amplitudes,
                                          std::size_t q, std::size_t m, std::size_t n,
                                          std::span<const double> noise) {
    if (q == 0 || basis.size() < q * m || amplitudes.size() < q * n || noise.size() < n) return {};
    std::vector<double> gram(q * q), values(q);
    linalg::Gemm(false, true, q, q, m, 1.0, basis.data(), m, basis.data(), m, 0.0, gram.data(), q);
    if (!linalg::SymmetricEigen(q, gram.data(), values.data())) return {};
    if (!(values.front() > 1e-14 * values.back())) return {};
    std::vector<double> significance(q, 0.0);
    for (std::size_t i = 0; i < q; ++i) {
        double v = 0;  // (ΦᵀΦ)⁻¹_ii
        for (std::size_t j = 0; j < q; ++j) v += gram[j * q + i] * gram[j * q + i] / values[j];
        double sum = 0;
        for (std::size_t c = 0; c < n; ++c) {
            const double a = amplitudes[i * n + c];
            sum += a * a / (noise[c] * noise[c]);
        }
        significance[i] = sum / v;
    }
    return significance;
}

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
    const double resolution =
        irf ? std::max(fit.irfSigma->value, StepAt(in.times, fit.irfMu->value)) : in.times[1] - in.times[0];
    for (std::size_t i = 0; i < q; ++i) {
        const GlobalComponent& c = fit.components[i];
        if (c.isOffset || c.fixed) continue;
        const double k = c.k.value;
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
    for (std::size_t i = 0; i + 1 < q; ++i) {
        const GlobalComponent& a = fit.components[i];
        const GlobalComponent& b = fit.components[i + 1];
        if (a.isOffset || b.isOffset || (a.fixed && b.fixed)) continue;
        const double combined = std::hypot(a.k.sigma, b.k.sigma);
        if (combined > 0 && std::fabs(a.k.value - b.k.value) < limits.apart * combined)
            note(GlobalNoteKind::RatesWithinSigma, GlobalRatesWithinSigmaNote(i + 1, i + 2, limits.apart));
    }
    if (fit.irfSigma && fit.irfSigma->sigma > fit.irfSigma->value)
        note(GlobalNoteKind::SigmaAboveValue,
             GlobalSigmaAboveValueNote("the IRF's width", fit.irfSigma->value, fit.irfSigma->sigma));

    // The residuals and each column's noise in them, no lower than the
    // data's rounding.
    std::vector<double> computed;
    std::span<const double> residuals = fit.residuals;
    if (residuals.size() != m * n) {
        computed.resize(m * n);
        for (std::size_t r = 0; r < m; ++r)
            for (std::size_t col = 0; col < n; ++col) {
                double v = in.data[r * in.ld + col];
                for (std::size_t j = 0; j < q; ++j) v -= in.basis[j * m + r] * in.amplitudes[j * n + col];
                computed[r * n + col] = v;
            }
        residuals = computed;
    }
    double largest = 0;
    for (std::size_t r = 0; r < m; ++r)
        for (std::size_t col = 0; col < n; ++col) largest = std::max(largest, std::fabs(in.data[r * in.ld + col]));
    std::vector<double> noise = ColumnNoise(residuals, m, n, q);
    for (double& s : noise) s = std::max(s, 1e-13 * largest);

    // Spectra within the noise: components that may not exist. When every
    // fitted one is, the rates describe nothing in the data.
    const std::vector<double> significance = ComponentSignificance(in.basis, in.amplitudes, q, m, n, noise);
    if (!significance.empty()) {
        const double floor = static_cast<double>(n) + limits.zero * std::sqrt(2.0 * static_cast<double>(n));
        std::size_t freeCount = 0, freeZero = 0;
        for (std::size_t i = 0; i < q; ++i) {
            const GlobalComponent& c = fit.components[i];
            const bool zero = significance[in.order[i]] < floor;
            if (!c.isOffset && !c.fixed) {
                ++freeCount;
                freeZero += zero ? 1 : 0;
            }
            if (zero)
                note(GlobalNoteKind::ComponentIndistinguishableFromZero, GlobalComponentZeroNote(i + 1, c.isOffset));
        }
        if (freeCount > 0 && freeZero == freeCount) {
            out.status = GlobalNothingBeyondNoiseMessage();
            out.notes.clear();
            return out;
        }
    }

    // Structure left: the noise-weighted residuals' largest singular value
    // against what noise alone gives.
    const double ratio = ResidualStructureRatio(residuals, m, n, q, 1e-13 * largest);
    if (ratio > limits.StructureLimit(m, n)) note(GlobalNoteKind::ResidualStructure, GlobalResidualStructureNote(ratio));
    return out;
}

}  // namespace quorvel
