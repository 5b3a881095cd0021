#include "fitting/exponential_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>

#include "conversion/printf_number.h"
#include "fitting/exponential_start.h"
#include "fitting/fit_summary.h"
#include "fitting/fit_messages.h"
#include "fitting/least_squares.h"
#include "fitting/linear_algebra.h"

namespace quorvel {
namespace {

constexpr int kMaxIterations = 200;
// The exp2 check's solves (see SolveDoubleExponential).
constexpr int kCheckRunAwayIterations = 5;
constexpr int kCheckSampleIterations = 60;
constexpr double kCheckModelMargin = 10;

std::size_t ParameterCount(FitModel model) { return model == FitModel::Exp1 ? 3 : 5; }

using exponential::Exp1Start;
using exponential::Exp2Start;
using exponential::RateGrid;
using exponential::Sample;
using exponential::ScaledWindow;
using exponential::Subsample;

// The model on a window, parameters in the solver's order: exp1
// [a, ln κ, γ]; exp2 [a, ln κ, a2, ln κ2, γ]. The solver asks for the
// residuals, the Jacobian and the second derivative at the same point in
// turn, so the exponentials of the last point are kept: a third of the
// exponentials, the larger part of a fit's time on small windows.
class Model {
public:
    Model(const ScaledWindow& w, bool two) : w_(w), two_(two) {}

    void Residuals(std::span<const double> x, std::span<double> f) {
        Update(x);
        const double a2 = two_ ? x[2] : 0;
        const double c = two_ ? x[4] : x[2];
        for (std::size_t i = 0; i < w_.s.size(); ++i) {
            double m = x[0] * e1_[i] + c;
            if (two_) m += a2 * e2_[i];
            f[i] = m - w_.u[i];
        }
    }

    void Jacobian(std::span<const double> x, std::span<double> jac) {
        Update(x);
        const std::size_t p = two_ ? 5 : 3;
        const double k1 = std::exp(x[1]);
        const double k2 = two_ ? std::exp(x[3]) : 0;
        for (std::size_t i = 0; i < w_.s.size(); ++i) {
            double* row = jac.data() + i * p;
            row[0] = e1_[i];
            row[1] = -x[0] * k1 * w_.s[i] * e1_[i];  // d/d ln κ = κ·d/dκ
            if (two_) {
                row[2] = e2_[i];
                row[3] = -x[2] * k2 * w_.s[i] * e2_[i];
                row[4] = 1;
            } else {
                row[2] = 1;
            }
        }
    }

    // Each term a·exp(−e^L·s) contributes 2·va·vL·(−κ s e) + vL²·a·e·(κ²s² − κ s).
    void SecondDirectional(std::span<const double> x, std::span<const double> v, std::span<double> fvv) {
        Update(x);
        const double k1 = std::exp(x[1]);
        const double k2 = two_ ? std::exp(x[3]) : 0;
        for (std::size_t i = 0; i < w_.s.size(); ++i) {
            const double s = w_.s[i];
            const double ks1 = k1 * s;
            double value = 2 * v[0] * v[1] * (-ks1 * e1_[i]) + v[1] * v[1] * x[0] * e1_[i] * (ks1 * ks1 - ks1);
            if (two_) {
                const double ks2 = k2 * s;
                value += 2 * v[2] * v[3] * (-ks2 * e2_[i]) + v[3] * v[3] * x[2] * e2_[i] * (ks2 * ks2 - ks2);
            }
            fvv[i] = value;
        }
    }

private:
    void Update(std::span<const double> x) {
        const double l1 = x[1];
        const double l2 = two_ ? x[3] : 0;
        if (!e1_.empty() && l1 == l1_ && l2 == l2_) return;
        l1_ = l1;
        l2_ = l2;
        const double k1 = std::exp(l1);
        const double k2 = std::exp(l2);
        e1_.resize(w_.s.size());
        if (two_) e2_.resize(w_.s.size());
        for (std::size_t i = 0; i < w_.s.size(); ++i) {
            e1_[i] = std::exp(-k1 * w_.s[i]);
            if (two_) e2_[i] = std::exp(-k2 * w_.s[i]);
        }
    }

