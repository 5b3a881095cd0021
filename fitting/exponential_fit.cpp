#include "fitting/exponential_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "fitting/fit_messages.h"
#include "fitting/least_squares.h"

namespace quorvel {
namespace {

constexpr int kMaxIterations = 200;

std::size_t ParameterCount(FitModel model) { return model == FitModel::Exp1 ? 3 : 5; }

// The window's points in a form the solver handles well whatever the units:
// s = (t − t0) / T in [0, 1] with T the window's span, u = (y − mid) / half
// in [−1, 1]. Fitted there as u = a·exp(−κ·s) + γ (+ a2·exp(−κ2·s)), with
// κ = k·T kept as ln κ.
struct ScaledWindow {
    std::vector<double> s, u, t, y;
    double t0 = 0, span = 1, mid = 0, half = 1;
};

// Parameters in the solver's order: exp1 [a, ln κ, γ]; exp2
// [a, ln κ, a2, ln κ2, γ].
void ModelResiduals(const ScaledWindow& w, bool two, std::span<const double> x, std::span<double> f) {
    const double k1 = std::exp(x[1]);
    const double k2 = two ? std::exp(x[3]) : 0;
    const double a2 = two ? x[2] : 0;
    const double c = two ? x[4] : x[2];
    for (std::size_t i = 0; i < w.s.size(); ++i) {
        double m = x[0] * std::exp(-k1 * w.s[i]) + c;
        if (two) m += a2 * std::exp(-k2 * w.s[i]);
        f[i] = m - w.u[i];
    }
}

void ModelJacobian(const ScaledWindow& w, bool two, std::span<const double> x, std::span<double> jac) {
    const std::size_t p = two ? 5 : 3;
    const double k1 = std::exp(x[1]);
    const double k2 = two ? std::exp(x[3]) : 0;
    for (std::size_t i = 0; i < w.s.size(); ++i) {
        double* row = jac.data() + i * p;
        const double e1 = std::exp(-k1 * w.s[i]);
        row[0] = e1;
        row[1] = -x[0] * k1 * w.s[i] * e1;  // d/d ln κ = κ·d/dκ
        if (two) {
            const double e2 = std::exp(-k2 * w.s[i]);
            row[2] = e2;
            row[3] = -x[2] * k2 * w.s[i] * e2;
            row[4] = 1;
        } else {
            row[2] = 1;
        }
    }
}

// Each term a·exp(−e^L·s) contributes 2·va·vL·(−κ s e) + vL²·a·e·(κ²s² − κ s).
void ModelSecondDirectional(const ScaledWindow& w, bool two, std::span<const double> x, std::span<const double> v,
                            std::span<double> fvv) {
    const double k1 = std::exp(x[1]);
    const double k2 = two ? std::exp(x[3]) : 0;
    for (std::size_t i = 0; i < w.s.size(); ++i) {
        const double s = w.s[i];
        const double ks1 = k1 * s;
        const double e1 = std::exp(-ks1);
        double value = 2 * v[0] * v[1] * (-ks1 * e1) + v[1] * v[1] * x[0] * e1 * (ks1 * ks1 - ks1);
        if (two) {
            const double ks2 = k2 * s;
            const double e2 = std::exp(-ks2);
            value += 2 * v[2] * v[3] * (-ks2 * e2) + v[3] * v[3] * x[2] * e2 * (ks2 * ks2 - ks2);
        }
        fvv[i] = value;
    }
}

// Least squares for the amplitudes and the offset with the rates held:
// u ≈ Σ a_j·basis_j + γ over the points, by the normal equations (at most
// 3 × 3, partial pivoting). Returns the sum of squares, or infinity when the
// basis is degenerate.
template <std::size_t Terms>
double LinearAmplitudes(std::span<const double> u, const std::array<const double*, Terms>& basis,
                        std::array<double, Terms + 1>& out) {
    constexpr std::size_t m = Terms + 1;
    std::array<std::array<double, m + 1>, m> a{};
    for (std::size_t i = 0; i < u.size(); ++i) {
        std::array<double, m> row{};
        for (std::size_t j = 0; j < Terms; ++j) row[j] = basis[j][i];
        row[Terms] = 1;
        for (std::size_t r = 0; r < m; ++r) {
            for (std::size_t c = 0; c < m; ++c) a[r][c] += row[r] * row[c];
            a[r][m] += row[r] * u[i];
        }
    }
    const double scale = a[m - 1][m - 1];
    for (std::size_t col = 0; col < m; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < m; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        if (!(std::fabs(a[pivot][col]) > 1e-12 * scale)) return std::numeric_limits<double>::infinity();
        std::swap(a[pivot], a[col]);
        for (std::size_t r = col + 1; r < m; ++r) {
            const double factor = a[r][col] / a[col][col];
            for (std::size_t c = col; c <= m; ++c) a[r][c] -= factor * a[col][c];
        }
    }
    for (std::size_t r = m; r-- > 0;) {
        double value = a[r][m];
        for (std::size_t c = r + 1; c < m; ++c) value -= a[r][c] * out[c];
        out[r] = value / a[r][r];
    }
    double sum = 0;
    for (std::size_t i = 0; i < u.size(); ++i) {
        double model = out[Terms];
        for (std::size_t j = 0; j < Terms; ++j) model += out[j] * basis[j][i];
        sum += (model - u[i]) * (model - u[i]);
    }
    return std::isfinite(sum) ? sum : std::numeric_limits<double>::infinity();
}

// The rates the start scan tries, in window units κ = k·T: from a decay of
// 5 % over the window (0.05) to one over a few spacings of its points, in
// steps of 1.6.
std::vector<double> RateGrid(std::size_t points) {
    std::vector<double> grid;
    const double top = std::max(20.0, 3.0 * static_cast<double>(points));
    for (double k = 0.05; k <= top; k *= 1.6) grid.push_back(k);
    return grid;
}

// Up to 400 points spread evenly by index: the start scan on a 10 000-point
// window then costs a few thousand exponentials per rate instead of 10 000.
struct Sample {
    std::vector<double> s, u;
};
Sample Subsample(const ScaledWindow& w) {
    constexpr std::size_t kMost = 400;
    Sample sample;
    const std::size_t n = w.s.size();
    const std::size_t count = std::min(n, kMost);
    for (std::size_t j = 0; j < count; ++j) {
        const std::size_t i = count == 1 ? 0 : j * (n - 1) / (count - 1);
        sample.s.push_back(w.s[i]);
        sample.u.push_back(w.u[i]);
    }
    return sample;
}

// The rate of a log-linear fit of |u − tail| over s, where tail is the mean
// of the window's last tenth: the points that stand clear of the tail (above
// a tenth of the largest distance) before the first that does not.
double LogLinearRate(const Sample& sample) {
    const std::size_t n = sample.u.size();
    const std::size_t tailCount = std::max<std::size_t>(1, n / 10);
    double tail = 0;
    for (std::size_t i = n - tailCount; i < n; ++i) tail += sample.u[i];
    tail /= static_cast<double>(tailCount);
    double largest = 0;
    for (const double v : sample.u) largest = std::max(largest, std::fabs(v - tail));
    double sx = 0, sy = 0, sxx = 0, sxy = 0, count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = std::fabs(sample.u[i] - tail);
        if (!(d > 0.1 * largest)) break;
        const double ly = std::log(d);
        sx += sample.s[i];
        sy += ly;
        sxx += sample.s[i] * sample.s[i];
        sxy += sample.s[i] * ly;
        ++count;
    }
    const double denominator = count * sxx - sx * sx;
    if (count < 2 || !(denominator > 0)) return 0;
    const double rate = -(count * sxy - sx * sy) / denominator;
    return std::isfinite(rate) && rate > 0 ? rate : 0;
}

std::vector<double> Exponentials(std::span<const double> s, double rate) {
    std::vector<double> e(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) e[i] = std::exp(-rate * s[i]);
    return e;
}

// exp1's start: of the grid's rates and the log-linear one, the one whose
// best amplitude and offset leave the least sum of squares.
std::vector<double> Exp1Start(const Sample& sample, const std::vector<double>& grid) {
    std::vector<double> rates = grid;
    if (const double r = LogLinearRate(sample); r > 0) rates.push_back(r);
    double best = std::numeric_limits<double>::infinity();
    std::vector<double> start{sample.u.front() - sample.u.back(), std::log(1.0), sample.u.back()};
    for (const double rate : rates) {
        const std::vector<double> e = Exponentials(sample.s, rate);
        std::array<double, 2> ac{};
        const double sum = LinearAmplitudes<1>(sample.u, {e.data()}, ac);
        if (sum < best) {
            best = sum;
            start = {ac[0], std::log(rate), ac[1]};
        }
    }
    return start;
}

// exp2's start: pairs of rates from the exp1 fit's rate split by factors
// 1.5 ... 100 and from the grid (each pair and the exp1 rate with each grid
// rate), the pair leaving the least sum with its best amplitudes and offset.
std::vector<double> Exp2Start(const Sample& sample, const std::vector<double>& grid, double exp1Rate) {
    std::vector<std::vector<double>> table;
    std::vector<double> rates = grid;
    if (std::isfinite(exp1Rate) && exp1Rate > 0) {
        for (const double r : {1.5, 2.0, 3.0, 5.0, 10.0, 30.0, 100.0}) {
            rates.push_back(exp1Rate * r);
            rates.push_back(exp1Rate / r);
        }
        rates.push_back(exp1Rate);
    }
    for (const double rate : rates) table.push_back(Exponentials(sample.s, rate));
    double best = std::numeric_limits<double>::infinity();
    std::vector<double> start;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        for (std::size_t j = 0; j < rates.size(); ++j) {
            if (!(rates[i] > rates[j] * 1.2)) continue;
            std::array<double, 3> amplitudes{};
            const double sum = LinearAmplitudes<2>(sample.u, {table[i].data(), table[j].data()}, amplitudes);
            if (sum < best) {
                best = sum;
                start = {amplitudes[0], std::log(rates[i]), amplitudes[1], std::log(rates[j]), amplitudes[2]};
            }
        }
    }
    return start;
}

