// The global fit as callers ask for it: column weights (given, or each
// column's inverse noise), times rescaled to a span of about 1, and the
// rules on the fit's residuals (spikes per column, noise that differs
// between columns). The variable projection itself is in global_fit.cpp.

#include <algorithm>
#include <cmath>
#include <utility>

#include "fitting/column_noise.h"
#include "fitting/global_fit.h"
#include "fitting/global_fit_detail.h"
#include "fitting/global_messages.h"
#include "fitting/linear_algebra.h"

namespace quorvel {
namespace detail {

double SigmaDegreesOfFreedom(std::size_t records, std::size_t columns, std::size_t components,
                             std::size_t parameters) {
    return static_cast<double>(records * columns) - static_cast<double>(parameters) -
           static_cast<double>(components * columns);
}

std::vector<double> ScaledResiduals(const double* data, std::size_t ld, std::size_t records, std::size_t columns,
                                    double scale, const std::vector<double>& basis, std::size_t q,
                                    const std::vector<double>& amplitudes) {
    std::vector<double> residuals(records * columns);
    for (std::size_t r = 0; r < records; ++r) {
        const double* row = data + r * ld;
        double* out = residuals.data() + r * columns;
        for (std::size_t c = 0; c < columns; ++c) out[c] = scale * row[c];
    }
    linalg::Gemm(true, false, records, columns, q, -1.0, basis.data(), records, amplitudes.data(), columns, 1.0,
                 residuals.data(), columns);
    return residuals;
}

std::vector<double> ResidualLevels(std::span<const double> residuals, std::size_t records, std::size_t columns,
                                   std::size_t q) {
    if (records <= kLevelRecords) {
        const std::size_t minimum = (30 * records + (records - q) - 1) / (records - q);
        return ColumnNoise(residuals, records, columns, q, minimum);
    }
    std::vector<double> rows(kLevelRecords * columns);
    for (std::size_t i = 0; i < kLevelRecords; ++i) {
        const std::size_t r = i * (records - 1) / (kLevelRecords - 1);
        std::copy_n(residuals.begin() + static_cast<std::ptrdiff_t>(r * columns), columns,
                    rows.begin() + static_cast<std::ptrdiff_t>(i * columns));
    }
    // The fitted amplitudes took q of all the records' freedom, not of these.
    const double correction = std::sqrt((1.0 - static_cast<double>(q) / static_cast<double>(kLevelRecords)) /
                                        (1.0 - static_cast<double>(q) / static_cast<double>(records)));
    std::vector<double> levels = ColumnNoise(rows, kLevelRecords, columns, q, 31);
    for (double& v : levels) v *= correction;
    return levels;
}

namespace {

// FindSpike over rows [from, to) of a series of `records`, the residuals of
// rows [first, first + held) in `window` (two more on each side where the
// series has them).
std::optional<Spike> FindSpikeIn(const double* window, std::size_t first, std::size_t from, std::size_t to,
                                 std::size_t records, std::size_t columns, std::span<const double> levels,
                                 const double* values, std::size_t ld, double scale, double timesNoise) {
    std::vector<double> level(columns);
    for (std::size_t c = 0; c < columns; ++c) level[c] = std::max(levels[c], kNoiseFloor);
    auto at = [&](std::size_t r, std::size_t c) { return window[(r - first) * columns + c]; };
    // What sets a residual apart from the records beside it in time: a
    // spike stands alone there, while a misfit of a real feature is shared
    // by its neighbours. The first and last records against the line
    // through the next two: a misfit of a fast decay (a component the model
    // lacks) falls steeply there, a spike does not.
    auto alone = [&](std::size_t r, std::size_t c) {
        if (records < 3) return at(r, c);
        if (r == 0) return at(0, c) - (2 * at(1, c) - at(2, c));
        if (r + 1 == records) return at(r, c) - (2 * at(r - 1, c) - at(r - 2, c));
        return at(r, c) - 0.5 * (at(r - 1, c) + at(r + 1, c));
    };
    std::optional<Spike> worst;
    std::vector<double> near;
    near.reserve(6);
    for (std::size_t r = from; r < to; ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            const double v = at(r, c);
            const double limit = timesNoise * level[c] + kRoundingShare * std::fabs(scale * values[r * ld + c]);
            if (!(std::fabs(v) > limit)) continue;
            const double own = alone(r, c);
            if (!(std::fabs(own) > limit)) continue;
            // And alone among the columns: a component the model lacks, or
            // a fast rise the model follows only roughly, leave about the
            // same jump in the columns beside (spectra are smooth). Against
            // the median of the six nearest columns' jumps (fewer in a
            // narrow range), so that a spike spanning a channel or two
            // stands out and the columns beside a spike do not.
            if (columns > 1) {
                near.clear();
                for (std::size_t d = 1; near.size() < 6 && d < columns; ++d) {
                    if (c >= d) near.push_back(alone(r, c - d));
                    if (c + d < columns && near.size() < 6) near.push_back(alone(r, c + d));
                }
                const std::size_t half = near.size() / 2;
                std::nth_element(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(half), near.end());
                double middle = near[half];
                if (near.size() % 2 == 0)
                    middle = 0.5 * (middle + *std::max_element(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(half)));
                if (!(std::fabs(own - middle) > limit)) continue;
            }
            const double ratio = std::fabs(v) / level[c];
            if (!worst || ratio > worst->timesNoise) worst = Spike{r, c, ratio};
        }
    }
    return worst;
}

// Rows [from, to) of data·scale − basisᵀ·amplitudes into `out`.
void ResidualRows(const double* data, std::size_t ld, std::size_t records, std::size_t columns, double scale,
                  const std::vector<double>& basis, std::size_t q, const std::vector<double>& amplitudes,
                  std::size_t from, std::size_t to, double* out) {
    for (std::size_t r = from; r < to; ++r) {
        const double* row = data + r * ld;
        double* o = out + (r - from) * columns;
        for (std::size_t c = 0; c < columns; ++c) o[c] = scale * row[c];
    }
    linalg::Gemm(true, false, to - from, columns, q, -1.0, basis.data() + from, records, amplitudes.data(), columns,
                 1.0, out, columns);
}

}  // namespace

std::optional<Spike> FindSpike(std::span<const double> residuals, std::size_t records, std::size_t columns,
                               std::span<const double> levels, const double* values, std::size_t ld, double scale,
                               double timesNoise) {
    return FindSpikeIn(residuals.data(), 0, 0, records, records, columns, levels, values, ld, scale, timesNoise);
}

ResidualReview ReviewResiduals(const double* data, std::size_t ld, std::size_t records, std::size_t columns,
                               double scale, const std::vector<double>& basis, std::size_t q,
                               const std::vector<double>& amplitudes) {
    ResidualReview review;
    const std::size_t m = records, n = columns;
    constexpr std::size_t kBlock = 64;
    if (m <= kLevelRecords) {
        // Few records: the whole matrix is small.
        const std::vector<double> all = ScaledResiduals(data, ld, m, n, scale, basis, q, amplitudes);
        for (std::size_t r0 = 0; r0 < m; r0 += kBlock) {
            const std::size_t b = std::min(kBlock, m - r0);
            double sum = 0;
            for (std::size_t i = r0 * n; i < (r0 + b) * n; ++i) sum += all[i] * all[i];
            review.chi2 += sum;
        }
        review.levels = ResidualLevels(all, m, n, q);
        review.spike = FindSpike(all, m, n, review.levels, data, ld, scale);
        return review;
    }
    // In blocks of rows, never the whole matrix: χ² and the records the
    // levels are taken from, then each block with two rows on either side
    // for the spike rule.
    std::vector<double> block((kBlock + 4) * n), sampled(kLevelRecords * n);
    std::size_t next = 0;  // the next sampled record's number
    auto sampledRow = [&](std::size_t i) { return i * (m - 1) / (kLevelRecords - 1); };
    for (std::size_t r0 = 0; r0 < m; r0 += kBlock) {
        const std::size_t b = std::min(kBlock, m - r0);
        ResidualRows(data, ld, m, n, scale, basis, q, amplitudes, r0, r0 + b, block.data());
        double sum = 0;
        for (std::size_t i = 0; i < b * n; ++i) sum += block[i] * block[i];
        review.chi2 += sum;
        while (next < kLevelRecords && sampledRow(next) < r0 + b) {
            std::copy_n(block.begin() + static_cast<std::ptrdiff_t>((sampledRow(next) - r0) * n), n,
                        sampled.begin() + static_cast<std::ptrdiff_t>(next * n));
            ++next;
        }
    }
    const double correction = std::sqrt((1.0 - static_cast<double>(q) / static_cast<double>(kLevelRecords)) /
                                        (1.0 - static_cast<double>(q) / static_cast<double>(m)));
    review.levels = ColumnNoise(sampled, kLevelRecords, n, q, 31);
    for (double& v : review.levels) v *= correction;
    for (std::size_t r0 = 0; r0 < m; r0 += kBlock) {
        const std::size_t b = std::min(kBlock, m - r0);
        const std::size_t first = r0 >= 2 ? r0 - 2 : 0, last = std::min(m, r0 + b + 2);
        ResidualRows(data, ld, m, n, scale, basis, q, amplitudes, first, last, block.data());
        const std::optional<Spike> found = FindSpikeIn(block.data(), first, r0, r0 + b, m, n, review.levels, data, ld,
                                                       scale, kSpikeTimesNoise);
        if (found && (!review.spike || found->timesNoise > review.spike->timesNoise)) review.spike = found;
    }
    return review;
}

std::optional<Spike> ScreenForSpike(const double* values, std::size_t ld, std::size_t records, std::size_t columns,
                                    double scale) {
    if (records < 3) return std::nullopt;
    // Each value less the records beside it, as FindSpike's jump: the mean
    // of the two around it, or at the ends the line through the next two.
    std::vector<double> off(records * columns);
    for (std::size_t r = 0; r < records; ++r) {
        const double* row = values + r * ld;
        const bool end = r == 0 || r + 1 == records;
        const double* one = values + (r == 0 ? 1 : r + 1 == records ? r - 1 : r - 1) * ld;
        const double* two = values + (r == 0 ? 2 : r + 1 == records ? r - 2 : r + 1) * ld;
        for (std::size_t c = 0; c < columns; ++c)
            off[r * columns + c] = scale * (end ? row[c] - (2 * one[c] - two[c]) : row[c] - 0.5 * (one[c] + two[c]));
    }
    // Levels below an export's rounding are raised to it: on noise-free
    // data the columns' levels are their digits' rounding, which differs
    // from column to column while a fast rise is shared.
    std::vector<double> levels = ColumnNoise(off, records, columns);
    for (double& v : levels) v = std::max(v, kNoteNoiseFloor);
    return FindSpike(off, records, columns, levels, values, ld, scale, kScreenTimesNoise);
}

std::optional<GlobalNote> NoiseNote(std::span<const double> levels) {
    std::vector<double> floored(levels.begin(), levels.end());
    for (double& v : floored) v = std::max(v, kNoteNoiseFloor);
    const double spread = NoiseSpread(floored);
    if (!(spread > kNoiseSpreadNote)) return std::nullopt;
    return GlobalNote{GlobalNoteKind::NoiseDiffersBetweenColumns, GlobalNoiseDiffersNote(spread)};
}

}  // namespace detail