    const ScaledWindow& w_;
    bool two_;
    double l1_ = 0, l2_ = 0;
    std::vector<double> e1_, e2_;
};


LeastSquaresSolution SolveOn(const ScaledWindow& w, bool two, std::vector<double> start,
                             std::function<bool(std::span<const double>, double, double)> giveUp = {}) {
    Model model(w, two);
    const LeastSquaresProblem problem{
        w.s.size(), two ? std::size_t{5} : std::size_t{3},
        [&model](auto x, auto f) { model.Residuals(x, f); },
        [&model](auto x, auto j) { model.Jacobian(x, j); },
        [&model](auto x, auto v, auto fvv) { model.SecondDirectional(x, v, fvv); },
        {}, std::move(giveUp)};
    return SolveLeastSquares(problem, std::move(start), kMaxIterations);
}

// A window of many points is first fitted on the sample, then on all its
// points from there: the full fit then needs a step or two. Each iteration
// on 10 000 points costs about a millisecond in GSL's vector operations
// (exp2: 37 ms before, with every step on all points).
LeastSquaresSolution Solve(const ScaledWindow& w, const Sample& sample, bool two, std::vector<double> start) {
    if (sample.s.size() < w.s.size()) {
        const LeastSquaresSolution rough = SolveOn(sample, two, start);
        const bool usable = rough.outcome == LeastSquaresSolution::Outcome::Converged &&
                            std::all_of(rough.x.begin(), rough.x.end(), [](double v) { return std::isfinite(v); });
        if (usable) start = rough.x;
    }
    return SolveOn(w, two, std::move(start));
}

// Σ f² of the model at x over the window.
double SumOfSquares(const ScaledWindow& w, bool two, std::span<const double> x) {
    Model model(w, two);
    std::vector<double> f(w.s.size());
    model.Residuals(x, f);
    double sum = 0;
    for (const double v : f) sum += v * v;
    return std::isfinite(sum) ? sum : std::numeric_limits<double>::infinity();
}

// Whether a converged fit is to be tried from further starts: a long
// window (three 10 000-point traces ended in a local minimum, χ² up to
// 1.4 % above the best) or a rate known to worse than 10 % (σ of ln k above 0.1).
bool WantsMoreStarts(const LeastSquaresSolution& solution, std::size_t points, bool two) {
    if (points > 2000) return true;
    const std::size_t p = two ? 5 : 3;
    const double variance = solution.chi2 / static_cast<double>(points - p);
    for (const std::size_t j : two ? std::vector<std::size_t>{1, 3} : std::vector<std::size_t>{1}) {
        const double relative = std::sqrt(solution.covariance[j * p + j] * variance);  // σ of ln κ
        if (!(relative < 0.1)) return true;
    }
    return false;
}

// The fit from each of `starts` (on the sample first, as Solve does, and
// on all points only when the sample's sum falls below the best's), and
// the solution of lowest χ² kept; its rate as a further start too, three
// times faster and slower.
void MoreStarts(const ScaledWindow& w, const Sample& sample, bool two, std::vector<std::vector<double>> starts,
                LeastSquaresSolution& best) {
    if (!WantsMoreStarts(best, w.s.size(), two)) return;
    for (const double factor : {3.0, 1 / 3.0}) {
        std::vector<double> start = best.x;
        start[1] += std::log(factor);
        starts.push_back(std::move(start));
    }
    // On a sample, a start is worth the full fit only when it reaches a
    // lower minimum of the sample than the one next to the best fit: the
    // best fit itself is not the sample's minimum, and any start would beat
    // it there.
    const bool sampled = sample.s.size() < w.s.size();
    double bestSample = best.chi2;
    if (sampled) {
        const LeastSquaresSolution near = SolveOn(sample, two, best.x);
        bestSample = near.outcome == LeastSquaresSolution::Outcome::Converged ? near.chi2
                                                                              : SumOfSquares(sample, two, best.x);
    }
    for (std::vector<double>& start : starts) {
        LeastSquaresSolution trial = SolveOn(sampled ? sample : w, two, std::move(start));
        if (trial.outcome != LeastSquaresSolution::Outcome::Converged) continue;
        if (!(trial.chi2 < bestSample * (1 - 1e-7))) continue;
        if (sampled) {
            bestSample = trial.chi2;
            trial = SolveOn(w, two, trial.x);
            if (trial.outcome != LeastSquaresSolution::Outcome::Converged) continue;
        }
        if (trial.chi2 < best.chi2) {
            best = std::move(trial);
            if (!sampled) bestSample = best.chi2;
        }
    }
}

// Where the solver was heading when it ran out of iterations, in window
// units (data within ±1, times within 0 ... 1): amplitudes past 100, a rate
// leaving the window's time scales (below 1e-4 or beyond 1e4 per point),
// or exp2's two rates within 1 % of each other. The points then do not fix
// the rate: two terms of nearly one rate with large amplitudes of opposite
// sign fit a single exponential as well as one term does.
bool RunAway(const std::vector<double>& x, std::size_t points) {
    const double topRate = std::log(1e4 * static_cast<double>(points));
    const double bottomRate = std::log(1e-4);
    auto rateAway = [&](double logRate) { return !(logRate > bottomRate && logRate < topRate); };
    if (!(std::fabs(x[0]) < 100) || rateAway(x[1])) return true;
    if (x.size() == 5) return !(std::fabs(x[2]) < 100) || rateAway(x[3]) || std::fabs(x[1] - x[3]) < 0.01;
    return false;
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
    result.notes.clear();
    return result;
}

bool Finite(const Estimate& e) { return std::isfinite(e.value) && std::isfinite(e.sigma); }

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    const auto middle = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), middle, v.end());
    return *middle;
}

