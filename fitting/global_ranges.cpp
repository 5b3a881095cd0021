// Weights by spectral range and excluded ranges: resolved once to a weight
// and a mark per column, the excluded columns then left out of a gathered
// copy of the matrix and the results laid back over the column range.

#include <algorithm>
#include <cmath>
#include <limits>

#include "fitting/global_fit.h"
#include "fitting/global_fit_detail.h"
#include "fitting/global_messages.h"

namespace quorvel {

std::vector<double> SpectralAxis(std::span<const double> wavelengths, std::size_t columns) {
    if (wavelengths.size() != columns) return {};
    return {wavelengths.begin(), wavelengths.end()};
}

SpectralColumns ResolveSpectralRanges(const GlobalFitOptions& options, std::size_t columns) {
    SpectralColumns out;
    auto fail = [&](std::string status) {
        out.status = std::move(status);
        out.weights.clear();
        out.excluded.clear();
        return out;
    };
    if (!options.columnWeights.empty()) {
        if (options.columnWeights.size() != columns)
            return fail(GlobalWeightCountMessage(options.columnWeights.size(), columns));
        for (std::size_t c = 0; c < columns; ++c)
            if (!std::isfinite(options.columnWeights[c]) || !(options.columnWeights[c] > 0))
                return fail(GlobalBadWeightMessage(c + 1));
    }
    if (!options.axis.empty() && options.axis.size() != columns)
        return fail(GlobalAxisCountMessage(options.axis.size(), columns));
    std::vector<double> axis = options.axis;
    if (axis.empty())
        for (std::size_t c = 0; c < columns; ++c) axis.push_back(static_cast<double>(c + 1));
    for (std::size_t c = 0; c < columns; ++c)
        if (!std::isfinite(axis[c])) return fail(GlobalAxisNotANumberMessage(c + 1));
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (const double v : axis) {
        low = std::min(low, v);
        high = std::max(high, v);
    }

    out.weights = options.columnWeights.empty() ? std::vector<double>(columns, 1.0) : options.columnWeights;
    out.excluded.assign(columns, false);
    // Checks one range and calls `mark` on each column within it.
    auto apply = [&](bool excluded, std::size_t number, double from, double to, auto mark) -> std::string {
        if (!std::isfinite(from) || !std::isfinite(to)) return GlobalRangeNotANumberMessage(excluded, number);
        if (from > to) return GlobalRangeReversedMessage(excluded, number, from, to);
        bool hit = false;
        for (std::size_t c = 0; c < columns; ++c) {
            if (axis[c] >= from && axis[c] <= to) {
                mark(c);
                hit = true;
            }
        }
        if (!hit) return GlobalRangeHitsNothingMessage(excluded, number, from, to, low, high);
        return {};
    };
    for (std::size_t i = 0; i < options.rangeWeights.size(); ++i) {
        const SpectralWeight& w = options.rangeWeights[i];
        if (std::isfinite(w.from) && std::isfinite(w.to) && w.from <= w.to &&
            (!std::isfinite(w.weight) || !(w.weight > 0)))
            return fail(GlobalRangeWeightMessage(i + 1));
        std::string bad = apply(false, i + 1, w.from, w.to, [&](std::size_t c) { out.weights[c] *= w.weight; });
        if (!bad.empty()) return fail(std::move(bad));
    }
    for (std::size_t i = 0; i < options.exclude.size(); ++i) {
        const SpectralRange& e = options.exclude[i];
        std::string bad = apply(true, i + 1, e.from, e.to, [&](std::size_t c) { out.excluded[c] = true; });
        if (!bad.empty()) return fail(std::move(bad));
    }
    // The column range's columns must not all be left out (a column range
    // the fit refuses anyway is left to its own message).
    const std::size_t from = options.range.columnFrom.value_or(1), to = options.range.columnTo.value_or(columns);
    if (!options.exclude.empty() && from >= 1 && from <= to && to <= columns &&
        std::all_of(out.excluded.begin() + static_cast<std::ptrdiff_t>(from - 1),
                    out.excluded.begin() + static_cast<std::ptrdiff_t>(to), [](bool e) { return e; }))
        return fail(GlobalAllExcludedMessage());
    // Weights multiplied from several ranges may leave a double's range.
    for (std::size_t c = 0; c < columns; ++c)
        if (!std::isfinite(out.weights[c]) || !(out.weights[c] > 0)) return fail(GlobalBadWeightMessage(c + 1));
    return out;
}

GlobalFitResult detail::FitSpectralRanges(const SeriesMatrix& matrix, const GlobalFitOptions& options) {
    GlobalFitOptions inner = options;
    inner.rangeWeights.clear();
    inner.exclude.clear();
    inner.axis.clear();
    const std::size_t total = matrix.columns;
    const std::size_t from = options.range.columnFrom.value_or(1), to = options.range.columnTo.value_or(total);
    // A matrix or column range the fit refuses anyway: its own message.
    if (total == 0 || matrix.values.size() != matrix.times.size() * total || from < 1 || to < from || to > total)
        return FitGlobalColumns(matrix, inner);

    const SpectralColumns resolved = ResolveSpectralRanges(options, total);
    if (!resolved.status.empty()) {
        GlobalFitResult failed;
        failed.model = options.model;
        failed.status = resolved.status;
        return failed;
    }
    inner.columnWeights = resolved.weights;
    if (std::none_of(resolved.excluded.begin(), resolved.excluded.end(), [](bool e) { return e; }))
        return FitGlobalColumns(matrix, inner);

    // The kept columns of the column range, gathered: a matrix of their own
    // whose fit knows nothing of the others.
    std::vector<std::size_t> kept;  // 0-based in the series
    for (std::size_t c = from - 1; c < to; ++c)
        if (!resolved.excluded[c]) kept.push_back(c);
    if (kept.empty()) {
        GlobalFitResult failed;
        failed.model = options.model;
        failed.status = GlobalAllExcludedMessage();
        return failed;
    }
    const std::size_t rows = matrix.times.size(), n = kept.size();
    std::vector<double> values(rows * n);
    std::vector<double> weights(n);
    std::vector<std::size_t> numbers(n);
    for (std::size_t j = 0; j < n; ++j) {
        weights[j] = resolved.weights[kept[j]];
        numbers[j] = kept[j] + 1;
    }
    for (std::size_t r = 0; r < rows; ++r) {
        const double* row = matrix.values.data() + r * total;
        double* out = values.data() + r * n;
        for (std::size_t j = 0; j < n; ++j) out[j] = row[kept[j]];
    }
    inner.columnWeights = std::move(weights);
    inner.range.columnFrom.reset();
    inner.range.columnTo.reset();
    GlobalFitResult fit = FitGlobalColumns(SeriesMatrix{matrix.times, values, n}, inner, numbers);
    if (!fit.ok) return fit;

    // Back over the column range, NaN where a column was left out.
    const std::size_t width = to - from + 1;
    const double none = std::numeric_limits<double>::quiet_NaN();
    auto spread = [&](const std::vector<double>& packed, std::size_t blocks) {
        std::vector<double> wide(blocks * width, none);
        for (std::size_t b = 0; b < blocks; ++b)
            for (std::size_t j = 0; j < n; ++j) wide[b * width + kept[j] - (from - 1)] = packed[b * n + j];
        return wide;
    };
    fit.spectra = spread(fit.spectra, fit.components.size());
    if (!fit.fitted.empty()) fit.fitted = spread(fit.fitted, fit.records);
    if (!fit.residuals.empty()) fit.residuals = spread(fit.residuals, fit.records);
    fit.firstColumn = from - 1;
    fit.columns = width;
    return fit;
}

}  // namespace quorvel