namespace {

GlobalFitResult Failed(const GlobalFitOptions& options, std::string status) {
    GlobalFitResult failed;
    failed.model = options.model;
    failed.status = std::move(status);
    return failed;
}

// A power of two that brings the times' span to about 1 where it lies far
// from it (the solver's steps, the start grid and the IRF's terms are then
// in the range they were made for); 1 for spans the fit takes as they are,
// so that such series give the digits they always gave. Exact: times ×
// 2^e and rates × 2^−e multiply to the same products.
double TimeScale(std::span<const double> times) {
    if (times.size() < 2) return 1;
    const double span = times.back() - times.front();
    if (!std::isfinite(span) || !(span > 0)) return 1;
    if (span >= 0x1p-20 && span <= 0x1p20) return 1;
    return std::ldexp(1.0, -std::ilogb(span));
}

// The fit with column weights `weights` (one per series column, or empty)
// and times rescaled by TimeScale, every result back in the data's units.
GlobalFitResult FitWeightedScaled(const SeriesMatrix& matrix, const GlobalFitOptions& options,
                                  const std::vector<double>& weights, std::span<const std::size_t> numbers) {
    const double ts = TimeScale(matrix.times);
    const bool weighted = std::any_of(weights.begin(), weights.end(), [](double w) { return w != 1; });
    GlobalFitOptions plain = options;
    plain.columnWeights.clear();
    plain.noiseWeights = false;
    if (ts == 1 && !weighted) return detail::FitGlobalPlain(matrix, plain, numbers);

    std::vector<double> times, values;
    SeriesMatrix view = matrix;
    if (ts != 1) {
        times.assign(matrix.times.begin(), matrix.times.end());
        for (double& t : times) t *= ts;
        view.times = times;
        if (plain.range.timeFrom) *plain.range.timeFrom *= ts;
        if (plain.range.timeTo) *plain.range.timeTo *= ts;
        for (double& k : plain.fixedRates) k /= ts;
        if (plain.irf) {
            plain.irf->mu *= ts;
            plain.irf->sigma *= ts;
        }
    }
    if (weighted && matrix.columns > 0 && matrix.values.size() % matrix.columns == 0) {
        values.assign(matrix.values.begin(), matrix.values.end());
        for (std::size_t i = 0; i < values.size(); ++i) values[i] *= weights[i % matrix.columns];
        view.values = values;
    }
    GlobalFitResult fit = detail::FitGlobalPlain(view, plain, numbers);
    if (!fit.ok) return fit;

    for (GlobalComponent& c : fit.components) {
        if (c.isOffset) continue;
        c.k = {c.k.value * ts, c.k.sigma * ts};
        c.tau = {c.tau.value / ts, c.tau.sigma / ts};
    }
    for (std::optional<Estimate>* e : {&fit.irfMu, &fit.irfSigma})
        if (*e) **e = {(*e)->value / ts, (*e)->sigma / ts};
    fit.t0 = matrix.times[fit.firstRecord];
    fit.times.assign(matrix.times.begin() + static_cast<std::ptrdiff_t>(fit.firstRecord),
                     matrix.times.begin() + static_cast<std::ptrdiff_t>(fit.firstRecord + fit.records));
    if (weighted) {
        const std::size_t n = fit.columns;
        for (std::size_t i = 0; i < fit.spectra.size(); ++i) fit.spectra[i] /= weights[fit.firstColumn + i % n];
        for (std::size_t i = 0; i < fit.fitted.size(); ++i) {
            const std::size_t r = i / n, c = i % n;
            fit.fitted[i] /= weights[fit.firstColumn + c];
            fit.residuals[i] = matrix.values[(fit.firstRecord + r) * matrix.columns + fit.firstColumn + c] - fit.fitted[i];
        }
    }
    bool finite = std::all_of(fit.spectra.begin(), fit.spectra.end(), [](double v) { return std::isfinite(v); }) &&
                  std::all_of(fit.fitted.begin(), fit.fitted.end(), [](double v) { return std::isfinite(v); });
    for (const GlobalComponent& c : fit.components)
        finite = finite && std::isfinite(c.k.value) && std::isfinite(c.k.sigma) && std::isfinite(c.tau.value) &&
                 std::isfinite(c.tau.sigma);
    if (!finite) return Failed(options, GlobalOutOfRangeMessage());
    return fit;
}

// Each column's weight divided by its noise as `fit`'s residuals (in the
// data's units) show it. A level far below the others' (a column the model
// follows exactly, a clipped channel) is raised to a thousandth of their
// median so that no column takes the fit over.
std::vector<double> NoiseWeights(const GlobalFitResult& fit, std::size_t seriesColumns,
                                 const std::vector<double>& given) {
    std::vector<double> weights = given.empty() ? std::vector<double>(seriesColumns, 1.0) : given;
    // At least 150 residuals to a level (neighbouring columns pooled for
    // fewer records): weights off by the 20 % that 30 give make σ too small.
    std::vector<double> levels = ColumnNoise(fit.residuals, fit.records, fit.columns, fit.components.size(), 150);
    std::vector<double> positive;
    for (const double v : levels)
        if (v > 0 && std::isfinite(v)) positive.push_back(v);
    if (positive.empty()) return weights;
    std::nth_element(positive.begin(), positive.begin() + static_cast<std::ptrdiff_t>(positive.size() / 2),
                     positive.end());
    const double floor = 1e-3 * positive[positive.size() / 2];
    for (std::size_t c = 0; c < fit.columns; ++c) weights[fit.firstColumn + c] /= std::max(levels[c], floor);
    // The weights' own scale does not matter; about 1 keeps the products
    // in range.
    double largest = 0;
    for (std::size_t c = 0; c < fit.columns; ++c) largest = std::max(largest, weights[fit.firstColumn + c]);
    if (largest > 0 && std::isfinite(largest))
        for (double& w : weights) w = std::max(w / largest, 1e-300);
    return weights;
}

}  // namespace

