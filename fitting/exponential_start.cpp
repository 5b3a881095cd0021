#include "fitting/exponential_start.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

namespace quorvel::exponential {
namespace {

// Solves the m × m normal equations in `a` (the right-hand side in its
// last column) by elimination with partial pivoting; false when they are
// degenerate.
template <std::size_t M>
bool SolveNormalEquations(std::array<std::array<double, M + 1>, M>& a, std::array<double, M>& out) {
    const double scale = a[M - 1][M - 1];
    for (std::size_t col = 0; col < M; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < M; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        if (!(std::fabs(a[pivot][col]) > 1e-12 * scale)) return false;
        std::swap(a[pivot], a[col]);
        for (std::size_t r = col + 1; r < M; ++r) {
            const double factor = a[r][col] / a[col][col];
            for (std::size_t c = col; c <= M; ++c) a[r][c] -= factor * a[col][c];
        }
    }
    for (std::size_t r = M; r-- > 0;) {
        double value = a[r][M];
        for (std::size_t c = r + 1; c < M; ++c) value -= a[r][c] * out[c];
        out[r] = value / a[r][r];
    }
    return std::all_of(out.begin(), out.end(), [](double v) { return std::isfinite(v); });
}

// Least squares for the amplitude and the offset with the rate held:
// u ≈ a·e + γ over the points. Returns the sum of squares, or infinity when
// e is degenerate (a constant).
double LinearAmplitude(std::span<const double> u, std::span<const double> e, std::array<double, 2>& out) {
    std::array<std::array<double, 3>, 2> a{};
    for (std::size_t i = 0; i < u.size(); ++i) {
        a[0][0] += e[i] * e[i];
        a[0][1] += e[i];
        a[0][2] += e[i] * u[i];
        a[1][2] += u[i];
    }
    a[1][0] = a[0][1];
    a[1][1] = static_cast<double>(u.size());
    if (!SolveNormalEquations(a, out)) return std::numeric_limits<double>::infinity();
    double sum = 0;
    for (std::size_t i = 0; i < u.size(); ++i) {
        const double r = out[0] * e[i] + out[1] - u[i];
        sum += r * r;
    }
    return std::isfinite(sum) ? sum : std::numeric_limits<double>::infinity();
}

}  // namespace

std::vector<double> RateGrid(std::size_t points) {
    std::vector<double> grid;
    const double top = std::max(20.0, static_cast<double>(points));
    for (double k = 0.05; k <= top; k *= 2) grid.push_back(k);
    return grid;
}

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

namespace {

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

// exp(−rate·s_i) for the start scan. On evenly spaced points (most
// exports) as powers of one factor, a multiplication a point instead of an
// exponential: the scan took a fifth of a 50-point fit's instructions. The
// rounding that builds up over 400 factors (about 1e-13) does not matter
// for a start value.
std::vector<double> Exponentials(std::span<const double> s, double rate, bool even) {
    std::vector<double> e(s.size());
    if (even && s.size() > 1) {
        const double factor = std::exp(-rate * s[1]);
        double value = 1;
        for (std::size_t i = 0; i < s.size(); ++i) {
            e[i] = value;
            value *= factor;
        }
        return e;
    }
    for (std::size_t i = 0; i < s.size(); ++i) e[i] = std::exp(-rate * s[i]);
    return e;
}

// Whether s_i = i·s_1 to 1e-9 of the window.
bool EvenlySpaced(std::span<const double> s) {
    if (s.size() < 2) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::fabs(s[i] - static_cast<double>(i) * s[1]) > 1e-9) return false;
    }
    return true;
}

// exp1's start: of the grid's rates and the log-linear one, the one whose
// best amplitude and offset leave the least sum of squares; the grid's
// other local minima's rates in `otherLogRates`.
std::vector<double> BestExp1Start(const Sample& sample, const std::vector<double>& grid,
                                  std::vector<double>& otherLogRates) {
    const bool even = EvenlySpaced(sample.s);
    double best = std::numeric_limits<double>::infinity();
    std::vector<double> start{sample.u.front() - sample.u.back(), 0, sample.u.back()};
    auto consider = [&](double logRate) {
        const std::vector<double> e = Exponentials(sample.s, std::exp(logRate), even);
        std::array<double, 2> ac{};
        const double sum = LinearAmplitude(sample.u, e, ac);
        if (sum < best) {
            best = sum;
            start = {ac[0], logRate, ac[1]};
        }
        return sum;
    };
    std::vector<double> sums;
    for (const double rate : grid) sums.push_back(consider(std::log(rate)));
    if (const double r = LogLinearRate(sample); r > 0) consider(std::log(r));

    // Successive parabolas in ln κ from the best grid rate and its
    // neighbours, the amplitude and offset solved at each: a start within
    // about 1e-4 of the minimum leaves the solver two or three iterations
    // instead of five (each costs more than the whole scan).
    const auto lowest = static_cast<std::size_t>(std::min_element(sums.begin(), sums.end()) - sums.begin());
    // The grid's other local minima: where a second start may lead to a
    // lower sum than the best grid rate's.
    for (std::size_t i = 0; i < sums.size(); ++i) {
        const bool belowLeft = i == 0 || sums[i] < sums[i - 1];
        const bool belowRight = i + 1 == sums.size() || sums[i] < sums[i + 1];
        if (i != lowest && belowLeft && belowRight && std::isfinite(sums[i])) otherLogRates.push_back(std::log(grid[i]));
    }
    if (lowest == 0 || lowest + 1 >= sums.size()) return start;
    std::array<double, 3> x{std::log(grid[lowest - 1]), std::log(grid[lowest]), std::log(grid[lowest + 1])};
    std::array<double, 3> f{sums[lowest - 1], sums[lowest], sums[lowest + 1]};
    for (int step = 0; step < 6; ++step) {
        if (!std::isfinite(f[0]) || !std::isfinite(f[2])) break;
        const double d10 = x[1] - x[0], d12 = x[1] - x[2];
        const double numerator = d10 * d10 * (f[1] - f[2]) - d12 * d12 * (f[1] - f[0]);
        const double denominator = d10 * (f[1] - f[2]) - d12 * (f[1] - f[0]);
        if (!(std::fabs(denominator) > 0)) break;
        const double next = std::clamp(x[1] - 0.5 * numerator / denominator, x[0], x[2]);
        if (std::fabs(next - x[1]) < 1e-4) break;
        const double value = consider(next);
        // Keep the bracket around the lowest point.
        if (value < f[1]) {
            if (next < x[1]) {
                x = {x[0], next, x[1]};
                f = {f[0], value, f[1]};
            } else {
                x = {x[1], next, x[2]};
                f = {f[1], value, f[2]};
            }
        } else if (next < x[1]) {
            x[0] = next;
            f[0] = value;
        } else {
            x[2] = next;
            f[2] = value;
        }
    }
    return start;
}

}  // namespace