// The point-to-point noise of `y` as a Gaussian σ: the median |second
// difference| over √6·0.6745 (a second difference of independent noise
// has σ·√6; 0.6745 is the median of |N(0, 1)|). Second differences leave
// a smooth trend nearly out and the median leaves spikes out. Floored at
// 1e-9 of the values' range, so that a noise-free trace has a threshold.
double PointNoise(std::span<const double> y) {
    if (y.size() < 3) return 0;
    std::vector<double> d(y.size() - 2);
    double low = y[0], high = y[0];
    for (std::size_t i = 0; i + 2 < y.size(); ++i) d[i] = std::fabs(y[i] - 2 * y[i + 1] + y[i + 2]);
    for (const double v : y) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    return std::max(Median(std::move(d)) / (std::sqrt(6.0) * 0.6745), 1e-9 * (high - low));
}

// Whether record i is an isolated spike: far (10 σ) from its neighbours'
// mean, and four times farther from it than they are from each other. The
// first record has one neighbour: it is a spike when its step to the second
// is ten times the next step, and the trace after it still moves (else the
// trace is over by its second point, which the fit refuses instead).
bool IsSpike(std::span<const double> y, std::size_t i, double noise) {
    const std::size_t n = y.size();
    if (n < 4 || i + 1 >= n) return false;
    if (i == 0) {
        const double step = std::fabs(y[0] - y[1]);
        return step > 10 * noise && step > 10 * std::fabs(y[1] - y[2]) && std::fabs(y[1] - y[n - 1]) > 10 * noise;
    }
    const double d = std::fabs(y[i] - (y[i - 1] + y[i + 1]) / 2);
    return d > 10 * noise && d > 4 * std::fabs(y[i + 1] - y[i - 1]);
}

// The first record off a flat start at or after `first`, or `first` when
// the trace has none: the first three records within 5 σ of their median,
// then the first record 6 σ from the running mean of the records before
// it. The start must hold five records and no trend (its least-squares
// slope within 3 of its σ): a slow decay drifts off gradually and is not
// a baseline.
std::size_t BaselineEnd(std::span<const double> y, std::size_t first, double noise,
                        const std::vector<bool>& spike) {
    std::vector<std::size_t> base;
    for (std::size_t i = first; i < y.size() && base.size() < 3; ++i)
        if (!spike[i]) base.push_back(i);
    if (base.size() < 3) return first;
    const double median = Median({y[base[0]], y[base[1]], y[base[2]]});
    for (const std::size_t i : base)
        if (std::fabs(y[i] - median) > 5 * noise) return first;
    double sum = 0;
    std::vector<std::size_t> kept;
    std::size_t end = y.size();
    for (std::size_t i = first; i < y.size(); ++i) {
        if (spike[i]) continue;
        if (!kept.empty() && std::fabs(y[i] - sum / static_cast<double>(kept.size())) > 6 * noise) {
            end = i;
            break;
        }
        kept.push_back(i);
        sum += y[i];
    }
    if (end == y.size() || kept.size() < 5) return first;
    double meanI = 0, meanY = sum / static_cast<double>(kept.size());
    for (const std::size_t i : kept) meanI += static_cast<double>(i);
    meanI /= static_cast<double>(kept.size());
    double sxx = 0, sxy = 0;
    for (const std::size_t i : kept) {
        sxx += (static_cast<double>(i) - meanI) * (static_cast<double>(i) - meanI);
        sxy += (static_cast<double>(i) - meanI) * (y[i] - meanY);
    }
    const double slope = sxy / sxx;
    if (std::fabs(slope) * std::sqrt(sxx) > 3 * noise) return first;
    return end;
}

