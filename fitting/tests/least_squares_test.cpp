// The solver wrapper's give-up callback: what it is told after each step
// and that returning true stops the solve there.

#include "fitting/least_squares.h"

#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// f_i = x0 + x1·t_i (+ 0·x2 when `idle`, a parameter the residuals do not
// depend on) − y_i over t = 0 ... 9: linear, so the Gauss–Newton model is
// the problem itself and promises exactly the least squares.
LeastSquaresProblem Line(const std::vector<double>& y, bool idle) {
    LeastSquaresProblem problem;
    problem.points = y.size();
    problem.parameters = idle ? 3 : 2;
    problem.residuals = [&y](std::span<const double> x, std::span<double> f) {
        for (std::size_t i = 0; i < y.size(); ++i) f[i] = x[0] + x[1] * static_cast<double>(i) - y[i];
    };
    problem.jacobian = [&y, idle](std::span<const double>, std::span<double> j) {
        const std::size_t p = idle ? 3 : 2;
        for (std::size_t i = 0; i < y.size(); ++i) {
            j[i * p] = 1;
            j[i * p + 1] = static_cast<double>(i);
            if (idle) j[i * p + 2] = 0;
        }
    };
    return problem;
}

TEST(LeastSquaresGiveUp, ToldTheModelsLeastSumAndStopsWhenAsked) {
    const std::vector<double> y{1.0, 2.9, 5.2, 7.1, 8.8, 11.3, 13.0, 14.8, 17.2, 19.1};
    // The least squares of the line by the closed form.
    double st = 0, sy = 0, stt = 0, sty = 0;
    const double n = static_cast<double>(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double t = static_cast<double>(i);
        st += t;
        sy += y[i];
        stt += t * t;
        sty += t * y[i];
    }
    const double slope = (n * sty - st * sy) / (n * stt - st * st);
    const double intercept = (sy - slope * st) / n;
    double least = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double r = intercept + slope * static_cast<double>(i) - y[i];
        least += r * r;
    }

    LeastSquaresProblem problem = Line(y, false);
    std::vector<double> told;
    double firstChi2 = 0;
    problem.giveUp = [&](std::span<const double>, double chi2, double lowest) {
        if (told.empty()) firstChi2 = chi2;
        told.push_back(lowest);
        return false;
    };
    const LeastSquaresSolution solved = SolveLeastSquares(problem, {0, 0}, 100);
    ASSERT_EQ(solved.outcome, LeastSquaresSolution::Outcome::Converged);
    ASSERT_FALSE(told.empty());
    EXPECT_GT(firstChi2, least * 1.001);  // the first step stops short of the minimum
    for (const double lowest : told) EXPECT_NEAR(lowest, least, 1e-9 * least);
    EXPECT_NEAR(solved.chi2, least, 1e-9 * least);

    // Stopped at the first step: the position reached, not converged.
    problem.giveUp = [](std::span<const double>, double, double) { return true; };
    const LeastSquaresSolution stopped = SolveLeastSquares(problem, {0, 0}, 100);
    EXPECT_EQ(stopped.outcome, LeastSquaresSolution::Outcome::GaveUp);
    EXPECT_EQ(stopped.iterations, 1);
    ASSERT_EQ(stopped.x.size(), 2U);
    EXPECT_TRUE(stopped.x[0] != 0 || stopped.x[1] != 0);

    // JᵀJ singular (a parameter the residuals ignore): the model promises
    // no bound.
    LeastSquaresProblem idle = Line(y, true);
    double idleLowest = 0;
    idle.giveUp = [&](std::span<const double>, double, double lowest) {
        idleLowest = lowest;
        return true;
    };
    SolveLeastSquares(idle, {0, 0, 0}, 100);
    EXPECT_EQ(idleLowest, -std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace quorvel
