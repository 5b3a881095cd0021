#pragma once

// The pieces of the global fit shared between fitting/global_fit.cpp (the
// variable projection) and fitting/global_weights.cpp (column weights, unit
// scaling, the noise and spike rules). Not for callers outside fitting/.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "fitting/global_fit.h"

namespace quorvel::detail {

// The fit of the data as they are: no column weights, times as given (the
// values are scaled to about 1 inside). FitGlobal calls it with weighted or
// rescaled copies. `columnNumbers`, one per matrix column when the matrix
// is a gathered copy of some of the series' columns, are those columns'
// 1-based numbers in the series, as the messages give them.
GlobalFitResult FitGlobalPlain(const SeriesMatrix& matrix, const GlobalFitOptions& options,
                               std::span<const std::size_t> columnNumbers = {});

// FitGlobal without spectral ranges (options.rangeWeights and
// options.exclude are not read): column weights, noise weights and the unit
// scaling, with messages numbering columns as `columnNumbers` says (see
// FitGlobalPlain).
GlobalFitResult FitGlobalColumns(const SeriesMatrix& matrix, const GlobalFitOptions& options,
                                 std::span<const std::size_t> columnNumbers = {});

// The fit with options.rangeWeights or options.exclude given: resolved by
// ResolveSpectralRanges, the kept columns gathered, fitted by
// FitGlobalColumns and the results laid back over the range's columns.
GlobalFitResult FitSpectralRanges(const SeriesMatrix& matrix, const GlobalFitOptions& options);

// The degrees of freedom σ's χ² is divided by: N − p − q·n, the points less
// the nonlinear parameters and the spectra's values (q components × n
// columns). Below 1 when the model takes every point.
double SigmaDegreesOfFreedom(std::size_t records, std::size_t columns, std::size_t components,
                             std::size_t parameters);

// data·scale − basisᵀ·amplitudes, records × columns row by row: `data` row
// r at data + r·ld, `basis` q functions of `records` values each,
// `amplitudes` q × columns (in the scaled units).
std::vector<double> ScaledResiduals(const double* data, std::size_t ld, std::size_t records, std::size_t columns,
                                    double scale, const std::vector<double>& basis, std::size_t q,
                                    const std::vector<double>& amplitudes);

// Each column's noise level as the rules below take it: ColumnNoise of the
// residuals (records × columns, q amplitudes fitted in each column), pooled
// until a level rests on about 30 degrees of freedom (a column of few
// records keeps only m − q of its m residuals' worth). Over more than
// kLevelRecords records, from that many evenly spaced ones: a level from
// 256 residuals is within 6 % and the medians of every record took longer
// than the fit.
inline constexpr std::size_t kLevelRecords = 256;
std::vector<double> ResidualLevels(std::span<const double> residuals, std::size_t records, std::size_t columns,
                                   std::size_t q);

// A residual that the model cannot be: beyond kSpikeTimesNoise times its own
// column's noise (`levels`, ColumnNoise of the residuals) and standing out
// as far from its time neighbours' mean, and that jump as far from the
// median of the nearest columns' jumps at the same time, so that neither a
// smooth misfit in time (a fast feature the model follows only roughly) nor
// one shared by neighbouring columns (a component the model lacks) is one.
// The largest such, in units of its column's noise; none when there is
// none. The residuals and `values` (row r at values + r·ld) are in the
// fit's scale (the data's largest value about 1). Levels below kNoiseFloor
// are raised to it (noise-free data round at 1e-16), and a residual within
// kRoundingShare of its own value is none (an export's digits round each
// value by a share of itself, far above the small values' noise).
struct Spike {
    std::size_t row = 0, column = 0;  // 0-based in the residuals
    double timesNoise = 0;
};
inline constexpr double kSpikeTimesNoise = 10;
inline constexpr double kNoiseFloor = 1e-9;
inline constexpr double kRoundingShare = 1e-5;
std::optional<Spike> FindSpike(std::span<const double> residuals, std::size_t records, std::size_t columns,
                               std::span<const double> levels, const double* values, std::size_t ld, double scale,
                               double timesNoise = kSpikeTimesNoise);

// The data alone, for a spike the fit could not be made with: a value far
// off the mean of
// the records beside it (in units of that difference's robust spread in its
// column), alone among the columns as FindSpike asks. Such a spike is far
// beyond what noise or a fast rise shared by the columns give:
// kScreenTimesNoise. None when there is none.
inline constexpr double kScreenTimesNoise = 30;
std::optional<Spike> ScreenForSpike(const double* values, std::size_t ld, std::size_t records, std::size_t columns,
                                    double scale);

// The residuals of a fit made (data·scale − basisᵀ·amplitudes, as
// ScaledResiduals) reviewed in blocks of rows, without the whole matrix in
// memory: their sum of squares, the columns' levels (ResidualLevels) and
// the spike FindSpike finds.
struct ResidualReview {
    double chi2 = 0;
    std::vector<double> levels;
    std::optional<Spike> spike;
};
ResidualReview ReviewResiduals(const double* data, std::size_t ld, std::size_t records, std::size_t columns,
                               double scale, const std::vector<double>& basis, std::size_t q,
                               const std::vector<double>& amplitudes);

// The spread of the columns' noise (NoiseSpread, levels below
// kNoteNoiseFloor of the data's largest value raised to it: an export's
// rounding, not noise) beyond which an unweighted fit says that σ assumes
// one level; below it, what sampling the noise of few records gives.
inline constexpr double kNoiseSpreadNote = 3;
inline constexpr double kNoteNoiseFloor = 1e-6;
std::optional<GlobalNote> NoiseNote(std::span<const double> levels);

}  // namespace quorvel::detail
