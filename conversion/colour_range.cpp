#include "conversion/colour_range.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel {
namespace {

// The quantiles are read off at most this many values, evenly strided: the
// 0.5 % quantiles of a million values are as good as of all of them, and a
// copy of ten million would cost 80 MB.
constexpr std::size_t kQuantileSample = 1'000'000;
constexpr double kTailShare = 0.005;
// Beyond the quantiles a quarter of their span still counts as the data's
// own: the few largest values of a decay's first records lie there (a
// tenth clipped 6 of 10 000 in a clean decay), and Gaussian noise, whose
// 99.5 % quantile is 2.6 sigma, reaches 3.9 sigma before clipping.
constexpr double kMargin = 0.25;
// The plain range this many times the robust one is spent on its extremes.
constexpr double kSpentRatio = 3;

}  // namespace

ColourRange PlainColourRange(const std::vector<double>& values)
{
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -lowest;
    for (const double value : values) {
        if (!std::isnan(value)) {
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
    }
    if (lowest > highest)
        return {};
    return {lowest, highest, 0, false};
}

ColourRange RobustColourRange(const std::vector<double>& values)
{
    const ColourRange plain = PlainColourRange(values);
    std::vector<double> sample;
    const std::size_t stride = std::max<std::size_t>(1, values.size() / kQuantileSample);
    sample.reserve(values.size() / stride + 1);
    for (std::size_t i = 0; i < values.size(); i += stride) {
        if (!std::isnan(values[i]))
            sample.push_back(values[i]);
    }
    if (sample.empty())
        return plain;
    const auto at = [&](double share) {
        const auto k = static_cast<std::ptrdiff_t>(share * static_cast<double>(sample.size() - 1));
        std::nth_element(sample.begin(), sample.begin() + k, sample.end());
        return sample[static_cast<std::size_t>(k)];
    };
    const double lo = at(kTailShare);
    const double hi = at(1 - kTailShare);
    const double margin = (hi - lo) * kMargin;
    ColourRange robust{std::max(plain.low, lo - margin), std::min(plain.high, hi + margin), 0, false};
    for (const double value : values) {
        if (value < robust.low || value > robust.high)
            ++robust.clipped;
    }
    const double plainSpan = plain.high - plain.low;
    const double robustSpan = robust.high - robust.low;
    robust.plainIsSpent = robust.clipped > 0 && plainSpan > kSpentRatio * robustSpan;
    return robust;
}

}  // namespace quorvel
