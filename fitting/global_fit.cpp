// The SVD of a series and the global fit by variable projection. The
// series' values are read in place (never copied for the fit); LAPACK and
// BLAS are reached through fitting/linear_algebra.h, GSL's trust region
// through fitting/least_squares.h.

#include "fitting/global_fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <utility>

#include "conversion/big_buffer.h"
#include "fitting/global_checks.h"
#include "fitting/global_fit_detail.h"
#include "fitting/global_messages.h"
#include "fitting/least_squares.h"
#include "fitting/linear_algebra.h"

namespace quorvel {
namespace {

constexpr std::size_t kMaxComponents = 8;  // fitted, fixed and offset together
constexpr std::size_t kBlockRows = 64;     // rows of the residual held at once

// ---------------------------------------------------------------- the range

struct ResolvedRange {
    std::string status;  // empty when the range is usable
    std::size_t firstRecord = 0, records = 0, firstColumn = 0, columns = 0;
    // The series' 1-based number of each matrix column, where the matrix
    // is a gathered copy of some of its columns; empty: the matrix's own.
    std::span<const std::size_t> numbers;
    // Column c of the range (0-based) as messages number it.
    std::size_t Number(std::size_t c) const { return numbers.empty() ? firstColumn + c + 1 : numbers[firstColumn + c]; }
};

ResolvedRange Resolve(const SeriesMatrix& matrix, const MatrixRange& range) {
    ResolvedRange out;
    const std::size_t total = matrix.columns;
    const std::size_t rows = matrix.times.size();
    if (total == 0 || rows == 0) {
        out.status = GlobalTimeRangeEmptyMessage();
        return out;
    }
    if (matrix.values.size() != rows * total) {
        out.status = GlobalMatrixSizeMessage();
        return out;
    }
    const std::size_t from = range.columnFrom.value_or(1);
    const std::size_t to = range.columnTo.value_or(total);
    if (from < 1 || to < from || to > total) {
        out.status = GlobalColumnRangeMessage(from, to, total);
        return out;
    }
    if ((range.timeFrom && !std::isfinite(*range.timeFrom)) || (range.timeTo && !std::isfinite(*range.timeTo))) {
        out.status = GlobalTimeRangeNotANumberMessage();
        return out;
    }
    if (range.timeFrom && range.timeTo && *range.timeFrom > *range.timeTo) {
        out.status = GlobalTimeRangeReversedMessage();
        return out;
    }
    for (std::size_t r = 0; r < rows; ++r) {
        if (!std::isfinite(matrix.times[r]) || (r > 0 && !(matrix.times[r] > matrix.times[r - 1]))) {
            out.status = GlobalTimesNotIncreasingMessage();
            return out;
        }
    }
    const double t0 = range.timeFrom.value_or(-std::numeric_limits<double>::infinity());
    const double t1 = range.timeTo.value_or(std::numeric_limits<double>::infinity());
    const auto first = std::lower_bound(matrix.times.begin(), matrix.times.end(), t0);
    const auto last = std::upper_bound(matrix.times.begin(), matrix.times.end(), t1);
    if (first >= last) {
        out.status = GlobalTimeRangeEmptyMessage();
        return out;
    }
    out.firstRecord = static_cast<std::size_t>(first - matrix.times.begin());
    out.records = static_cast<std::size_t>(last - first);
    out.firstColumn = from - 1;
    out.columns = to - from + 1;
    return out;
}

// The range's values, row r: data + r * ld, `columns` of them.
struct Block {
    const double* data = nullptr;
    std::size_t ld = 0, rows = 0, columns = 0;
    const double* Row(std::size_t r) const { return data + r * ld; }
};

Block RangeBlock(const SeriesMatrix& matrix, const ResolvedRange& range) {
    return {matrix.values.data() + range.firstRecord * matrix.columns + range.firstColumn, matrix.columns,
            range.records, range.columns};
}

// The first value that is not finite, as a status; empty when there is none.
std::string CheckFinite(const Block& block, const ResolvedRange& range) {
    for (std::size_t r = 0; r < block.rows; ++r) {
        const double* row = block.Row(r);
        for (std::size_t c = 0; c < block.columns; ++c)
            if (!std::isfinite(row[c])) return GlobalNotANumberMessage(range.firstRecord + r + 1, range.Number(c));
    }
    return {};
}

// ------------------------------------------------------------ the IRF model

// erfc(z)·exp(z²) for z ≥ 0: directly while erfc stays a normal number, the
// asymptotic series beyond (its terms at z = 25 fall below 3e-15).
double ScaledErfc(double z) {
    if (z < 25) return std::exp(z * z) * std::erfc(z);
    const double w = 1 / (2 * z * z);
    double sum = 1, term = 1;
    for (int n = 1; n <= 8; ++n) {
        term *= -(2 * n - 1) * w;
        sum += term;
    }
    return sum * std::numbers::inv_sqrtpi / z;
}

// The IRF component at u = t − μ: its value and the Gaussian's density
// there, which its derivatives are made of.
struct IrfParts {
    double value = 0;
    double gauss = 0;
};

IrfParts Irf(double u, double k, double sigma) {
    const double v = u / sigma;
    const double z = (k * sigma - v) / std::numbers::sqrt2;
    const double gaussFactor = std::exp(-0.5 * v * v);
    IrfParts parts;
    parts.gauss = gaussFactor / (sigma * std::sqrt(2 * std::numbers::pi));
    if (z < 0) {
        // The exponent −k(u − kσ²/2) is below −k²σ²/2 here: no overflow.
        parts.value = 0.5 * std::exp(-k * (u - 0.5 * k * sigma * sigma)) * std::erfc(z);
    } else {
        // exp(−ku + k²σ²/2) = exp(−v²/2)·exp(z²): the growing factor goes
        // into the scaled erfc, which stays below 1.
        parts.value = 0.5 * gaussFactor * ScaledErfc(z);
    }
    return parts;
}

// ------------------------------------------------------- the fit's problem

// The model: q basis functions of time (free rates, fixed rates, the
// offset), shared by every column. The nonlinear parameters x: ln k of each
// free rate, then with a fitted IRF μ/σ₀ and ln σ (σ₀ its start value), so
// that every parameter moves on a scale of about 1 whatever the time unit.
struct Model {
    std::vector<double> times;  // the range's
    double t0 = 0;
    std::size_t free = 0;
    std::vector<double> fixedRates;
    bool offset = false;
    bool irf = false, irfFitted = false;
    double mu = 0, sigma = 0;  // the IRF's, held or start values
    double muScale = 1;

    std::size_t Components() const { return free + fixedRates.size() + (offset ? 1 : 0); }
    std::size_t Parameters() const { return free + (irfFitted ? 2 : 0); }
    // Derivative columns: one per free rate, and with a fitted IRF one per
    // component for μ and one for σ.
    std::size_t DerivativeColumns() const { return free + (irfFitted ? 2 * Components() : 0); }

