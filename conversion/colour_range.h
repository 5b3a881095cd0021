#pragma once

#include <cstddef>
#include <vector>

namespace quorvel {

// The range a colour scale spans over a series' values, and whether the
// plain range (lowest to highest) would be spent on a few extreme values.
struct ColourRange {
    double low = 0;
    double high = 0;
    // Values outside [low, high]: drawn in the scale's end colours.
    std::size_t clipped = 0;
    // The plain range is more than three times the robust one: a few
    // extreme values (a spike, a dead pixel) would take most of the scale
    // and leave the rest of the map in one colour.
    bool plainIsSpent = false;
};

// The plain range: lowest to highest, NaN left out; {0, 0} when every value
// is NaN or there is none.
ColourRange PlainColourRange(const std::vector<double>& values);

// The robust range: the values between the 0.5 % and the 99.5 % quantiles
// (read off at most a million values, evenly strided), widened by a
// quarter of their span on each side but not past the plain range, so that
// the tails of ordinary noise stay in and only values far out are clipped.
// `plainIsSpent` tells whether this range should be the default.
ColourRange RobustColourRange(const std::vector<double>& values);

}  // namespace quorvel
