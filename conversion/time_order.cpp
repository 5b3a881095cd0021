/*
 * Describes the first time that does not rise above the one before it, or returns an empty string
 * when the times strictly increase.
 */
#include "conversion/time_order.h"

#include "conversion/number_text.h"

namespace quorvel {

std::string TimeOrderNote(std::span<const double> times, char decimalSeparator) {
    for (std::size_t j = 1; j < times.size(); ++j) {
        if (times[j] > times[j - 1]) continue;
        // Records count from 1: times 0.5, 1, 1 stop at j = 2, giving "record 3 repeats record 2's
        // time 1".
        const std::string record = "record " + std::to_string(j + 1);
        const std::string before = "record " + std::to_string(j) + "'s";
        if (times[j] == times[j - 1])
            return record + " repeats " + before + " time " + RealToText(times[j], decimalSeparator);
        // NaN never gets here: the readers refuse it.
        return record + "'s time " + RealToText(times[j], decimalSeparator) + " is before " + before + ' ' +
               RealToText(times[j - 1], decimalSeparator);
    }
    return {};
}

}  // namespace quorvel
