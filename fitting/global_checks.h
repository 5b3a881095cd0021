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
    // The range's largest value in magnitude; found here when 0.
    double largest = 0;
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
    // columns + `zero` × √(2 × columns) cannot be told from zero. Pure noise
    // gives columns ± √(2 × columns), and more where the fit chose the
    // component's rate to fit that noise: hence 8, not 3.
    double zero = 8;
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

// The checks, on `fit` (its components, σ and IRF filled).
GlobalCheckOutcome CheckGlobalFit(const GlobalCheckInput& input, const GlobalFitResult& fit,
                                  const GlobalCheckLimits& limits = {});

// Whether every column is constant over the range (to rounding): data that
// hold no decay at all.
bool ColumnsConstant(const double* data, std::size_t ld, std::size_t rows, std::size_t columns);

// The residuals of a fit, data − ΦᵀA, read without forming them whole (a
// series of 10 000 × 1000 would take another 80 MB): row by row, and in
// products with a few vectors. Without a basis the data are the residuals.
struct GlobalResiduals {
    const double* data = nullptr;  // data[r * ld + c]
    std::size_t ld = 0, rows = 0, columns = 0;
    std::span<const double> basis;       // components × rows
    std::span<const double> amplitudes;  // components × columns
    std::size_t Components() const { return rows == 0 ? 0 : basis.size() / rows; }
    void Row(std::size_t r, double* out) const;
};

// Each column's noise level in the residuals: ColumnNoise of rows spread
// evenly over them (all of them up to 65 536 values, then as many as fit
// in that, at least 128), or with `differences` of as many successive
// differences (over √2), scaled back for the components the fit took out
// of each column. Differences hardly see a smooth structure left in a
// column, so that it cannot hide by raising the noise it is measured
// against.
std::vector<double> ResidualNoise(const GlobalResiduals& residuals, bool differences);

// The residuals' structure against noise: the largest singular value of
// the residuals with each column divided by its noise (ResidualNoise from
// differences, no lower than `floor`, the data's rounding), over √rows +
// √columns, which noise alone gives: about 1 for noise.
double ResidualStructureRatio(const GlobalResiduals& residuals, double floor);

// The largest singular value of the residuals with column c multiplied by
// scale[c]: exact through the Gram matrix when one side has at most 64 and
// the matrix is small; otherwise by a randomised block power iteration (a
// slight underestimate, a few per cent for noise, whose values crowd
// together; close for a structure, which stands apart).
double LargestSingularValue(const GlobalResiduals& residuals, std::span<const double> scale);

// The same of a plain rows × columns matrix, row by row.
double LargestSingularValue(std::span<const double> matrix, std::size_t rows, std::size_t columns);

// Each component's spectrum against its noise: Σ_c a_ic² / (V_ii σ_c²),
// V = (ΦᵀΦ)⁻¹ for the basis Φ (components × rows) and σ_c each column's
// noise; about `columns` for a component that is not there. Empty when the
// basis' Gram matrix cannot be inverted.
std::vector<double> ComponentSignificance(std::span<const double> basis, std::span<const double> amplitudes,
                                          std::size_t components, std::size_t rows, std::size_t columns,
                                          std::span<const double> noise);

}  // namespace quorvel