FitResult Failed(FitResult result, std::string reason) {
    result.ok = false;
    result.status = std::move(reason);
    result.a = result.k = result.c = result.tau = result.tHalf = {};
    result.a2.reset();
    result.k2.reset();
    result.r2 = result.reducedChi2 = 0;
    result.times.clear();
    result.residuals.clear();
    return result;
}

bool Finite(const Estimate& e) { return std::isfinite(e.value) && std::isfinite(e.sigma); }

}  // namespace

double FitResult::Evaluate(double t) const {
    const double s = t - t0;
    double value = a.value * std::exp(-k.value * s) + c.value;
    if (a2 && k2) value += a2->value * std::exp(-k2->value * s);
    return value;
}

std::pair<double, double> DefaultFitWindow(std::span<const double> times, std::span<const double> values) {
    const std::size_t n = std::min(times.size(), values.size());
    if (n == 0) return {0, 0};
    const double last = values[n - 1];
    std::size_t farthest = 0;
    double distance = -1;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = std::fabs(values[i] - last);
        if (d > distance) {
            distance = d;
            farthest = i;
        }
    }
    return {times[farthest], times[n - 1]};
}

FitResult FitExponential(std::span<const double> times, std::span<const double> values, FitModel model,
                         std::optional<double> from, std::optional<double> to) {
    FitResult result;
    result.model = model;
    const std::size_t total = std::min(times.size(), values.size());
    const auto defaults = DefaultFitWindow(times.first(total), values.first(total));
    result.from = from.value_or(defaults.first);
    result.to = to.value_or(defaults.second);
    if (!std::isfinite(result.from) || !std::isfinite(result.to)) {
        result.from = result.to = 0;
        return Failed(result, FitWindowNotANumberMessage());
    }
    if (result.from > result.to) return Failed(result, FitWindowReversedMessage());

    ScaledWindow w;
    for (std::size_t i = 0; i < total; ++i) {
        if (times[i] >= result.from && times[i] <= result.to) {
            w.t.push_back(times[i]);
            w.y.push_back(values[i]);
        }
    }
    const std::size_t n = w.t.size();
    const std::size_t p = ParameterCount(model);
    result.n = static_cast<long long>(n);
    if (n < p + 2) return Failed(result, FitTooFewPointsMessage(n, model, p + 2));
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(w.t[i]) || !std::isfinite(w.y[i])) return Failed(result, FitNotANumberMessage());
    }

    const auto [tMin, tMax] = std::minmax_element(w.t.begin(), w.t.end());
    const auto [yMin, yMax] = std::minmax_element(w.y.begin(), w.y.end());
    result.t0 = *tMin;
    if (!(*yMax > *yMin)) return Failed(result, FitConstantTraceMessage());
    w.t0 = *tMin;
    w.span = *tMax - *tMin;
    w.mid = *yMin / 2 + *yMax / 2;
    w.half = *yMax / 2 - *yMin / 2;
    if (!(w.span > 0) || !std::isfinite(w.span) || !(w.half > 0) || !std::isfinite(w.half))
        return Failed(result, FitUndeterminedMessage("k"));
    w.s.resize(n);
    w.u.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        w.s[i] = (w.t[i] - w.t0) / w.span;
        w.u[i] = (w.y[i] - w.mid) / w.half;
    }

    const Sample sample = Subsample(w);
    const std::vector<double> grid = RateGrid(n);
    LeastSquaresProblem one{n, 3,
                            [&w](auto x, auto f) { ModelResiduals(w, false, x, f); },
                            [&w](auto x, auto j) { ModelJacobian(w, false, x, j); },
                            [&w](auto x, auto v, auto fvv) { ModelSecondDirectional(w, false, x, v, fvv); }};
    LeastSquaresSolution solution = SolveLeastSquares(one, Exp1Start(sample, grid), kMaxIterations);
    if (model == FitModel::Exp2) {
        const double exp1Rate = solution.x.size() == 3 ? std::exp(solution.x[1]) : 0;
        LeastSquaresProblem two{n, 5,
                                [&w](auto x, auto f) { ModelResiduals(w, true, x, f); },
                                [&w](auto x, auto j) { ModelJacobian(w, true, x, j); },
                                [&w](auto x, auto v, auto fvv) { ModelSecondDirectional(w, true, x, v, fvv); }};
        std::vector<double> start = Exp2Start(sample, grid, exp1Rate);
        if (start.empty()) return Failed(result, FitUndeterminedMessage("k2"));
        solution = SolveLeastSquares(two, std::move(start), kMaxIterations);
    }
    result.iterations = solution.iterations;
    if (solution.outcome == LeastSquaresSolution::Outcome::IterationLimit)
        return Failed(result, FitNotConvergedMessage(kMaxIterations));
    if (solution.outcome != LeastSquaresSolution::Outcome::Converged)
        return Failed(result, FitFailedMessage());

    // The fast term first: exp2's two terms trade places when the solver
    // ends with them the other way round.
    std::vector<double>& x = solution.x;
    std::vector<double>& cov = solution.covariance;
    std::vector<bool>& determined = solution.determined;
    if (model == FitModel::Exp2 && x[3] > x[1]) {
        const std::array<std::size_t, 5> order{2, 3, 0, 1, 4};
        std::vector<double> x2(5), cov2(25);
        std::vector<bool> determined2(5);
        for (std::size_t i = 0; i < 5; ++i) {
            x2[i] = x[order[i]];
            determined2[i] = determined[order[i]];
            for (std::size_t j = 0; j < 5; ++j) cov2[i * 5 + j] = cov[order[i] * 5 + order[j]];
        }
        x = std::move(x2);
        cov = std::move(cov2);
        determined = std::move(determined2);
    }

    const std::array<const char*, 5> names = model == FitModel::Exp1
                                                 ? std::array<const char*, 5>{"A", "k", "c", "", ""}
                                                 : std::array<const char*, 5>{"A", "k", "A2", "k2", "c"};
    for (const std::size_t j : model == FitModel::Exp1 ? std::vector<std::size_t>{1, 0, 2}
                                                       : std::vector<std::size_t>{1, 3, 0, 2, 4}) {
        if (!determined[j]) return Failed(result, FitUndeterminedMessage(names[j]));
    }

    const double dof = static_cast<double>(n - p);
    const double variance = solution.chi2 / dof;  // in window units
    auto sigma = [&](std::size_t j) { return std::sqrt(cov[j * p + j] * variance); };
    auto amplitude = [&](std::size_t j) { return Estimate{x[j] * w.half, sigma(j) * w.half}; };
    auto rate = [&](std::size_t j) {
        const double k = std::exp(x[j]) / w.span;
        return Estimate{k, k * sigma(j)};
    };
    result.a = amplitude(0);
    result.k = rate(1);
    if (model == FitModel::Exp2) {
        result.a2 = amplitude(2);
        result.k2 = rate(3);
    }
    const std::size_t offset = p - 1;
    result.c = {x[offset] * w.half + w.mid, sigma(offset) * w.half};
    const double k = result.k.value;
    const double kSigmaOverK2 = result.k.sigma / (k * k);
    result.tau = {1 / k, kSigmaOverK2};
    result.tHalf = {std::numbers::ln2 / k, std::numbers::ln2 * kSigmaOverK2};

    double yMean = 0;
    for (const double v : w.y) yMean += v;
    yMean /= static_cast<double>(n);
    double total2 = 0;
    double residual2 = 0;
    result.times = w.t;
    result.residuals.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        result.residuals[i] = w.y[i] - result.Evaluate(w.t[i]);
        residual2 += result.residuals[i] * result.residuals[i];
        total2 += (w.y[i] - yMean) * (w.y[i] - yMean);
    }
    result.r2 = 1 - residual2 / total2;
    result.reducedChi2 = residual2 / dof;

    bool finite = Finite(result.a) && Finite(result.k) && Finite(result.c) && Finite(result.tau) &&
                  Finite(result.tHalf) && std::isfinite(result.r2) && std::isfinite(result.reducedChi2) && k > 0;
    if (result.a2) finite = finite && Finite(*result.a2) && Finite(*result.k2) && result.k2->value > 0;
    for (const double r : result.residuals) finite = finite && std::isfinite(r);
    if (!finite) return Failed(result, FitOutOfRangeMessage());
    result.ok = true;
    result.status = "ok";
    return result;
}

}  // namespace quorvel