    double Rate(std::span<const double> x, std::size_t c) const {
        if (c < free) return std::exp(x[c]);
        if (c < free + fixedRates.size()) return fixedRates[c - free];
        return 0;
    }
    double Mu(std::span<const double> x) const { return irfFitted ? x[free] * muScale : mu; }
    double Sigma(std::span<const double> x) const { return irfFitted ? std::exp(x[free + 1]) : sigma; }

    // The basis, function by function (q × m), and with `derivatives` the
    // derivative columns (DerivativeColumns() × m). False when a value is
    // not finite.
    bool Basis(std::span<const double> x, std::vector<double>& phi, std::vector<double>* derivatives) const {
        const std::size_t m = times.size();
        const std::size_t q = Components();
        phi.assign(q * m, 0.0);
        if (derivatives) derivatives->assign(DerivativeColumns() * m, 0.0);
        const double centre = Mu(x);
        const double width = Sigma(x);
        if (!std::isfinite(centre) || !std::isfinite(width) || (irf && !(width > 0))) return false;
        for (std::size_t c = 0; c < q; ++c) {
            const double k = Rate(x, c);
            if (!std::isfinite(k) || k > 1e300) return false;
            double* f = phi.data() + c * m;
            double* dk = derivatives && c < free ? derivatives->data() + c * m : nullptr;
            double* dmu = derivatives && irfFitted ? derivatives->data() + (free + c) * m : nullptr;
            double* dsigma = derivatives && irfFitted ? derivatives->data() + (free + q + c) * m : nullptr;
            for (std::size_t r = 0; r < m; ++r) {
                if (!irf) {
                    const double dt = times[r] - t0;
                    f[r] = std::exp(-k * dt);
                    if (dk) dk[r] = -k * dt * f[r];
                    continue;
                }
                const double u = times[r] - centre;
                const double w = width;
                const IrfParts parts = Irf(u, k, w);
                f[r] = parts.value;
                // d/dk = (kσ² − u)·φ − σ²·g, d/dμ = k·φ − g,
                // d/dσ = k²σ·φ − g·(kσ + u/σ), g the Gaussian's density.
                if (dk) dk[r] = k * ((k * w * w - u) * parts.value - w * w * parts.gauss);
                if (dmu) dmu[r] = muScale * (k * parts.value - parts.gauss);
                if (dsigma) dsigma[r] = w * (k * k * w * parts.value - parts.gauss * (k * w + u / w));
            }
        }
        for (const double v : phi)
            if (!std::isfinite(v)) return false;
        if (derivatives)
            for (const double v : *derivatives)
                if (!std::isfinite(v)) return false;
        return true;
    }

