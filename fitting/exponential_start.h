#pragma once

// The start values of the exponential fits (exponential_fit.cpp's own
// pieces, not for other callers): the window's points scaled, a sample of
// them, and the scans that give exp1's and exp2's starts.

#include <cstddef>
#include <vector>

namespace quorvel::exponential {

// The window's points in a form the solver handles well whatever the units:
// s = (t − t0) / T in [0, 1] with T the window's span, u = (y − mid) / half
// in [−1, 1]. Fitted there as u = a·exp(−κ·s) + γ (+ a2·exp(−κ2·s)), with
// κ = k·T kept as ln κ.
struct ScaledWindow {
    std::vector<double> s, u, t, y;
    double t0 = 0, span = 1, mid = 0, half = 1;
};

// Up to 400 points spread evenly by index: the start scan on a 10 000-point
// window then costs a few thousand exponentials per rate instead of 10 000.
using Sample = ScaledWindow;
Sample Subsample(const ScaledWindow& w);

// The rates the start scan tries, in window units κ = k·T: from a decay of
// 5 % over the window (0.05) to one e-fold a spacing of its points, in
// steps of 2.
std::vector<double> RateGrid(std::size_t points);

// exp1's start [a, ln κ, γ]: of the grid's rates and the log-linear one,
// the one whose best amplitude and offset leave the least sum of squares,
// refined by parabolas in ln κ; and, in `others`, a start at each of the
// grid's other local minima, where a second start may lead to a lower sum.
std::vector<double> Exp1Start(const Sample& sample, const std::vector<double>& grid,
                              std::vector<std::vector<double>>& others);

// exp2's start [a, ln κ, a2, ln κ2, γ] from pairs of rates (see the .cpp);
// empty when no pair gives one. `others` gets the next three pairs.
std::vector<double> Exp2Start(const Sample& sample, const std::vector<double>& grid, double exp1Rate,
                              std::vector<std::vector<double>>& others);

}  // namespace quorvel::exponential
