/*
 * Estimates a noise level per column from a fit's residuals, then reduces those levels to one
 * ratio. ColumnNoise pools a window of columns and runs Median twice, once for the centre and once
 * for the distances from it. NoiseSpread can take its result directly, since it drops the zeros
 * left for columns without data.
 */
#include "fitting/column_noise.h"

#include <algorithm>
#include <cmath>

namespace quorvel {
namespace {

// Reorders `values` in place and needs at least one element. For an even count it averages the
// middle two: {4, 1, 3, 2} gives upper 3, lower 2 and so 2.5.
double Median(std::vector<double>& values) {
    const std::size_t half = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half), values.end());
    const double upper = values[half];
    if (values.size() % 2 == 1) return upper;
    // nth_element left nothing larger than `upper` before `half`, so the largest there is the
    // lower middle value.
    const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half));
    return lower + (upper - lower) / 2;
}

}  // namespace

std::vector<double> ColumnNoise(std::span<const double> residuals, std::size_t rows, std::size_t columns,
                                std::size_t fittedPerColumn, std::size_t minimum) {
    std::vector<double> levels(columns, 0.0);
    if (rows == 0 || columns == 0 || residuals.size() < rows * columns) return levels;
    // Columns pooled on each side: enough that the pool holds `minimum`
    // residuals, never more than the series has.
    std::size_t reach = 0;
    while (rows * (2 * reach + 1) < minimum && 2 * reach + 1 < columns) ++reach;
    // With 4 rows and 3 fitted the factor is 2. The guard keeps the unsigned difference from
    // wrapping or being zero.
    const double correction =
        rows > fittedPerColumn ? std::sqrt(static_cast<double>(rows) / static_cast<double>(rows - fittedPerColumn))
                               : 1.0;
    std::vector<double> pool;
    pool.reserve(rows * (2 * reach + 1));
    for (std::size_t c = 0; c < columns; ++c) {
        // The window keeps its width at the edges: it slides inward.
        std::size_t from = c >= reach ? c - reach : 0;
        std::size_t to = std::min(columns - 1, from + 2 * reach);
        // With 10 columns and reach 2, column 9 gets 5 to 9, not 7 to 9. When the window is wider
        // than the series, it starts at 0.
        from = to >= 2 * reach ? to - 2 * reach : 0;
        pool.clear();
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t j = from; j <= to; ++j) {
                const double v = residuals[r * columns + j];
                if (std::isfinite(v)) pool.push_back(v);
            }
        // Median must not see an empty pool; the level stays 0.
        if (pool.empty()) continue;
        const double centre = Median(pool);
        // Overwriting the pool is fine, as it is refilled for each column.
        for (double& v : pool) v = std::fabs(v - centre);
        levels[c] = 1.482602218505602 * Median(pool) * correction;
    }
    return levels;
}

double NoiseSpread(std::span<const double> levels) {
    std::vector<double> positive;
    for (const double v : levels)
        if (v > 0 && std::isfinite(v)) positive.push_back(v);
    if (positive.empty()) return 0;
    std::sort(positive.begin(), positive.end());
    const auto at = [&](double q) {
        // Nearest rank, without interpolation: with 5 levels the ranks 3.8 and 0.2 round to 4 and
        // 0, the largest over the smallest.
        return positive[static_cast<std::size_t>(std::lround(q * static_cast<double>(positive.size() - 1)))];
    };
    return at(0.95) / at(0.05);
}

}  // namespace quorvel