// Whether the window's trace is over by its second point: the points after
// the first all within 6 σ of their median, the second within 3 σ of it
// (on a dozen points σ is known to a third: a second point 5 σ off still
// tells the rate), and the first 10 σ from it.
bool OverBySecondPoint(std::span<const double> y) {
    if (y.size() < 4) return false;
    const std::span<const double> rest = y.subspan(1);
    double noise = PointNoise(rest);
    double low = y[0], high = y[0];
    for (const double v : y) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    noise = std::max(noise, 1e-9 * (high - low));
    const double median = Median({rest.begin(), rest.end()});
    for (const double v : rest)
        if (std::fabs(v - median) > 6 * noise) return false;
    if (std::fabs(rest[0] - median) > 3 * noise) return false;
    return std::fabs(y[0] - median) > 10 * noise;
}

// A runs test on the residuals' signs (Wald–Wolfowitz): far fewer runs
// than independent signs give (z below −4, one in 30 000 for a model that
// fits) tell a systematic misfit. Needs 20 signed residuals.
bool ResidualsNotRandom(std::span<const double> residuals) {
    double positive = 0, negative = 0, runs = 0;
    int previous = 0;
    for (const double r : residuals) {
        const int sign = r > 0 ? 1 : r < 0 ? -1 : 0;
        if (sign == 0) continue;
        if (sign > 0) ++positive; else ++negative;
        if (sign != previous) ++runs;
        previous = sign;
    }
    const double total = positive + negative;
    if (total < 20) return false;
    if (positive == 0 || negative == 0) return true;
    const double mean = 2 * positive * negative / total + 1;
    const double variance = (mean - 1) * (mean - 2) / (total - 1);
    if (!(variance > 0)) return false;
    return (runs - mean) / std::sqrt(variance) < -4;
}

std::string TimeText(double t, char decimalSeparator, std::string_view unit) {
    std::string text = GeneralNumberText(t, 6);
    for (char& c : text)
        if (c == '.') c = decimalSeparator;
    if (!unit.empty()) {
        text += ' ';
        text += unit;
    }
    return text;
}

// Gauss–Newton steps from the solver's minimum, solved by QR of J (not the
// normal equations, whose squared condition holds two close rates of a
// noise-free exp2 to about 5e-6), each kept only when it lowers the sum.
void PolishByGaussNewton(const ScaledWindow& w, bool two, LeastSquaresSolution& solution) {
    const std::size_t n = w.s.size();
    const std::size_t p = two ? 5 : 3;
    Model model(w, two);
    std::vector<double> f(n), jac(n * p), columns(n * p), r(p * p);
    for (int step = 0; step < 2; ++step) {
        model.Residuals(solution.x, f);
        model.Jacobian(solution.x, jac);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < p; ++j) columns[j * n + i] = jac[i * p + j];
        if (!linalg::ThinQr(n, p, columns.data(), r.data())) return;
        std::vector<double> qtf(p, 0.0), delta(p, 0.0);
        for (std::size_t j = 0; j < p; ++j)
            for (std::size_t i = 0; i < n; ++i) qtf[j] -= columns[j * n + i] * f[i];
        for (std::size_t j = p; j-- > 0;) {
            double value = qtf[j];
            for (std::size_t c = j + 1; c < p; ++c) value -= r[j * p + c] * delta[c];
            if (!(std::fabs(r[j * p + j]) > 0)) return;
            delta[j] = value / r[j * p + j];
        }
        std::vector<double> next = solution.x;
        for (std::size_t j = 0; j < p; ++j) next[j] += delta[j];
        const double sum = SumOfSquares(w, two, next);
        if (!(sum < solution.chi2)) return;
        // A step that gains nothing worth a further one (noisy traces, where
        // the solver's own minimum already holds): the next would cost
        // another pass over the points for less.
        const bool further = sum < solution.chi2 * (1 - 1e-9);
        solution.x = std::move(next);
        solution.chi2 = sum;
        if (!further) return;
    }
}

}  // namespace

std::string FitNotesText(const std::vector<FitNote>& notes) {
    std::string text;
    for (const FitNote& note : notes) AppendNote(text, note.text);
    return text;
}

