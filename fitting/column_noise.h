#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace quorvel {

// Each column's noise level, robustly: 1.4826 × the median absolute
// deviation (from the median) of its residuals, which equals the standard
// deviation for Gaussian noise and ignores a few spikes. `residuals` is
// rows × columns, row by row. Where a column has fewer than `minimum`
// residuals the neighbouring columns' (nearest first, both sides alike)
// are pooled with it until there are that many, so that a series of few
// records still gets a steady estimate. A fit that took `fittedPerColumn`
// linear parameters out of each column leaves residuals smaller than the
// noise by about √((rows − fitted)/rows); the levels are scaled back by
// that. Non-finite residuals are skipped; a column with none gets 0.
std::vector<double> ColumnNoise(std::span<const double> residuals, std::size_t rows, std::size_t columns,
                                std::size_t fittedPerColumn = 0, std::size_t minimum = 30);

// The noise levels' spread: the ratio of the 95th to the 5th percentile of
// the positive levels (1 for a single column or all equal; 0 when none is
// positive). A ratio of a few is what sampling gives; 10 is the noisy edge
// of a transient-absorption detector.
double NoiseSpread(std::span<const double> levels);

}  // namespace quorvel
