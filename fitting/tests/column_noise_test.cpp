/*
 * Checks the noise level that ColumnNoise estimates for each column of row-major residuals, and
 * the single ratio NoiseSpread draws from such levels. Noise makes residuals whose true levels are
 * known, and the tests compare the estimates with them under spikes, few records and fitted
 * parameters. Empty, all-zero and NaN input must give plain zeros or nothing.
 */
#include "fitting/column_noise.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Residuals of columns with their own Gaussian noise levels.
std::vector<double> Noise(std::size_t rows, const std::vector<double>& levels, unsigned seed) {
    // Seeded on each call, so the same arguments give the same residuals; the draws run along the
    // rows.
    std::mt19937_64 engine(seed);
    std::normal_distribution<double> normal;
    std::vector<double> values(rows * levels.size());
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < levels.size(); ++c) values[r * levels.size() + c] = levels[c] * normal(engine);
    return values;
}

TEST(ColumnNoise, EachColumnGetsItsOwnLevel) {
    const std::vector<double> levels = {10, 1, 1, 1, 0.1};
    // Over 4000 records a standard deviation is known to about 1 / √8000 = 1.1 %, well inside the
    // 5 % allowed.
    const std::vector<double> found = ColumnNoise(Noise(4000, levels, 1), 4000, levels.size());
    ASSERT_EQ(found.size(), levels.size());
    for (std::size_t c = 0; c < levels.size(); ++c) EXPECT_NEAR(found[c] / levels[c], 1.0, 0.05) << c;
}

TEST(ColumnNoise, SpikesDoNotRaiseTheLevel) {
    std::vector<double> residuals = Noise(200, {1.0}, 2);
    // Ten of 200 records become spikes; a root mean square would rise to about 1e6 · √0.05 = 224
    // 000.
    for (std::size_t r = 0; r < 200; r += 20) residuals[r] = 1e6;
    EXPECT_NEAR(ColumnNoise(residuals, 200, 1)[0], 1.0, 0.2);
}

TEST(ColumnNoise, FewRecordsPoolNeighbours) {
    // 5 records: each column alone gives levels off by a factor of two;
    // pooled over its neighbours it is steady, the edges included.
    std::vector<double> levels(200, 2.0);
    // Both calls get seed 3 and so the same residuals; only the last argument, 1 against 200,
    // differs.
    const std::vector<double> alone = ColumnNoise(Noise(5, levels, 3), 5, levels.size(), 0, 1);
    const std::vector<double> found = ColumnNoise(Noise(5, levels, 3), 5, levels.size(), 0, 200);
    const auto [low, high] = std::minmax_element(alone.begin(), alone.end());
    // Shows that this seed does scatter when unpooled, so the steady levels below are owed to the
    // pooling.
    EXPECT_GT(*high / *low, 4.0);
    for (std::size_t c = 0; c < levels.size(); ++c) EXPECT_NEAR(found[c], 2.0, 0.6) << c;
}

TEST(ColumnNoise, FittedParametersAreAllowedFor) {
    // A mean taken out of each column of 4 records leaves residuals
    // √(3/4) of the noise; the level is scaled back.
    const std::size_t rows = 4, columns = 2000;
    std::vector<double> residuals = Noise(rows, std::vector<double>(columns, 1.0), 4);
    for (std::size_t c = 0; c < columns; ++c) {
        double mean = 0;
        for (std::size_t r = 0; r < rows; ++r) mean += residuals[r * columns + c] / static_cast<double>(rows);
        for (std::size_t r = 0; r < rows; ++r) residuals[r * columns + c] -= mean;
    }
    // The fourth argument counts the one mean taken out per column. Uncorrected, the level would
    // be near 0.87, outside the 0.1 allowed.
    const std::vector<double> found = ColumnNoise(residuals, rows, columns, 1, 1000);
    EXPECT_NEAR(found[columns / 2], 1.0, 0.1);
}

TEST(ColumnNoise, DegenerateInputs) {
    EXPECT_TRUE(ColumnNoise({}, 0, 0).empty());
    EXPECT_EQ(ColumnNoise(std::vector<double>(6, 0.0), 3, 2), (std::vector<double>{0, 0}));
    const std::vector<double> nan(4, std::nan(""));
    EXPECT_EQ(ColumnNoise(nan, 2, 2), (std::vector<double>{0, 0}));
}

// The ratio is the noisy level over the quiet one: a tenth of the columns at 12 among ones gives
// 12, equal levels give 1, and no levels give 0.
TEST(NoiseSpread, RatioOfTheQuietToTheNoisy) {
    EXPECT_EQ(NoiseSpread(std::vector<double>{}), 0);
    EXPECT_EQ(NoiseSpread(std::vector<double>{2, 2, 2}), 1);
    std::vector<double> levels(100, 1.0);
    for (std::size_t c = 0; c < 10; ++c) levels[c] = 12;
    EXPECT_DOUBLE_EQ(NoiseSpread(levels), 12);
}

}  // namespace
}  // namespace quorvel