DefaultWindow ChooseFitWindow(std::span<const double> times, std::span<const double> values) {
    DefaultWindow window;
    const std::size_t n = std::min(times.size(), values.size());
    if (n == 0) return window;
    const std::span<const double> y = values.first(n);
    for (const double v : y)
        if (!std::isfinite(v)) {
            // The fit refuses such a trace: the window is all of it.
            window.from = times[0];
            window.to = times[n - 1];
            return window;
        }
    const double noise = PointNoise(y);
    std::vector<bool> spike(n, false);
    for (std::size_t i = 0; i < n; ++i) spike[i] = IsSpike(y, i, noise);
    std::size_t first = 0;
    while (first + 1 < n && spike[first]) ++first;
    const std::size_t end = BaselineEnd(y, first, noise, spike);
    const double last = y[n - 1];
    std::size_t farthest = end;
    double distance = -1;
    for (std::size_t i = end; i < n; ++i) {
        if (spike[i]) continue;
        const double d = std::fabs(y[i] - last);
        if (d > distance) {
            distance = d;
            farthest = i;
        }
    }
    window.from = times[farthest];
    window.to = times[n - 1];
    window.start = farthest == end && end > first ? FitWindowStart::BaselineEnd : FitWindowStart::Farthest;
    // The spikes the old rule would have started at: before the start or
    // farther from the end value.
    for (std::size_t i = 0; i < n && window.spikes.size() < 3; ++i) {
        if (spike[i] && (i < farthest || std::fabs(y[i] - last) > distance)) window.spikes.push_back(times[i]);
    }
    return window;
}

std::string FitWindowReason(const DefaultWindow& window, std::string_view unit, char decimalSeparator) {
    std::string text = window.start == FitWindowStart::BaselineEnd ? "from: end of the baseline at "
                                                                    : "from: farthest from the end value at ";
    text += TimeText(window.from, decimalSeparator, unit);
    if (!window.spikes.empty()) {
        text += window.spikes.size() == 1 ? "; spike at " : "; spikes at ";
        for (std::size_t i = 0; i < window.spikes.size(); ++i) {
            if (i > 0) text += ", ";
            text += TimeText(window.spikes[i], decimalSeparator, unit);
        }
        text += " passed over";
    }
    return text;
}

double FitResult::Evaluate(double t) const {
    const double s = t - t0;
    double value = a.value * std::exp(-k.value * s) + c.value;
    if (a2 && k2) value += a2->value * std::exp(-k2->value * s);
    return value;
}

