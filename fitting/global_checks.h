#pragma once

#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "fitting/global_fit.h"

// What the data of a global fit can hold: the checks made on a fit that
// converged, before it is called "ok". Each either refuses the fit (the
// numbers mean nothing: a status) or adds a note to it (the numbers are
// still the best the data give, but a reader must know their limits).
namespace quorvel {

// The fit as FitGlobal made it, in the data's units.
struct GlobalCheckInput {
    std::span<const double> times;  // the range's, `rows` of them
    // The range's values: data[r * ld + c] for r < rows, c < columns.
    const double* data = nullptr;
    std::size_t ld = 0, rows = 0, columns = 0;
    // The basis, function by function (components × rows), and the
    // amplitudes (components × columns), both in the fit's own order.
    std::span<const double> basis, amplitudes;
    // order[i]: the basis function of the result's component i.
    std::span<const std::size_t> order;
};

// The thresholds, in one place (docs/global-analysis.md gives their
// measured rates).
struct GlobalCheckLimits {
    // A rate whose decay over one time step (or the IRF's width) exceeds
    // this (e³ ≈ 20 times) is faster than the sampling resolves: a note;
    // beyond `refuseFast` it is a spike at time zero, not a rate: refused.
    double fast = 3, refuseFast = 1e3;
    // A rate whose k × time span is below this (it decays by less than
    // about a tenth over the range): a note; below `refuseSlow` refused.
    double slow = 0.1, refuseSlow = 1e-3;
    // Two fitted rates whose difference is below this many σ (their σ
    // combined): they may be one.
    double apart = 3;
    // A component's spectrum against its noise: Σ_c (a_c / σ(a_c))² below
    // columns + `zero` × √(2 × columns) (the χ² of pure noise is columns
    // ± √(2 × columns)) cannot be told from zero.
    double zero = 4;
    // The residuals' structure ratio (ResidualStructureRatio) above
    // structure + structureSmall / (rows × columns)^¼: a component may be
    // missing. Noise alone gives about 1, spread the more the smaller the
    // matrix (its noise levels are estimated from fewer residuals).
    double structure = 1.25, structureSmall = 2;
    double StructureLimit(std::size_t rows, std::size_t columns) const {
        return structure + structureSmall / std::sqrt(std::sqrt(static_cast<double>(rows * columns)));
    }
};

struct GlobalCheckOutcome {
    std::string status;  // empty when the fit stands
    std::vector<GlobalNote> notes;
};

// The checks, on `fit` (its components, σ and IRF filled; its residuals
// used when kept, recomputed from the basis otherwise).
GlobalCheckOutcome CheckGlobalFit(const GlobalCheckInput& input, const GlobalFitResult& fit,
                                  const GlobalCheckLimits& limits = {});

// Whether every column is constant over the range (to rounding): data that
// hold no decay at all.
bool ColumnsConstant(const double* data, std::size_t ld, std::size_t rows, std::size_t columns);

// The residuals' structure against noise: the largest singular value of
// the residuals (rows × columns, row by row), each column divided by its
// noise, over √rows + √columns, which noise alone gives (about 1). The
// noise is taken from successive differences in time (ColumnNoise of
// them, over √2): a smooth structure left in a column hardly enters them,
// so it cannot hide by raising the noise it is measured against. `floor`:
// the lowest noise level (the data's rounding).
double ResidualStructureRatio(std::span<const double> residuals, std::size_t rows, std::size_t columns,
                              std::size_t fittedPerColumn, double floor);

// The largest singular value of a rows × columns matrix (row by row):
// exact through its Gram matrix when one side is small, otherwise by a few
// passes of a randomised block power iteration (a slight underestimate).
double LargestSingularValue(std::span<const double> matrix, std::size_t rows, std::size_t columns);

// Each component's spectrum against its noise: Σ_c a_ic² / (V_ii σ_c²),
// V = (ΦᵀΦ)⁻¹ for the basis Φ (components × rows) and σ_c each column's
// noise; about `columns` for a component that is not there. Empty when the
// basis' Gram matrix cannot be inverted.
std::vector<double> ComponentSignificance(std::span<const double> basis, std::span<const double> amplitudes,
                                          std::size_t components, std::size_t rows, std::size_t columns,
                                          std::span<const double> noise);

}  // namespace quorvel
