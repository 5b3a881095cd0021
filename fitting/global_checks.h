#pragma once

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
    // A component's spectrum against its noise: Σ_c (a_c / σ(a_c))² below
    // columns + `zero` × √(2 × columns) (the χ² of pure noise is columns
    // ± √(2 × columns)) cannot be told from zero.
    double zero = 4;
    // The noise-weighted residuals' largest singular value above this
    // many times √rows + √columns (what noise alone gives): structure.
    double structure = 1.3;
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