namespace {

// exp2's residual sum and fast rate over a window, as FitExponential(exp2)
// over the same points finds them before its further starts; none where
// that fit is not made (not converged, a parameter undetermined, the fast
// term over by the second point).
struct DoubleExponentialCheck {
    double rss = 0;  // in the trace's units squared
    double k = 0;    // the fast rate, per time unit
};

std::optional<DoubleExponentialCheck> SolveDoubleExponential(const ScaledWindow& w, const Sample& sample,
                                                             const std::vector<double>& grid, double exp1Rate,
                                                             double enoughRss) {
    std::vector<std::vector<double>> unused;
    std::vector<double> start = Exp2Start(sample, grid, exp1Rate, unused);
    if (start.empty()) return std::nullopt;
    // A solve whose iterate stays run away (RunAway: rates merging or
    // leaving the window's scales, amplitudes past 100) is given up: over
    // the generator's exports (180 series, 4 columns each, 100 to 10 000
    // records) no solve that ran away for 5 iterations came back to a
    // solution the check accepts; such solves ran to the 200-iteration
    // limit or ended at a minimum with a parameter undetermined.
    const auto runsAway = [](std::size_t points) {
        return [points, streak = 0](std::span<const double> x) mutable {
            streak = RunAway({x.begin(), x.end()}, points) ? streak + 1 : 0;
            return streak >= kCheckRunAwayIterations;
        };
    };
    if (sample.s.size() < w.s.size()) {
        // On the sample only for a start: one that has not converged in 60
        // iterations leaves the full solve to start where it would have
        // without it (the sample solves that made a note converged in 45 at
        // most).
        const LeastSquaresSolution rough = SolveOn(
            sample, true, start,
            [away = runsAway(sample.s.size()), iteration = 0](auto x, double, double) mutable {
                return ++iteration >= kCheckSampleIterations || away(x);
            });
        const bool usable = rough.outcome == LeastSquaresSolution::Outcome::Converged &&
                            std::all_of(rough.x.begin(), rough.x.end(), [](double v) { return std::isfinite(v); });
        if (usable) start = rough.x;
    }
    // On all points, given up too once even kCheckModelMargin times the
    // reduction that the Gauss–Newton model promises leaves χ² above what
    // the F test needs (`enoughRss`): near a minimum the model's promise is
    // close to what is left (exact for a linear model). Over the exports
    // above, the solves that made a note never got less than 1/1.07 of what
    // they still needed promised; every one that did not was given up.
    LeastSquaresSolution solution =
        SolveOn(w, true, std::move(start),
                [away = runsAway(w.s.size()), enoughRss](auto x, double chi2, double lowest) mutable {
                    if (away(x)) return true;
                    return chi2 - kCheckModelMargin * (chi2 - lowest) > enoughRss;
                });
    if (solution.outcome != LeastSquaresSolution::Outcome::Converged) return std::nullopt;
    const std::size_t n = w.s.size();
    if (solution.chi2 < 1e-12 * static_cast<double>(n)) PolishByGaussNewton(w, true, solution);
    if (!std::all_of(solution.determined.begin(), solution.determined.end(), [](bool d) { return d; }))
        return std::nullopt;
    const std::vector<double>& x = solution.x;
    const std::size_t fast = x[3] > x[1] ? 2 : 0;
    const double amplitude = x[fast] * w.half;
    const double k = std::exp(x[fast + 1]) / w.span;
    const double rss = solution.chi2 * w.half * w.half;
    const double rms = std::sqrt(rss / static_cast<double>(n - 5));
    if (!std::isfinite(k) || !(k > 0) || !std::isfinite(rss) || !std::isfinite(amplitude)) return std::nullopt;
    const double second = std::fabs(amplitude * std::exp(-k * (w.t[1] - w.t0)));
    if (second < 2 * rms && std::fabs(amplitude) > 2 * rms) return std::nullopt;
    return DoubleExponentialCheck{rss, k};
}

// Whether a double exponential over exp1 fit `single`'s window fits better
// than noise explains and moves k past its σ. A rising neighbour band
// leaking a little into a decay (the exports' 490 nm column at noise
// 0.0005-0.001) put k 4-7 σ high with r² = 0.9999 while the runs test
// stayed quiet; exp2 there finds k within 1 σ of the truth, A2 near 0.002
// and a χ² lower by F = 11-24. Both must hold: the extra-sum-of-squares F
// test with 2 and n - 5 degrees of freedom below 1e-4 (its tail has a
// closed form for 2: P(F > f) = (1 + 2 f / (n - 5))^(-(n - 5) / 2)), and
// exp2's k more than 2 σ of exp1's k away from it; noise alone, which
// the nonlinear k2 follows a little, rarely does both (no note over 200
// noise seeds of a clean decay, see the tests). A smaller leak, within
// what the points can tell apart, stays unsaid. exp2 is solved over the
// exp1 fit's scaled window and sample, from its rate: the window is not
// chosen again, and exp2's further starts, notes and uncertainties, which
// the check does not look at, are not made.
bool SecondExponentialFitsFarBetter(const ScaledWindow& w, const Sample& sample, const std::vector<double>& grid,
                                    double exp1Rate, const FitResult& single) {
    const auto n = static_cast<double>(single.n);
    if (single.n < 12) return false;
    // The tail below 1e-4 is rss2 < rss1·1e-4^(2 / (n − 5)); in the
    // solver's units, for its solves to give up on.
    const double rss1 = single.reducedChi2 * (n - 3);
    const double enough = rss1 * std::pow(1e-4, 2 / (n - 5)) / (w.half * w.half);
    const std::optional<DoubleExponentialCheck> dbl = SolveDoubleExponential(w, sample, grid, exp1Rate, enough);
    if (!dbl) return false;
    const double rss2 = dbl->rss;
    if (!(rss2 > 0) || !(rss1 > rss2)) return false;
    const double f = ((rss1 - rss2) / 2) / (rss2 / (n - 5));
    const double tail = std::pow(1 + 2 * f / (n - 5), -(n - 5) / 2);
    return tail < 1e-4 && std::fabs(dbl->k - single.k.value) > 2 * single.k.sigma;
}

// The window's ends: as given, or the default's (result.defaultWindow
// then set when the start was not given). The reason there is no fit when
// they are not a window.
std::optional<std::string> SetWindow(std::span<const double> times, std::span<const double> values,
                                     std::optional<double> from, std::optional<double> to, FitResult& result) {
    if (!from || !to) {
        const DefaultWindow defaults = ChooseFitWindow(times, values);
        if (!from) result.defaultWindow = defaults;
        result.from = from.value_or(defaults.from);
        result.to = to.value_or(defaults.to);
    } else {
        result.from = *from;
        result.to = *to;
    }
    if (!std::isfinite(result.from) || !std::isfinite(result.to)) {
        result.from = result.to = 0;
        return FitWindowNotANumberMessage();
    }
    if (result.from > result.to) return FitWindowReversedMessage();
    return std::nullopt;
}

// The points in the window, checked and scaled for the solver into `w`;
// result.n and t0 set. The reason there is no fit when they cannot make one.
std::optional<std::string> ScaleWindow(std::span<const double> times, std::span<const double> values,
                                       FitModel model, FitResult& result, ScaledWindow& w) {
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (times[i] >= result.from && times[i] <= result.to) {
            w.t.push_back(times[i]);
            w.y.push_back(values[i]);
        }
    }
    const std::size_t n = w.t.size();
    const std::size_t p = ParameterCount(model);
    result.n = static_cast<long long>(n);
    if (n < p + 2) return FitTooFewPointsMessage(n, model, p + 2);
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(w.t[i]) || !std::isfinite(w.y[i])) return FitNotANumberMessage();
    }

    const auto [tMin, tMax] = std::minmax_element(w.t.begin(), w.t.end());
    const auto [yMin, yMax] = std::minmax_element(w.y.begin(), w.y.end());
    result.t0 = *tMin;
    if (!(*yMax > *yMin)) return FitConstantTraceMessage();
    // Any rate past a few per spacing fits such a trace, and a fit would
    // pick one with a σ far too small for what the points say.
    if (OverBySecondPoint(w.y)) return FitOverBySecondPointMessage();
    w.t0 = *tMin;
    w.span = *tMax - *tMin;
    w.mid = *yMin / 2 + *yMax / 2;
    w.half = *yMax / 2 - *yMin / 2;
    if (!(w.span > 0) || !std::isfinite(w.span) || !(w.half > 0) || !std::isfinite(w.half))
        return FitUndeterminedMessage("k");
    w.s.resize(n);
    w.u.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        w.s[i] = (w.t[i] - w.t0) / w.span;
        w.u[i] = (w.y[i] - w.mid) / w.half;
    }
    return std::nullopt;
}

