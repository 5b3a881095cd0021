#pragma once

#include <optional>
#include <span>
#include <vector>

#include "conversion/series.h"
#include "fitting/exponential_fit.h"

namespace quorvel {

// A rate fitted at one column holds for the band beneath it only where no
// neighbour band with another rate overlaps there; a weak overlap (a rising
// band's edge under a decaying band's peak) biases k by several σ while the
// fit itself looks perfect (r² 0.99996, random residuals, and a double
// exponential no better beyond noise). Across the band the overlap's share
// changes fast, so the same model fitted over the same window a little to
// either side gives rates that differ far beyond their σ. On the generated
// 490 nm case (noise 0.0005–0.001, columns 1.5 nm apart, 7 columns aside)
// that told 60 of 60 biased fits; with one rate in every band the
// difference stayed below 2.6 σ over 60 series.

// The columns on either side of `column` (band half-width `halfWidth`, so
// the bands do not share a column) at which the rates are fitted again:
// a thirtieth of the spectrum away, at least the band's width, clipped to
// 1 ... valueCount. One side may be the column itself where it lies near
// an edge; nullopt when the series has no room for a comparison.
struct NeighbourColumns {
    long long left = 0;
    long long right = 0;
};
std::optional<NeighbourColumns> RateCheckColumns(long long column, long long halfWidth, long long valueCount);

// |z| of the difference of two estimates of a rate beyond which the note
// is given: 4 σ, which independent noise passes once in 16 000 fits.
inline constexpr double kNeighbourRateLimit = 4.0;

// The traces at the RateCheckColumns, with the same half-width, over the
// records of the trace fitted (the same times); a side that is the column
// itself is left empty and the fit's own rate stands for it.
struct NeighbourTraces {
    long long leftColumn = 0, rightColumn = 0;
    std::vector<double> left, right;
};
std::optional<NeighbourTraces> NeighbourTracesOf(const Series& series, long long column, long long halfWidth);

// The note for `fit` (ok) of the trace at `times`: the same model over the
// same window on each neighbour trace; a note of kind
// RateChangesAcrossColumns when a rate (k, and k2 for exp2) differs between
// the two sides by more than kNeighbourRateLimit σ, else nullopt (also
// where a neighbour's fit cannot be made).
std::optional<FitNote> NeighbourRatesNote(const NeighbourTraces& neighbours, std::span<const double> times,
                                          const FitResult& fit);

// The fit of a trace as the front-ends make and show it: FitExponential,
// then the notes that need more than the trace: "peak column is a spike"
// first when `peakIsSpike` (the trace holds the channel of the series'
// spike), the rate check across columns last when `neighbours` is given.
FitResult FitTraceOfSeries(std::span<const double> times, std::span<const double> values, FitModel model,
                           std::optional<double> from, std::optional<double> to, bool peakIsSpike,
                           const NeighbourTraces* neighbours);

}  // namespace quorvel