    // Which derivative columns (and of which component) parameter j moves.
    std::vector<std::pair<std::size_t, std::size_t>> Pairs(std::size_t j) const {
        std::vector<std::pair<std::size_t, std::size_t>> pairs;
        const std::size_t q = Components();
        if (j < free) {
            pairs.emplace_back(j, j);
        } else {
            const std::size_t first = j == free ? free : free + q;
            for (std::size_t c = 0; c < q; ++c) pairs.emplace_back(first + c, c);
        }
        return pairs;
    }
};

// One evaluation of the projected problem at x.
struct Evaluation {
    bool ok = false;
    double chi2 = 0;               // ‖(I − P_Φ)D‖², D as scaled
    std::vector<double> gradient;  // Jᵀr, p values
    std::vector<double> jtj;       // JᵀJ, p × p
    std::vector<double> amplitudes;  // q × n
    // The same Gauss–Newton model as p + 1 residuals (see Surrogate).
    std::vector<double> f, jacobian;
};

// Solves R·X = B in place for the upper-triangular q × q R (row-major) and
// B with q rows of n.
void SolveUpper(const std::vector<double>& r, std::size_t q, std::vector<double>& b, std::size_t n) {
    for (std::size_t i = q; i-- > 0;) {
        double* row = b.data() + i * n;
        for (std::size_t j = i + 1; j < q; ++j) {
            const double f = r[i * q + j];
            const double* other = b.data() + j * n;
            for (std::size_t c = 0; c < n; ++c) row[c] -= f * other[c];
        }
        const double d = r[i * q + i];
        for (std::size_t c = 0; c < n; ++c) row[c] /= d;
    }
}

// Solves Rᵀ·X = B in place (Rᵀ lower triangular).
void SolveUpperTransposed(const std::vector<double>& r, std::size_t q, std::vector<double>& b, std::size_t n) {
    for (std::size_t i = 0; i < q; ++i) {
        double* row = b.data() + i * n;
        for (std::size_t j = 0; j < i; ++j) {
            const double f = r[j * q + i];
            const double* other = b.data() + j * n;
            for (std::size_t c = 0; c < n; ++c) row[c] -= f * other[c];
        }
        const double d = r[i * q + i];
        for (std::size_t c = 0; c < n; ++c) row[c] /= d;
    }
}

double Dot(const double* a, const double* b, std::size_t n) {
    double s = 0;
    for (std::size_t i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

// The variable projection for one data block (the range, or its reduced
// form for the start values), its values multiplied by `scale`.
//
// With Φ = Q·R_Φ the amplitudes are A = R_Φ⁻¹·QᵀD and the residual
// R = (I − QQᵀ)D, both for every column at once from one QR of Φ. The
// Jacobian of R is never formed (it would be records·columns × p): only
// JᵀJ and Jᵀr, which the solver needs. J's column j is Kaufman's
// −(I − P)·Φ_j·A plus Golub and Pereyra's −Q·R_Φ⁻ᵀ·Φ_jᵀ·R; the two lie in
// orthogonal subspaces, so JᵀJ is the sum of their Gram matrices, each
// made of q- and s-sized products (Φ_j = dΦ/dx_j, s derivative columns),
// and Jᵀr = −⟨Φ_jᵀR, A⟩, the second term being orthogonal to R.
class Projection {
public:
    Projection(const Model& model, Block data, double scale) : model_(model), data_(data), scale_(scale) {}

    bool Evaluate(std::span<const double> x, bool withJacobian, Evaluation& e) const {
        e = Evaluation();
        const std::size_t m = data_.rows, n = data_.columns, q = model_.Components();
        const std::size_t s = model_.DerivativeColumns(), p = model_.Parameters();
        std::vector<double> phi, derivatives;
        if (!model_.Basis(x, phi, &derivatives)) return false;
        std::vector<double> q_ = phi, r(q * q);
        if (!linalg::ThinQr(m, q, q_.data(), r.data())) return false;
        double largest = 0;
        for (std::size_t i = 0; i < q; ++i) largest = std::max(largest, std::fabs(r[i * q + i]));
        for (std::size_t i = 0; i < q; ++i)
            if (!(std::fabs(r[i * q + i]) > 1e-12 * largest)) return false;

        // T = QᵀD, then the residual in blocks of rows: χ² and Y = EᵀR.
        std::vector<double> t(q * n);
        linalg::Gemm(false, false, q, n, m, scale_, q_.data(), m, data_.data, data_.ld, 0.0, t.data(), n);
        std::vector<double> y(s * n, 0.0), block(std::min(kBlockRows, m) * n);
        double chi2 = 0;
        for (std::size_t r0 = 0; r0 < m; r0 += kBlockRows) {
            const std::size_t b = std::min(kBlockRows, m - r0);
            for (std::size_t i = 0; i < b; ++i) {
                const double* row = data_.Row(r0 + i);
                double* out = block.data() + i * n;
                for (std::size_t c = 0; c < n; ++c) out[c] = scale_ * row[c];
            }
            linalg::Gemm(true, false, b, n, q, -1.0, q_.data() + r0, m, t.data(), n, 1.0, block.data(), n);
            chi2 += Dot(block.data(), block.data(), b * n);
            linalg::Gemm(false, false, s, n, b, 1.0, derivatives.data() + r0, m, block.data(), n, 1.0, y.data(), n);
        }
        std::vector<double>& a = e.amplitudes;
        a = t;
        SolveUpper(r, q, a, n);

        e.chi2 = chi2;
        e.gradient.assign(p, 0.0);
        for (std::size_t j = 0; j < p; ++j)
            for (const auto& [col, comp] : model_.Pairs(j)) e.gradient[j] -= Dot(y.data() + col * n, a.data() + comp * n, n);
        if (!std::isfinite(chi2)) return false;
        for (const double v : e.gradient)
            if (!std::isfinite(v)) return false;
        if (!withJacobian) {
            e.ok = true;
            return true;
        }

        // Kaufman's part: H = (I − QQᵀ)E, K = HHᵀ (s × s), M = AAᵀ (q × q).
        std::vector<double> qe(q * s);
        linalg::Gemm(false, true, q, s, m, 1.0, q_.data(), m, derivatives.data(), m, 0.0, qe.data(), s);
        std::vector<double> h = derivatives;
        linalg::Gemm(true, false, s, m, q, -1.0, qe.data(), s, q_.data(), m, 1.0, h.data(), m);
        std::vector<double> k(s * s), mm(q * q);
        linalg::Gemm(false, true, s, s, m, 1.0, h.data(), m, h.data(), m, 0.0, k.data(), s);
        linalg::Gemm(false, true, q, q, n, 1.0, a.data(), n, a.data(), n, 0.0, mm.data(), q);
        // Golub and Pereyra's part: W_j = R_Φ⁻ᵀ·Φ_jᵀR, Φ_jᵀR's rows out of Y.
        std::vector<std::vector<double>> w(p);
        for (std::size_t j = 0; j < p; ++j) {
            w[j].assign(q * n, 0.0);
            for (const auto& [col, comp] : model_.Pairs(j))
                for (std::size_t c = 0; c < n; ++c) w[j][comp * n + c] += y[col * n + c];
            SolveUpperTransposed(r, q, w[j], n);
        }
        e.jtj.assign(p * p, 0.0);
        for (std::size_t j = 0; j < p; ++j) {
            for (std::size_t l = j; l < p; ++l) {
                double sum = Dot(w[j].data(), w[l].data(), q * n);
                for (const auto& [cj, aj] : model_.Pairs(j))
                    for (const auto& [cl, al] : model_.Pairs(l)) sum += k[cj * s + cl] * mm[aj * q + al];
                e.jtj[j * p + l] = e.jtj[l * p + j] = sum;
            }
        }
        for (const double v : e.jtj)
            if (!std::isfinite(v)) return false;
        if (!Surrogate(e, p)) return false;
        e.ok = true;
        return true;
    }

    std::size_t Points() const { return data_.rows * data_.columns; }

private:
    // The p + 1 residuals f̃ and their (p + 1) × p Jacobian J̃ that GSL's
    // trust region works on: J̃ᵀJ̃ = JᵀJ, J̃ᵀf̃ = Jᵀr and ‖f̃‖² = χ², so every
    // step, ratio and test it makes is the one it would make on the full
    // records·columns residual, without that vector or J in memory. From
    // JᵀJ = VΛVᵀ: J̃'s rows √λ_i·v_iᵀ, f̃_i = v_iᵀJᵀr/√λ_i, and the last
    // residual takes the rest of χ².
    static bool Surrogate(Evaluation& e, std::size_t p) {
        std::vector<double> vectors = e.jtj, values(p);
        if (!linalg::SymmetricEigen(p, vectors.data(), values.data())) return false;
        const double largest = std::max(values[p - 1], 0.0);
        e.f.assign(p + 1, 0.0);
        e.jacobian.assign((p + 1) * p, 0.0);
        double explained = 0;
        for (std::size_t i = 0; i < p; ++i) {
            const double lambda = std::max(values[i], 0.0);
            const double root = std::sqrt(lambda);
            for (std::size_t j = 0; j < p; ++j) e.jacobian[i * p + j] = root * vectors[i * p + j];
            if (lambda > 1e-14 * largest && lambda > 0) {
                e.f[i] = Dot(vectors.data() + i * p, e.gradient.data(), p) / root;
                explained += e.f[i] * e.f[i];
            }
        }
        e.f[p] = std::sqrt(std::max(e.chi2 - explained, 0.0));
        return true;
    }

    const Model& model_;
    Block data_;
    double scale_;
};

// GSL's problem over the surrogate residuals; evaluations are kept for the
// last few x, since GSL asks the residuals and then the Jacobian at one x.
class SurrogateProblem {
public:
    SurrogateProblem(const Projection& projection, std::size_t parameters, double failedChi2)
        : projection_(projection), p_(parameters), failedChi2_(failedChi2) {}

    LeastSquaresProblem Problem() {
        LeastSquaresProblem problem;
        problem.points = p_ + 1;
        problem.parameters = p_;
        problem.residuals = [this](std::span<const double> x, std::span<double> f) {
            const Evaluation& e = At(x);
            std::fill(f.begin(), f.end(), 0.0);
            if (!e.ok) {
                // A step Φ cannot take (rates run together, a value beyond
                // the range of numbers) is rejected as a worse sum.
                f[p_] = std::sqrt(failedChi2_);
                return;
            }
            std::copy(e.f.begin(), e.f.end(), f.begin());
        };
        problem.jacobian = [this](std::span<const double> x, std::span<double> j) {
            const Evaluation& e = At(x);
            std::fill(j.begin(), j.end(), 0.0);
            if (e.ok) std::copy(e.jacobian.begin(), e.jacobian.end(), j.begin());
        };
        return problem;
    }

    const Evaluation& At(std::span<const double> x) {
        for (auto& [key, e] : cache_)
            if (std::equal(key.begin(), key.end(), x.begin(), x.end())) return e;
        if (cache_.size() == 3) cache_.erase(cache_.begin());
        cache_.emplace_back(std::vector<double>(x.begin(), x.end()), Evaluation());
        projection_.Evaluate(x, true, cache_.back().second);
        return cache_.back().second;
    }

private:
    const Projection& projection_;
    std::size_t p_;
    double failedChi2_;
    std::vector<std::pair<std::vector<double>, Evaluation>> cache_;
};

struct Solved {
    LeastSquaresSolution solution;
    Evaluation final;
};

Solved Solve(const Projection& projection, const Model& model, std::vector<double> start, int maxIterations,
             double failedChi2, const std::function<bool(int, double)>& progress) {
    SurrogateProblem surrogate(projection, model.Parameters(), failedChi2);
    LeastSquaresProblem problem = surrogate.Problem();
    problem.progress = progress;
    Solved solved;
    solved.solution = SolveLeastSquares(problem, std::move(start), maxIterations);
    if (solved.solution.x.size() == model.Parameters())
        projection.Evaluate(solved.solution.x, true, solved.final);
    return solved;
}

// ------------------------------------------------------------ start values

// The series reduced to about its first K singular vectors times their
// values (m × K), by a randomised range finder: D·Ω for a Gaussian Ω, its
// orthonormal basis U, and UᵀD's own small decomposition. Two passes over
// the data; the projected χ² of any basis on it follows that on D up to
// what the remaining singular values hold.
std::vector<double> Reduced(const Block& data, double scale, std::size_t k) {
    const std::size_t m = data.rows, n = data.columns;
    std::vector<double> omega(k * n);
    std::mt19937_64 random(20261216);
    std::normal_distribution<double> normal;
    for (double& v : omega) v = normal(random);
    std::vector<double> u(k * m);  // column-major m × k: D·Ω
    linalg::Gemm(false, true, k, m, n, scale, omega.data(), n, data.data, data.ld, 0.0, u.data(), m);
    std::vector<double> r(k * k);
    if (!linalg::ThinQr(m, k, u.data(), r.data())) return {};
    std::vector<double> b(k * n);
    linalg::Gemm(false, false, k, n, m, scale, u.data(), m, data.data, data.ld, 0.0, b.data(), n);
    std::vector<double> g(k * k), values(k);
    linalg::Gemm(false, true, k, k, n, 1.0, b.data(), n, b.data(), n, 0.0, g.data(), k);
    if (!linalg::SymmetricEigen(k, g.data(), values.data())) return {};
    std::vector<double> reduced(m * k, 0.0);
    for (std::size_t i = 0; i < k; ++i) {
        const double root = std::sqrt(std::max(values[i], 0.0));
        for (std::size_t j = 0; j < k; ++j) {
            const double f = root * g[i * k + j];
            const double* uj = u.data() + j * m;
            for (std::size_t row = 0; row < m; ++row) reduced[row * k + i] += f * uj[row];
        }
    }
    return reduced;
}

// Log-spaced rates between about 1/(time span) and 1/(smallest step), and
// the combinations of `free` of them whose basis (with the fixed rates and
// the offset) leaves the least of the reduced data unexplained: the best
// few, as start values of ln k. Each combination costs a q × q Cholesky
// factor of Gram matrices computed once, whatever the series' size.
std::vector<std::vector<double>> GridStarts(const Model& model, const std::vector<double>& reduced, std::size_t k,
                                           std::size_t wanted, double* bestExplained = nullptr) {
    const std::vector<double>& t = model.times;
    const std::size_t m = t.size();
    double step = std::numeric_limits<double>::infinity();
    for (std::size_t r = 1; r < m; ++r) step = std::min(step, t[r] - t[r - 1]);
    const double span = t.back() - t.front();
    const double low = 0.5 / span, high = 1 / step;
    const double decades = std::max(std::log10(high / low), 0.5);
    const std::size_t points =
        std::clamp<std::size_t>(static_cast<std::size_t>(std::ceil(decades * 5)) + 1, model.free + 2, 36);
    std::vector<double> grid(points);
    for (std::size_t i = 0; i < points; ++i)
        grid[i] = low * std::pow(high / low, static_cast<double>(i) / static_cast<double>(points - 1));

    // Columns: the grid's decays, then the fixed rates and the offset, each
    // at the start's μ and σ, scaled to unit norm.
    const std::size_t extra = model.fixedRates.size() + (model.offset ? 1 : 0);
    const std::size_t count = points + extra;
    Model column = model;
    column.free = 0;
    column.irfFitted = false;
    std::vector<double> columns;
    {
        std::vector<double> phi;
        columns.reserve(count * m);
        for (std::size_t i = 0; i < points; ++i) {
            Model one = column;
            one.fixedRates = {grid[i]};
            one.offset = false;
            if (!one.Basis({}, phi, nullptr)) return {};
            columns.insert(columns.end(), phi.begin(), phi.end());
        }
        if (extra > 0) {
            if (!column.Basis({}, phi, nullptr)) return {};
            columns.insert(columns.end(), phi.begin(), phi.end());
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        double* c = columns.data() + i * m;
        const double norm = std::sqrt(Dot(c, c, m));
        if (!(norm > 0)) return {};
        for (std::size_t r = 0; r < m; ++r) c[r] /= norm;
    }
    std::vector<double> gram(count * count), cross(count * k);
    linalg::Gemm(false, true, count, count, m, 1.0, columns.data(), m, columns.data(), m, 0.0, gram.data(), count);
    linalg::Gemm(false, false, count, k, m, 1.0, columns.data(), m, reduced.data(), k, 0.0, cross.data(), k);

    // The explained part tr(C_Sᵀ·G_SS⁻¹·C_S) of a choice S of columns, built
    // row by row: the fixed rates' and the offset's rows first, then one
    // per chosen rate, each adding its Cholesky row of G_SS and its row of
    // L⁻¹C. Combinations in lexicographic order share their leading rows,
    // so a depth-first walk pays for one row per combination.
    const std::size_t q = model.free + extra;
    std::vector<double> lower(q * q, 0.0), projected(q * k, 0.0);
    std::vector<std::size_t> all(q);
    auto addRow = [&](std::size_t row, std::size_t col) {
        all[row] = col;
        double* l = lower.data() + row * q;
        for (std::size_t j = 0; j < row; ++j) {
            double v = gram[col * count + all[j]];
            for (std::size_t i = 0; i < j; ++i) v -= l[i] * lower[j * q + i];
            l[j] = v / lower[j * q + j];
        }
        double d = gram[col * count + col];
        for (std::size_t i = 0; i < row; ++i) d -= l[i] * l[i];
        // Unit columns: a pivot this small is a column the others nearly make.
        if (!(d > 1e-10)) return -1.0;
        l[row] = std::sqrt(d);
        double* w = projected.data() + row * k;
        for (std::size_t j = 0; j < k; ++j) {
            double v = cross[col * k + j];
            for (std::size_t i = 0; i < row; ++i) v -= l[i] * projected[i * k + j];
            w[j] = v / l[row];
        }
        return Dot(w, w, k);
    };
    double base = 0;
    for (std::size_t i = 0; i < extra; ++i) {
        const double e = addRow(i, points + i);
        if (e < 0) return {};
        base += e;
    }
    auto explained = [&](const std::vector<std::size_t>& chosen) {
        double sum = base;
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            const double e = addRow(extra + i, chosen[i]);
            if (e < 0) return -1.0;
            sum += e;
        }
        return sum;
    };

    std::vector<std::pair<double, std::vector<std::size_t>>> best;
    auto consider = [&](double e, const std::vector<std::size_t>& chosen) {
        if (e < 0 || (best.size() == wanted && e <= best.back().first)) return;
        if (best.size() == wanted) best.pop_back();
        best.emplace_back(e, chosen);
        std::sort(best.begin(), best.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    };
    double combinations = 1;
    for (std::size_t i = 0; i < model.free; ++i)
        combinations = combinations * static_cast<double>(points - i) / static_cast<double>(i + 1);
    std::vector<std::size_t> chosen(model.free);
    if (combinations <= 2e5) {
        // Depth-first over the combinations, a prefix the others nearly
        // make cut off with everything below it.
        std::function<void(std::size_t, std::size_t, double)> walk = [&](std::size_t depth, std::size_t from,
                                                                          double sum) {
            if (depth == model.free) {
                consider(sum, chosen);
                return;
            }
            for (std::size_t g = from; g + (model.free - depth) <= points; ++g) {
                const double e = addRow(extra + depth, g);
                if (e < 0) continue;
                chosen[depth] = g;
                walk(depth + 1, g + 1, sum + e);
            }
        };
        walk(0, 0, base);
    } else {
        // Too many to try all: spread over the grid, then each rate moved in
        // turn to its best place while the others stay, until none moves.
        for (std::size_t i = 0; i < model.free; ++i) chosen[i] = (2 * i + 1) * points / (2 * model.free);
        for (int pass = 0; pass < 8; ++pass) {
            bool moved = false;
            for (std::size_t i = 0; i < model.free; ++i) {
                std::size_t place = chosen[i];
                double top = explained(chosen);
                for (std::size_t g = 0; g < points; ++g) {
                    if (std::find(chosen.begin(), chosen.end(), g) != chosen.end()) continue;
                    std::vector<std::size_t> trial = chosen;
                    trial[i] = g;
                    const double e = explained(trial);
                    if (e > top) top = e, place = g;
                }
                moved = moved || place != chosen[i];
                chosen[i] = place;
            }
            if (!moved) break;
        }
        consider(explained(chosen), chosen);
    }
    if (bestExplained && !best.empty()) *bestExplained = best.front().first;
    std::vector<std::vector<double>> starts;
    for (const auto& [e, combination] : best) {
        std::vector<double> x;
        for (const std::size_t i : combination) x.push_back(std::log(grid[i]));
        starts.push_back(std::move(x));
    }
    return starts;
}

// A start refined on the reduced data: its χ² there (infinite when the
// refinement failed) and x.
using RefinedStart = std::pair<double, std::vector<double>>;

// The time at which the reduced data's row norm rises most steeply per
// unit time: where a Gaussian response's step is centred when the rise is
// in the range.
double SteepestRise(const std::vector<double>& times, const std::vector<double>& reduced, std::size_t k) {
    const std::size_t m = times.size();
    double previous = std::sqrt(Dot(reduced.data(), reduced.data(), k));
    double steepest = -std::numeric_limits<double>::infinity(), at = times.front();
    for (std::size_t r = 1; r < m; ++r) {
        const double norm = std::sqrt(Dot(reduced.data() + r * k, reduced.data() + r * k, k));
        const double slope = (norm - previous) / (times[r] - times[r - 1]);
        if (slope > steepest) steepest = slope, at = 0.5 * (times[r] + times[r - 1]);
        previous = norm;
    }
    return at;
}

// Whether the best start refined from the given IRF is one no other IRF
// start needs to challenge: it fits the reduced data to rounding, or its
// centre stayed within two widths of the start and its width within a
// factor 2, with every rate within the range the sampling can show. A
// start far off ends elsewhere: at a rate beyond the sampling traded for
// the response, or at a centre or width it had to travel to.
bool StartHeld(const Model& model, const std::vector<double>& reduced, const std::vector<RefinedStart>& refined) {
    const auto best = std::min_element(refined.begin(), refined.end(),
                                       [](const RefinedStart& a, const RefinedStart& b) { return a.first < b.first; });
    if (best == refined.end() || !std::isfinite(best->first)) return false;
    if (best->first <= 1e-20 * Dot(reduced.data(), reduced.data(), reduced.size())) return true;
    const std::vector<double>& x = best->second;
    const double mu = model.Mu(x), sigma = model.Sigma(x);
    if (!(std::fabs(mu - model.mu) <= 2 * std::max(sigma, model.sigma)) || !(sigma >= 0.5 * model.sigma) ||
        !(sigma <= 2 * model.sigma))
        return false;
    const std::vector<double>& t = model.times;
    double step = std::numeric_limits<double>::infinity();
    for (std::size_t r = 1; r < t.size(); ++r) step = std::min(step, t[r] - t[r - 1]);
    for (std::size_t c = 0; c < model.free; ++c) {
        const double k = model.Rate(x, c);
        if (!(k >= 0.05 / (t.back() - t.front())) || !(k <= 10 / std::max(step, sigma))) return false;
    }
    return true;
}

// The start values, each refined on the reduced data, best first: the
// grid's four best rate combinations at the IRF's start, and with a fitted
// IRF the best combinations at other centres and widths too (the rates'
// starts depend on the IRF's, and a centre or width far off leads to a
// minimum that trades a rate for the response). Those candidates are
// ranked by their grid fit alone and only the best few refined.
std::vector<RefinedStart> RefinedStarts(const Model& model, const std::vector<double>& reduced, std::size_t k,
                                        const Projection& projection, double failedChi2) {
    std::vector<RefinedStart> refined;
    auto refine = [&](const Model& at, std::vector<double> start) {
        if (at.irfFitted) {
            start.push_back(at.mu / at.muScale);
            start.push_back(std::log(at.sigma));
        }
        const Solved solved = Solve(projection, model, start, 100, failedChi2, {});
        const bool usable = solved.final.ok && (solved.solution.outcome == LeastSquaresSolution::Outcome::Converged ||
                                                solved.solution.outcome == LeastSquaresSolution::Outcome::IterationLimit);
        refined.emplace_back(usable ? solved.final.chi2 : std::numeric_limits<double>::infinity(),
                             usable ? solved.solution.x : start);
    };
    const std::vector<std::vector<double>> starts = GridStarts(model, reduced, k, 4);
    if (starts.empty()) return {};
    for (const std::vector<double>& start : starts) refine(model, start);

    if (model.irfFitted && !StartHeld(model, reduced, refined)) {
        struct Candidate {
            double explained = -1;
            Model at;
            std::vector<double> start;
        };
        auto candidate = [&](double centre, double width) {
            Candidate c;
            c.at = model;
            c.at.mu = centre;
            c.at.sigma = width;
            std::vector<std::vector<double>> best = GridStarts(c.at, reduced, k, 1, &c.explained);
            if (!best.empty()) c.start = std::move(best.front());
            return c;
        };
        auto byExplained = [](const Candidate& a, const Candidate& b) { return a.explained > b.explained; };
        // Centres: the steepest rise and records spread over the range, at
        // the given width; the best of them and the given centre then with
        // widths ¼ ... 4 times the given one.
        const std::size_t m = model.times.size();
        std::vector<Candidate> centres = {candidate(SteepestRise(model.times, reduced, k), model.sigma)};
        constexpr std::size_t kCentres = 8;
        for (std::size_t i = 0; i < kCentres; ++i)
            centres.push_back(candidate(model.times[i * (m - 1) / (kCentres - 1)], model.sigma));
        std::stable_sort(centres.begin(), centres.end(), byExplained);
        std::vector<Candidate> candidates;
        std::vector<double> chosen = {model.mu};
        for (const Candidate& c : centres) {
            if (chosen.size() == 2) break;
            if (c.start.empty() ||
                std::any_of(chosen.begin(), chosen.end(), [&](double mu) { return std::fabs(mu - c.at.mu) < 0.5 * model.sigma; }))
                continue;
            chosen.push_back(c.at.mu);
            candidates.push_back(c);
        }
        for (const double centre : chosen)
            for (const double factor : {0.25, 0.5, 2.0, 4.0}) candidates.push_back(candidate(centre, factor * model.sigma));
        std::stable_sort(candidates.begin(), candidates.end(), byExplained);
        constexpr std::size_t kRefinedIrfStarts = 3;
        std::size_t tried = 0;
        for (std::size_t i = 0; i < candidates.size() && tried < kRefinedIrfStarts; ++i) {
            if (candidates[i].start.empty()) continue;
            refine(candidates[i].at, candidates[i].start);
            ++tried;
        }
    }
    std::stable_sort(refined.begin(), refined.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return refined;
}

// ----------------------------------------------------------------- results

std::vector<double> SequentialMatrixOf(std::span<const double> rates) {
    const std::size_t n = rates.size();
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(rates[i]) || rates[i] < 0) return {};
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            if (rates[i] == rates[j]) return {};
    std::vector<double> m(n * n, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        double numerator = 1;
        for (std::size_t l = 0; l < j; ++l) numerator *= rates[l];
        for (std::size_t i = 0; i <= j; ++i) {
            double denominator = 1;
            for (std::size_t l = 0; l <= j; ++l)
                if (l != i) denominator *= rates[l] - rates[i];
            m[i * n + j] = numerator / denominator;
        }
    }
    for (const double v : m)
        if (!std::isfinite(v)) return {};
    return m;
}

GlobalFitResult Fail(GlobalFitResult result, std::string status) {
    GlobalFitResult failed;
    failed.model = result.model;
    failed.status = std::move(status);
    return failed;
}

// Two parameters whose estimates are correlated beyond ±0.99.
bool IllConditioned(const std::vector<double>& covariance, std::size_t p) {
    for (std::size_t i = 0; i < p; ++i)
        for (std::size_t j = i + 1; j < p; ++j) {
            const double d = covariance[i * p + i] * covariance[j * p + j];
            if (d > 0 && std::fabs(covariance[i * p + j]) > 0.99 * std::sqrt(d)) return true;
        }
    return false;
}

bool AllFinite(const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

const char* GlobalModelName(GlobalModel model) { return model == GlobalModel::Parallel ? "parallel" : "sequential"; }

SvdResult SeriesSvd(const SeriesMatrix& matrix, std::size_t vectors, const MatrixRange& range) {
    SvdResult result;
    if (!linalg::Available()) {
        result.status = linalg::LoadError();
        return result;
    }
    const ResolvedRange resolved = Resolve(matrix, range);
    if (!resolved.status.empty()) {
        result.status = resolved.status;
        return result;
    }
    const Block block = RangeBlock(matrix, resolved);
    if (std::string bad = CheckFinite(block, resolved); !bad.empty()) {
        result.status = std::move(bad);
        return result;
    }
    const std::size_t m = block.rows, n = block.columns, small = std::min(m, n);
    const std::size_t k = std::min(vectors, small);
    // The range row by row is the column-major n × m matrix Dᵀ = V·S·Uᵀ:
    // its left vectors are our right ones and the other way round.
    std::vector<double> copy(m * n);
    for (std::size_t r = 0; r < m; ++r) std::memcpy(copy.data() + r * n, block.Row(r), n * sizeof(double));
    std::vector<double> s(small);
    result.left.resize(k * m);
    result.right.resize(k * n);
    if (!linalg::LeadingSvd(n, m, copy.data(), n, k, s.data(), result.right.data(), result.left.data()) ||
        !AllFinite(s) || !AllFinite(result.left) || !AllFinite(result.right)) {
        SvdResult failed;
        failed.status = GlobalSvdFailedMessage();
        return failed;
    }
    for (std::size_t i = 0; i < k; ++i) {
        double* left = result.left.data() + i * m;
        std::size_t largest = 0;
        for (std::size_t r = 1; r < m; ++r)
            if (std::fabs(left[r]) > std::fabs(left[largest])) largest = r;
        if (left[largest] < 0) {
            for (std::size_t r = 0; r < m; ++r) left[r] = -left[r];
            for (std::size_t c = 0; c < n; ++c) result.right[i * n + c] = -result.right[i * n + c];
        }
    }
    result.ok = true;
    result.status = "ok";
    result.firstRecord = resolved.firstRecord;
    result.records = m;
    result.firstColumn = resolved.firstColumn;
    result.columns = n;
    result.singularValues = std::move(s);
    result.vectors = k;
    return result;
}

GlobalFitResult detail::FitGlobalPlain(const SeriesMatrix& matrix, const GlobalFitOptions& options,
                                       std::span<const std::size_t> columnNumbers) {
    GlobalFitResult result;
    result.model = options.model;
    if (options.components < 1 || options.components > 6)
        return Fail(result, GlobalComponentsOutOfRangeMessage(options.components));
    const std::size_t free = static_cast<std::size_t>(options.components);
    const std::size_t q = free + options.fixedRates.size() + (options.offset ? 1 : 0);
    if (q > kMaxComponents) return Fail(result, GlobalTooManyComponentsMessage(q));
    for (std::size_t i = 0; i < options.fixedRates.size(); ++i)
        if (!std::isfinite(options.fixedRates[i]) || !(options.fixedRates[i] > 0))
            return Fail(result, GlobalBadFixedRateMessage(i + 1));
    if (options.irf && (!std::isfinite(options.irf->mu) || !std::isfinite(options.irf->sigma) ||
                        !(options.irf->sigma > 0)))
        return Fail(result, GlobalBadIrfMessage());
    if (options.maxIterations < 1) return Fail(result, GlobalBadIterationsMessage());

    ResolvedRange range = Resolve(matrix, options.range);
    if (!range.status.empty()) return Fail(result, range.status);
    if (columnNumbers.size() == matrix.columns) range.numbers = columnNumbers;
    const Block data = RangeBlock(matrix, range);
    if (std::string bad = CheckFinite(data, range); !bad.empty()) return Fail(result, std::move(bad));
    const std::size_t m = data.rows, n = data.columns;

    Model model;
    model.times.assign(matrix.times.begin() + static_cast<std::ptrdiff_t>(range.firstRecord),
                       matrix.times.begin() + static_cast<std::ptrdiff_t>(range.firstRecord + m));
    model.t0 = model.times.front();
    model.free = free;
    model.fixedRates = options.fixedRates;
    model.offset = options.offset;
    if (options.irf) {
        model.irf = true;
        model.irfFitted = !options.fixIrf;
        model.mu = options.irf->mu;
        model.sigma = options.irf->sigma;
        model.muScale = options.irf->sigma;
    }
    const std::size_t p = model.Parameters();
    // Each column needs q records for its amplitudes; two more so that the
    // shared rates are seen in the curves' shape and χ² keeps a degree of
    // freedom, and two more for a fitted IRF's μ and σ.
    const std::size_t needed = q + 2 + (model.irfFitted ? 2 : 0);
    if (m < needed) return Fail(result, GlobalTooFewRecordsMessage(q, needed));
    if (detail::SigmaDegreesOfFreedom(m, n, q, model.Parameters()) < 1) {
        // Few columns: the spectra and rates together take every point.
        return Fail(result, GlobalTooFewRecordsMessage(q, q + (model.Parameters() + n) / n));
    }

    double largest = 0;
    for (std::size_t r = 0; r < m; ++r)
        for (std::size_t c = 0; c < n; ++c) largest = std::max(largest, std::fabs(data.Row(r)[c]));
    if (!(largest > 0)) return Fail(result, GlobalNoSignalMessage());
    // The solver's tolerances are set for data of about 1.
    const double scale = 1 / largest;
    const double failedChi2 = 1e6 * (static_cast<double>(m * n) + 1);

    // Start values: the grid's best combinations, each refined on the
    // reduced data (cheap: K columns), then the full fit from the best of
    // those, and from the next ones when it fails.
    const std::size_t k = std::min({n, m, std::max<std::size_t>(q + 8, 12)});
    std::vector<double> reducedOwn;
    Block reduced;
    if (n <= 2 * k) {
        reduced = data;
    } else {
        reducedOwn = Reduced(data, scale, k);
        if (reducedOwn.empty()) return Fail(result, GlobalFailedMessage());
        reduced = {reducedOwn.data(), k, m, k};
    }
    const double reducedScale = reducedOwn.empty() ? scale : 1.0;
    std::vector<double> reducedForGrid = reducedOwn;
    if (reducedOwn.empty()) {
        reducedForGrid.resize(m * n);
        for (std::size_t r = 0; r < m; ++r)
            for (std::size_t c = 0; c < n; ++c) reducedForGrid[r * n + c] = scale * data.Row(r)[c];
    }
    const Projection reducedProjection(model, reduced, reducedScale);
    const std::vector<RefinedStart> refined =
        RefinedStarts(model, reducedForGrid, reducedOwn.empty() ? n : k, reducedProjection, failedChi2);
    reducedForGrid = {};
    if (refined.empty()) return Fail(result, GlobalFailedMessage());

    const Projection projection(model, data, scale);
    std::string status;
    Solved best;
    bool found = false;
    int iterations = 0;
    for (std::size_t attempt = 0; attempt < refined.size() && attempt < 3; ++attempt) {
        Solved solved = Solve(projection, model, refined[attempt].second, options.maxIterations, failedChi2,
                              options.progress ? std::function<bool(int, double)>([&](int i, double chi2) {
                                  return options.progress(iterations + i, chi2 / (scale * scale));
                              })
                                               : std::function<bool(int, double)>());
        iterations += solved.solution.iterations;
        using Outcome = LeastSquaresSolution::Outcome;
        if (solved.solution.outcome == Outcome::Cancelled) return Fail(result, GlobalCancelledMessage());
        std::string why;
        if (solved.solution.outcome == Outcome::IterationLimit) {
            why = GlobalNotConvergedMessage(options.maxIterations);
        } else if (solved.solution.outcome != Outcome::Converged || !solved.final.ok) {
            why = GlobalFailedMessage();
        } else {
            // Rates that ran together, or a parameter J does not determine.
            const std::vector<double>& x = solved.solution.x;
            std::vector<std::pair<double, std::size_t>> order;  // (k, parameter or fixed), fast first
            for (std::size_t c = 0; c < free + model.fixedRates.size(); ++c) order.emplace_back(model.Rate(x, c), c);
            std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            auto number = [&](std::size_t c) {
                for (std::size_t i = 0; i < order.size(); ++i)
                    if (order[i].second == c) return i + 1;
                return std::size_t{0};
            };
            for (std::size_t i = 0; i + 1 < order.size() && why.empty(); ++i)
                if (std::fabs(std::log(order[i].first / order[i + 1].first)) < 1e-3)
                    why = GlobalRatesTogetherMessage(i + 1, i + 2);
            for (std::size_t j = 0; j < p && why.empty(); ++j) {
                if (solved.solution.determined[j]) continue;
                if (j >= free) {
                    why = GlobalIrfUndeterminedMessage(j == free + 1);
                    break;
                }
                // The rate nearest in ln k is the one it cannot be told from.
                const std::size_t at = number(j);
                std::size_t other = 0;
                double gap = std::numeric_limits<double>::infinity();
                for (std::size_t i = 0; i < order.size(); ++i) {
                    if (i + 1 == at) continue;
                    const double d = std::fabs(std::log(order[i].first) - x[j]);
                    if (d < gap) gap = d, other = i + 1;
                }
                why = other == 0 ? GlobalRateUndeterminedMessage(at)
                                 : GlobalRatesTogetherMessage(std::min(at, other), std::max(at, other));
            }
        }
        if (why.empty()) {
            const bool first = !found;
            if (first || solved.final.chi2 < best.final.chi2) best = std::move(solved);
            found = true;
            // A well-conditioned minimum is the one: the other starts led
            // to it on the reduced series already. Where two parameters are
            // nearly interchangeable the next start is fitted too, and the
            // lowest χ² kept.
            if (!first || !IllConditioned(best.solution.covariance, p)) break;
            continue;
        }
        if (status.empty()) status = why;
    }
    if (!found) {
        // A spike large enough to pull the fit apart is said as one.
        if (const std::optional<detail::Spike> spike = detail::ScreenForSpike(data.data, data.ld, m, n, scale))
            return Fail(result, GlobalSpikeUnfittedMessage(range.firstRecord + spike->row + 1, range.Number(spike->column),
                                                           spike->timesNoise));
        return Fail(result, status);
    }

    // The results, in the scale of the data.
    const std::vector<double>& x = best.solution.x;
    const double points = static_cast<double>(m * n);
    const double unscale = 1 / scale;
    std::vector<double> phi;
    if (!model.Basis(x, phi, nullptr)) return Fail(result, GlobalOutOfRangeMessage());
    std::vector<double> amplitudes = best.final.amplitudes;
    for (double& a : amplitudes) a *= unscale;
    // χ², the noise per column and the spike test on the residuals in the
    // fit's scale (values of about 1), where neither their squares nor the
    // levels under- or overflow whatever the data's unit; one way whether
    // or not the matrices are kept, so that the batch command (which keeps
    // none) and the window give the same digits.
    const detail::ResidualReview review =
        detail::ReviewResiduals(data.data, data.ld, m, n, scale, phi, q, best.final.amplitudes);
    const double scaledChi2 = review.chi2;
    if (review.spike)
        return Fail(result, GlobalOutlierMessage(range.firstRecord + review.spike->row + 1,
                                                 range.Number(review.spike->column),
                                                 review.spike->timesNoise));
    if (std::optional<GlobalNote> note = detail::NoiseNote(review.levels)) result.notes.push_back(std::move(*note));
    const double chi2 = scaledChi2 * unscale * unscale;
    if (options.keepMatrices) {
        // Two matrices the size of the range, filled once: in huge pages,
        // as the series' own values (4 KB page faults took longer than
        // filling them).
        for (std::vector<double>* out : {&result.fitted, &result.residuals}) {
            out->reserve(m * n);
            PrepareBigBuffer(out->data(), m * n * sizeof(double));
        }
        result.fitted.resize(m * n);
        linalg::Gemm(true, false, m, n, q, 1.0, phi.data(), m, amplitudes.data(), n, 0.0, result.fitted.data(), n);
        result.residuals.resize(m * n);
        for (std::size_t r = 0; r < m; ++r)
            for (std::size_t c = 0; c < n; ++c)
                result.residuals[r * n + c] = data.Row(r)[c] - result.fitted[r * n + c];
    }
    // σ² of x_j: (JᵀJ)⁻¹_jj · χ²/(N − p − q·n), in the scaled units J was
    // made in: the q·n spectrum values are fitted parameters too.
    const double variance = scaledChi2 / detail::SigmaDegreesOfFreedom(m, n, q, p);
    auto sigmaOf = [&](std::size_t j) { return std::sqrt(best.solution.covariance[j * p + j] * variance); };

    // Components fast first (fixed ones among them), the offset last.
    std::vector<std::size_t> order;
    for (std::size_t c = 0; c < free + model.fixedRates.size(); ++c) order.push_back(c);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return model.Rate(x, a) > model.Rate(x, b); });
    if (model.offset) order.push_back(q - 1);
    std::vector<double> rates;
    for (const std::size_t c : order) {
        GlobalComponent component;
        if (c == q - 1 && model.offset) {
            component.isOffset = true;
        } else {
            const double rate = model.Rate(x, c);
            component.fixed = c >= free;
            const double sigmaK = component.fixed ? 0.0 : rate * sigmaOf(c);
            component.k = {rate, sigmaK};
            component.tau = {1 / rate, sigmaK / (rate * rate)};
        }
        rates.push_back(model.Rate(x, c));
        result.components.push_back(component);
    }
    result.spectra.resize(q * n);
    for (std::size_t i = 0; i < q; ++i)
        std::copy_n(amplitudes.begin() + static_cast<std::ptrdiff_t>(order[i] * n), n,
                    result.spectra.begin() + static_cast<std::ptrdiff_t>(i * n));
    if (options.model == GlobalModel::Sequential) {
        // EAS = M⁻¹·DAS: M is upper triangular, so back substitution.
        const std::vector<double> mm = SequentialMatrixOf(rates);
        if (mm.empty()) return Fail(result, GlobalRatesTogetherMessage(1, 2));
        SolveUpper(mm, q, result.spectra, n);
    }
    if (model.irf) {
        const double mu = model.Mu(x), sigma = model.Sigma(x);
        result.irfMu = Estimate{mu, model.irfFitted ? model.muScale * sigmaOf(free) : 0.0};
        result.irfSigma = Estimate{sigma, model.irfFitted ? sigma * sigmaOf(free + 1) : 0.0};
    }
    result.firstRecord = range.firstRecord;
    result.records = m;
    result.firstColumn = range.firstColumn;
    result.columns = n;
    result.t0 = model.t0;
    result.times = model.times;
    result.chi2 = chi2;
    result.rmse = std::sqrt(scaledChi2 / points) * unscale;
    result.points = static_cast<long long>(m * n);
    result.iterations = iterations;

    bool finite = !std::isnan(result.chi2) && std::isfinite(result.rmse) && AllFinite(result.spectra) &&
                  AllFinite(result.fitted) && AllFinite(result.residuals);
    for (const GlobalComponent& c : result.components)
        finite = finite && std::isfinite(c.k.value) && std::isfinite(c.k.sigma) && std::isfinite(c.tau.value) &&
                 std::isfinite(c.tau.sigma);
    for (const auto& e : {result.irfMu, result.irfSigma})
        if (e) finite = finite && std::isfinite(e->value) && std::isfinite(e->sigma);
    if (!finite) return Fail(result, GlobalOutOfRangeMessage());
    GlobalCheckOutcome checked =
        CheckGlobalFit({model.times, data.data, data.ld, m, n, phi, amplitudes, order, largest}, result);
    if (!checked.status.empty()) return Fail(result, std::move(checked.status));
    // Residuals that hold structure differ between columns by the misfit,
    // not by the noise: the noise note would send the user to weights
    // where a component is missing.
    const auto structure = [](const GlobalNote& note) { return note.kind == GlobalNoteKind::ResidualStructure; };
    if (std::any_of(checked.notes.begin(), checked.notes.end(), structure))
        std::erase_if(result.notes,
                      [](const GlobalNote& note) { return note.kind == GlobalNoteKind::NoiseDiffersBetweenColumns; });
    result.notes.insert(result.notes.end(), std::make_move_iterator(checked.notes.begin()),
                        std::make_move_iterator(checked.notes.end()));
    result.ok = true;
    result.status = "ok";
    return result;
}

std::vector<double> SequentialMatrix(std::span<const double> rates) { return SequentialMatrixOf(rates); }

double IrfExponential(double t, double k, double mu, double sigma) {
    if (std::isnan(t) || std::isnan(k) || std::isnan(mu) || std::isnan(sigma)) return std::numeric_limits<double>::quiet_NaN();
    if (sigma <= 0) return t >= mu ? std::exp(-k * (t - mu)) : 0.0;
    return Irf(t - mu, k, sigma).value;
}

}  // namespace quorvel