// The solver's work on a scaled window, and what the exp2 check of an exp1
// fit starts from.
struct Solved {
    Sample sample;
    std::vector<double> grid;
    double exp1Rate = 0;  // exp1's rate (window units) before further starts
    // None when exp2 finds no start pair.
    std::optional<LeastSquaresSolution> solution;
};

// exp1 from the start scan; exp2 from exp1's rate split in two; then the
// further starts and, on noise-free traces, the polish.
Solved SolveWindow(const ScaledWindow& w, FitModel model) {
    Solved solved;
    solved.sample = Subsample(w);
    solved.grid = RateGrid(w.s.size());
    const Sample& sample = solved.sample;
    std::vector<std::vector<double>> otherStarts;
    LeastSquaresSolution solution = Solve(w, sample, false, Exp1Start(sample, solved.grid, otherStarts));
    // exp2's start pairs are made from it (and the check of an exp1 fit
    // against exp2 starts as exp2 would).
    solved.exp1Rate = solution.x.size() == 3 ? std::exp(solution.x[1]) : 0;
    const bool two = model == FitModel::Exp2;
    if (two) {
        otherStarts.clear();
        std::vector<double> start = Exp2Start(sample, solved.grid, solved.exp1Rate, otherStarts);
        if (start.empty()) return solved;
        solution = Solve(w, sample, true, std::move(start));
    }
    if (solution.outcome == LeastSquaresSolution::Outcome::Converged) {
        MoreStarts(w, sample, two, otherStarts, solution);
        // Only traces with residuals below 1e-6 of their range need it:
        // on noisy ones the solver's minimum is off by far less than σ, and
        // the steps cost a fifth of a 10 000-point exp1 fit.
        if (solution.chi2 < 1e-12 * static_cast<double>(w.s.size())) PolishByGaussNewton(w, two, solution);
    }
    solved.solution = std::move(solution);
    return solved;
}

// exp2's two terms put the fast one first: they trade places when the
// solver ends with them the other way round.
void FastTermFirst(LeastSquaresSolution& solution) {
    std::vector<double>& x = solution.x;
    if (!(x[3] > x[1])) return;
    const std::array<std::size_t, 5> order{2, 3, 0, 1, 4};
    std::vector<double> x2(5), cov2(25);
    std::vector<bool> determined2(5);
    for (std::size_t i = 0; i < 5; ++i) {
        x2[i] = x[order[i]];
        determined2[i] = solution.determined[order[i]];
        for (std::size_t j = 0; j < 5; ++j) cov2[i * 5 + j] = solution.covariance[order[i] * 5 + order[j]];
    }
    x = std::move(x2);
    solution.covariance = std::move(cov2);
    solution.determined = std::move(determined2);
}

