/*
 * Fits a trace and adds a note when its rate would not hold in the columns around it.
 * NeighbourTracesOf asks RateCheckColumns for the two side columns and extracts their traces;
 * FitTraceOfSeries fits the trace itself and passes that result with them to NeighbourRatesNote,
 * which refits both sides and compares the rates. An empty side trace means "the fitted column
 * itself" on both ends of this path. Whatever prevents the comparison leaves out the note and
 * keeps the fit.
 */
#include "fitting/neighbour_rates.h"

#include <algorithm>
#include <cmath>

#include "conversion/peak_spike.h"
#include "fitting/fit_messages.h"

namespace quorvel {

std::optional<NeighbourColumns> RateCheckColumns(long long column, long long halfWidth, long long valueCount) {
    if (valueCount < 2 || column < 1 || column > valueCount || halfWidth < 0 || halfWidth >= valueCount)
        return std::nullopt;
    // A thirtieth of the spectrum: 7 columns of 200 over 300 nm (10 nm);
    // nearer, the overlap's share changes too little to show above noise.
    const long long step = std::max({1LL, (valueCount + 15) / 30, 2 * halfWidth + 1});
    // With 200 columns and half-width 2 the step is max(1, 215 / 30 = 7, 5) = 7: column 50 gives
    // 43 and 57, and column 3 gives 1 and 10 after clipping.
    const NeighbourColumns columns{std::max(1LL, column - step), std::min(valueCount, column + step)};
    // Near an edge one side is the column itself; both near edges (a band
    // as wide as the series) leave nothing to compare.
    if (columns.right - columns.left < step) return std::nullopt;
    return columns;
}

namespace {

// The signed difference in units of the combined σ: 0.55 ± 0.03 against 0.30 ± 0.04 gives 0.25 /
// 0.05 = 5. A zero or NaN spread gives 0, so such a pair cannot raise the note.
double Z(const Estimate& a, const Estimate& b) {
    const double spread = std::hypot(a.sigma, b.sigma);
    return spread > 0 ? (a.value - b.value) / spread : 0;
}

}  // namespace

std::optional<NeighbourTraces> NeighbourTracesOf(const Series& series, long long column, long long halfWidth) {
    const std::optional<NeighbourColumns> columns = RateCheckColumns(column, halfWidth, series.valueCount);
    // Without records the side traces would be empty too, and be taken for the fitted column.
    if (!columns || series.records == 0) return std::nullopt;
    NeighbourTraces traces{columns->left, columns->right, {}, {}};
    const auto valuesAt = [&](long long at) {
        return at == column ? std::vector<double>() : TraceAt(series, at, static_cast<int>(halfWidth)).values;
    };
    traces.left = valuesAt(columns->left);
    traces.right = valuesAt(columns->right);
    return traces;
}

std::optional<FitNote> NeighbourRatesNote(const NeighbourTraces& neighbours, std::span<const double> times,
                                          const FitResult& fit) {
    if (!fit.ok) return std::nullopt;
    // Uses the window the fit settled on, fit.from to fit.to, so that neither side picks a default
    // window of its own.
    const auto fitOf = [&](const std::vector<double>& values) -> std::optional<FitResult> {
        if (values.empty()) return fit;
        if (values.size() != times.size()) return std::nullopt;
        // Only the rates are compared: the notes' checks would be thrown away.
        FitResult result = FitExponentialNumbers(times, values, fit.model, fit.from, fit.to);
        if (!result.ok) return std::nullopt;
        return result;
    };
    const std::optional<FitResult> left = fitOf(neighbours.left);
    if (!left) return std::nullopt;
    const std::optional<FitResult> right = fitOf(neighbours.right);
    if (!right) return std::nullopt;
    bool differs = std::fabs(Z(left->k, right->k)) > kNeighbourRateLimit;
    if (left->k2 && right->k2) differs = differs || std::fabs(Z(*left->k2, *right->k2)) > kNeighbourRateLimit;
    if (!differs) return std::nullopt;
    return FitNote{FitNoteKind::RateChangesAcrossColumns, FitRateChangesAcrossColumnsNote()};
}

FitResult FitTraceOfSeries(std::span<const double> times, std::span<const double> values, FitModel model,
                           std::optional<double> from, std::optional<double> to, bool peakIsSpike,
                           const NeighbourTraces* neighbours) {
    FitResult fit = FitExponential(times, values, model, from, to);
    // Both notes speak of a rate, so a failed fit goes back with its status alone.
    if (!fit.ok) return fit;
    if (peakIsSpike) fit.notes.insert(fit.notes.begin(), {FitNoteKind::PeakIsSpike, kPeakSpikeNote});
    if (neighbours != nullptr) {
        if (std::optional<FitNote> note = NeighbourRatesNote(*neighbours, times, fit)) fit.notes.push_back(*note);
    }
    return fit;
}

}  // namespace quorvel