std::vector<double> Exp1Start(const Sample& sample, const std::vector<double>& grid,
                              std::vector<std::vector<double>>& others) {
    std::vector<double> otherLogRates;
    std::vector<double> start = BestExp1Start(sample, grid, otherLogRates);
    for (const double logRate : otherLogRates) {
        const std::vector<double> e = Exponentials(sample.s, std::exp(logRate), EvenlySpaced(sample.s));
        std::array<double, 2> ac{};
        if (std::isfinite(LinearAmplitude(sample.u, e, ac))) others.push_back({ac[0], logRate, ac[1]});
    }
    return start;
}

// exp2's start: pairs of rates from the exp1 fit's rate split by factors
// 1.5 ... 100 and from the grid (each pair and the exp1 rate with each grid
// rate), the pair leaving the least sum with its best amplitudes and offset.
// The pairs' normal equations come from the rates' dot products, worked out
// once: about 2000 pairs on 400 points took 6 ms point by point.
std::vector<double> Exp2Start(const Sample& sample, const std::vector<double>& grid, double exp1Rate,
                              std::vector<std::vector<double>>& others) {
    std::vector<double> rates = grid;
    if (std::isfinite(exp1Rate) && exp1Rate > 0) {
        for (const double r : {1.5, 2.0, 3.0, 5.0, 10.0, 30.0, 100.0}) {
            rates.push_back(exp1Rate * r);
            rates.push_back(exp1Rate / r);
        }
        rates.push_back(exp1Rate);
    }
    const std::size_t m = rates.size();
    std::vector<std::vector<double>> table;
    const bool even = EvenlySpaced(sample.s);
    for (const double rate : rates) table.push_back(Exponentials(sample.s, rate, even));
    std::vector<double> gram(m * m), sums(m), projections(m);
    double uSum = 0, uu = 0;
    for (std::size_t i = 0; i < sample.u.size(); ++i) {
        uSum += sample.u[i];
        uu += sample.u[i] * sample.u[i];
    }
    for (std::size_t a = 0; a < m; ++a) {
        for (std::size_t i = 0; i < sample.u.size(); ++i) {
            sums[a] += table[a][i];
            projections[a] += table[a][i] * sample.u[i];
        }
        for (std::size_t b = a; b < m; ++b) {
            double dot = 0;
            for (std::size_t i = 0; i < sample.u.size(); ++i) dot += table[a][i] * table[b][i];
            gram[a * m + b] = gram[b * m + a] = dot;
        }
    }
    const double count = static_cast<double>(sample.u.size());
    double best = std::numeric_limits<double>::infinity();
    std::vector<double> start;
    // The next best pairs, lowest sum first: further starts when the fit
    // is to be tried from more than one.
    constexpr std::size_t kRunnersUp = 3;
    std::vector<std::pair<double, std::vector<double>>> runnersUp;
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < m; ++j) {
            if (!(rates[i] > rates[j] * 1.2)) continue;
            std::array<std::array<double, 4>, 3> equations{{{gram[i * m + i], gram[i * m + j], sums[i], projections[i]},
                                                           {gram[i * m + j], gram[j * m + j], sums[j], projections[j]},
                                                           {sums[i], sums[j], count, uSum}}};
            std::array<double, 3> x{};
            if (!SolveNormalEquations(equations, x)) continue;
            const double sum = uu - (x[0] * projections[i] + x[1] * projections[j] + x[2] * uSum);
            if (sum < best) {
                if (!start.empty()) runnersUp.emplace_back(best, std::move(start));
                best = sum;
                start = {x[0], std::log(rates[i]), x[1], std::log(rates[j]), x[2]};
            } else if (runnersUp.size() < kRunnersUp || sum < runnersUp.back().first) {
                runnersUp.emplace_back(sum, std::vector<double>{x[0], std::log(rates[i]), x[1], std::log(rates[j]), x[2]});
            } else {
                continue;
            }
            std::sort(runnersUp.begin(), runnersUp.end(),
                      [](const auto& l, const auto& r) { return l.first < r.first; });
            if (runnersUp.size() > kRunnersUp) runnersUp.resize(kRunnersUp);
        }
    }
    for (auto& [sum, x] : runnersUp) others.push_back(std::move(x));
    return start;
}

}  // namespace quorvel::exponential