// The estimates, their σ, the residuals, r² and χ² from a converged
// solution, in the trace's units. The reason there is no fit when the
// solver did not converge or the numbers do not make one.
std::optional<std::string> Report(const ScaledWindow& w, FitModel model, LeastSquaresSolution solution,
                                  FitResult& result) {
    const std::size_t n = w.s.size();
    const std::size_t p = ParameterCount(model);
    if (solution.outcome == LeastSquaresSolution::Outcome::IterationLimit) {
        if (RunAway(solution.x, n)) return FitUndeterminedMessage(model == FitModel::Exp1 ? "k" : "k2");
        return FitNotConvergedMessage(kMaxIterations);
    }
    if (solution.outcome != LeastSquaresSolution::Outcome::Converged) return FitFailedMessage();
    if (model == FitModel::Exp2) FastTermFirst(solution);
    const std::vector<double>& x = solution.x;
    const std::vector<double>& cov = solution.covariance;

    const std::array<const char*, 5> names = model == FitModel::Exp1
                                                 ? std::array<const char*, 5>{"A", "k", "c", "", ""}
                                                 : std::array<const char*, 5>{"A", "k", "A2", "k2", "c"};
    for (const std::size_t j : model == FitModel::Exp1 ? std::vector<std::size_t>{1, 0, 2}
                                                       : std::vector<std::size_t>{1, 3, 0, 2, 4}) {
        if (!solution.determined[j]) return FitUndeterminedMessage(names[j]);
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
    if (!finite) return FitOutOfRangeMessage();
    // The fitted decay (exp2: its fast term) already within 2 σ of the end
    // value at the second point: k then only has a lower bound.
    const double rms = std::sqrt(result.reducedChi2);
    const double second = std::fabs(result.a.value * std::exp(-k * (w.t[1] - w.t0)));
    if (second < 2 * rms && std::fabs(result.a.value) > 2 * rms) return FitOverBySecondPointMessage();
    return std::nullopt;
}

// What a fit made has to say beyond its numbers: where the default window
// starts, when not at the farthest record; then the runs test, else (exp1)
// the double exponential's.
void AddNotes(const ScaledWindow& w, const Solved& solved, FitResult& result) {
    if (result.defaultWindow &&
        (result.defaultWindow->start != FitWindowStart::Farthest || !result.defaultWindow->spikes.empty()))
        result.notes.push_back({FitNoteKind::WindowStart, FitWindowReason(*result.defaultWindow, "", '.')});
    // Noise-free residuals (rounding, below 1e-9 of the values) carry no
    // sign worth testing.
    const double rms = std::sqrt(result.reducedChi2);
    if (rms > 1e-9 * w.half && ResidualsNotRandom(result.residuals))
        result.notes.push_back({FitNoteKind::ResidualsNotRandom, FitResidualsNotRandomNote()});
    else if (result.model == FitModel::Exp1 && rms > 1e-9 * w.half &&
             SecondExponentialFitsFarBetter(w, solved.sample, solved.grid, solved.exp1Rate, result))
        result.notes.push_back({FitNoteKind::SecondExponential, FitSecondExponentialNote()});
}

FitResult Fit(std::span<const double> times, std::span<const double> values, FitModel model,
              std::optional<double> from, std::optional<double> to, bool withNotes) {
    FitResult result;
    result.model = model;
    const std::size_t total = std::min(times.size(), values.size());
    times = times.first(total);
    values = values.first(total);
    if (!linalg::Available()) return Failed(result, linalg::LoadError());
    if (std::optional<std::string> why = SetWindow(times, values, from, to, result)) return Failed(result, *why);
    ScaledWindow w;
    if (std::optional<std::string> why = ScaleWindow(times, values, model, result, w)) return Failed(result, *why);
    const Solved solved = SolveWindow(w, model);
    if (!solved.solution) return Failed(result, FitUndeterminedMessage("k2"));
    result.iterations = solved.solution->iterations;
    if (std::optional<std::string> why = Report(w, model, *solved.solution, result)) return Failed(result, *why);
    result.ok = true;
    result.status = "ok";
    if (withNotes) AddNotes(w, solved, result);
    return result;
}

}  // namespace

FitResult FitExponential(std::span<const double> times, std::span<const double> values, FitModel model,
                         std::optional<double> from, std::optional<double> to) {
    return Fit(times, values, model, from, to, true);
}

FitResult FitExponentialNumbers(std::span<const double> times, std::span<const double> values, FitModel model,
                                std::optional<double> from, std::optional<double> to) {
    return Fit(times, values, model, from, to, false);
}

}  // namespace quorvel