GlobalFitResult FitGlobal(const SeriesMatrix& matrix, const GlobalFitOptions& options) {
    if (!options.rangeWeights.empty() || !options.exclude.empty()) return detail::FitSpectralRanges(matrix, options);
    return detail::FitGlobalColumns(matrix, options);
}

GlobalFitResult detail::FitGlobalColumns(const SeriesMatrix& matrix, const GlobalFitOptions& options,
                                         std::span<const std::size_t> numbers) {
    if (!options.columnWeights.empty()) {
        if (options.columnWeights.size() != matrix.columns)
            return Failed(options, GlobalWeightCountMessage(options.columnWeights.size(), matrix.columns));
        for (std::size_t c = 0; c < matrix.columns; ++c)
            if (!std::isfinite(options.columnWeights[c]) || !(options.columnWeights[c] > 0))
                return Failed(options, GlobalBadWeightMessage(c + 1));
    }
    if (!options.noiseWeights) return FitWeightedScaled(matrix, options, options.columnWeights, numbers);

    // A fit as given, then twice with the noise its residuals show: the
    // first fit's residuals hold its misfit where the noisy columns pulled
    // it, the second's hardly any.
    GlobalFitOptions stage = options;
    stage.keepMatrices = true;
    GlobalFitResult fit = FitWeightedScaled(matrix, stage, options.columnWeights, numbers);
    for (int refit = 0; refit < 2 && fit.ok; ++refit) {
        const std::vector<double> weights = NoiseWeights(fit, matrix.columns, options.columnWeights);
        if (refit == 1) stage.keepMatrices = options.keepMatrices;
        fit = FitWeightedScaled(matrix, stage, weights, numbers);
    }
    std::erase_if(fit.notes, [](const GlobalNote& n) { return n.kind == GlobalNoteKind::NoiseDiffersBetweenColumns; });
    return fit;
}

}  // namespace quorvel
