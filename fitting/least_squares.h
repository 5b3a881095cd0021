#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace quorvel {

// A nonlinear least-squares problem: minimise the sum of f_i(x)^2 over x,
// i = 0 ... n - 1, given f, its Jacobian and its second directional
// derivative (for geodesic acceleration). The one place that knows GSL.
struct LeastSquaresProblem {
    std::size_t points = 0;      // n
    std::size_t parameters = 0;  // p
    // f(x) into `f` (n values).
    std::function<void(std::span<const double> x, std::span<double> f)> residuals;
    // df_i/dx_j into `jacobian`, row by row (n rows of p).
    std::function<void(std::span<const double> x, std::span<double> jacobian)> jacobian;
    // sum_jk v_j v_k d²f_i/dx_j dx_k into `fvv` (n values). Optional: without
    // it the steps are plain Levenberg–Marquardt ones, no geodesic
    // acceleration.
    std::function<void(std::span<const double> x, std::span<const double> v, std::span<double> fvv)> secondDirectional;
    // Optional: called after every iteration with its number and the sum of
    // squares; returning false stops the solver (Outcome::Cancelled).
    std::function<bool(int iteration, double chi2)> progress;
    // Optional: called after every iteration that took a step, with the
    // position reached, its sum of squares and the least sum the
    // Gauss–Newton model there promises (chi2 − gᵀ(JᵀJ)⁻¹g, g = Jᵀf; minus
    // infinity where JᵀJ is singular); returning true stops the solver there
    // (Outcome::GaveUp), for a caller that can tell the solve has become of
    // no use to it.
    std::function<bool(std::span<const double> x, double chi2, double modelLowest)> giveUp;
};

struct LeastSquaresSolution {
    enum class Outcome { Converged, IterationLimit, Failed, Cancelled, GaveUp };
    Outcome outcome = Outcome::Failed;
    std::vector<double> x;
    double chi2 = 0;  // sum of f_i^2 at x
    int iterations = 0;
    // (JᵀJ)⁻¹ at x, p × p row by row; a parameter the points do not
    // determine has its row and column zero (determined[j] false).
    std::vector<double> covariance;
    std::vector<bool> determined;
};

// Trust-region Levenberg–Marquardt (with geodesic acceleration when the
// problem gives its second directional derivative) from `start`, at most
// `maxIterations` iterations.
LeastSquaresSolution SolveLeastSquares(const LeastSquaresProblem& problem, std::vector<double> start,
                                       int maxIterations);

}  // namespace quorvel
