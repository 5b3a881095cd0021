#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

// exp1: y(t) = A·exp(−k·(t − t0)) + c
// exp2: y(t) = A1·exp(−k1·(t − t0)) + A2·exp(−k2·(t − t0)) + c, k1 > k2
// with t0 the first time in the fit window.
enum class FitModel { Exp1, Exp2 };

// A fitted quantity and its standard error.
struct Estimate {
    double value = 0;
    double sigma = 0;
};

struct FitResult {
    // True when the fit was made; otherwise `status` says why, and no number
    // below is to be shown.
    bool ok = false;
    std::string status;  // "ok", or the reason ("The fit window holds 3 points; exp1 needs at least 5")
    FitModel model = FitModel::Exp1;
    double from = 0;  // the window as used, inclusive, by time
    double to = 0;
    double t0 = 0;    // the first time in the window
    long long n = 0;  // points in the window
    // exp1: A, k, c. exp2: A = A1 and k = k1 (the fast one), a2 and k2 set.
    Estimate a, k, c;
    std::optional<Estimate> a2, k2;
    Estimate tau, tHalf;  // of k: 1/k and ln 2 / k, with their sigma
    double r2 = 0;
    double reducedChi2 = 0;
    int iterations = 0;
    std::vector<double> times;      // the window's times
    std::vector<double> residuals;  // y − model at each of them

    // The fitted curve at time t.
    double Evaluate(double t) const;
};

// The default window: from the record farthest from the trace's final value
// (|y − y_last| largest, the first such) to the last record.
std::pair<double, double> DefaultFitWindow(std::span<const double> times, std::span<const double> values);

// Fits `model` to the points with from <= t <= to (defaults as above).
FitResult FitExponential(std::span<const double> times, std::span<const double> values, FitModel model,
                         std::optional<double> from = std::nullopt, std::optional<double> to = std::nullopt);

}  // namespace quorvel
