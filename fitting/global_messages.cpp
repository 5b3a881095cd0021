#include "fitting/global_messages.h"

#include <cmath>

#include "conversion/cell_text.h"
#include "fitting/linear_algebra.h"

namespace quorvel {

std::string GlobalComponentsOutOfRangeMessage(int components) {
    return "The number of fitted components must be 1 to 6, not " + std::to_string(components);
}

std::string GlobalTooManyComponentsMessage(std::size_t components) {
    return "At most 8 components in all (fitted, fixed and offset), not " + std::to_string(components);
}

std::string GlobalBadFixedRateMessage(std::size_t number) {
    return "Fixed rate " + std::to_string(number) + " must be a finite number above 0";
}

std::string GlobalBadIrfMessage() {
    return "The IRF's centre must be a finite number and its width a finite number above 0";
}

std::string GlobalBadIterationsMessage() { return "The number of iterations must be at least 1"; }

std::string GlobalTimeRangeNotANumberMessage() { return "The time range's start and end must be finite numbers"; }

std::string GlobalTimeRangeReversedMessage() { return "The time range's start lies after its end"; }

std::string GlobalTimeRangeEmptyMessage() { return "The time range holds no record"; }

std::string GlobalColumnRangeMessage(std::size_t from, std::size_t to, std::size_t columns) {
    return "The column range " + std::to_string(from) + " to " + std::to_string(to) +
           " does not lie within the series' " + CountText(static_cast<long long>(columns), "column", "columns");
}

std::string GlobalTimesNotIncreasingMessage() { return "The times are not finite numbers in increasing order"; }

std::string GlobalMatrixSizeMessage() { return "The series' values do not make whole records of its columns"; }

std::string GlobalNotANumberMessage(std::size_t record, std::size_t column) {
    return "The data hold a value that is not a finite number (record " + std::to_string(record) + ", column " +
           std::to_string(column) + ")";
}

std::string GlobalTooFewRecordsMessage(std::size_t components, std::size_t needed) {
    return CountText(static_cast<long long>(components), "component needs", "components need") +
           " at least " + std::to_string(needed) + " records in the time range";
}

std::string GlobalNoSignalMessage() { return "The range holds no signal: every value is 0"; }

std::string GlobalOutlierMessage(std::size_t record, std::size_t column, double timesRmse) {
    return "record " + std::to_string(record) + ", column " + std::to_string(column) + " stands " +
           std::to_string(static_cast<long long>(std::lround(timesRmse))) +
           " times the RMSE from the fit: a spike? Fit a time or column range without it";
}

std::string GlobalRatesTogetherMessage(std::size_t first, std::size_t second) {
    return "rates " + std::to_string(first) + " and " + std::to_string(second) + " cannot be told apart in these data";
}

std::string GlobalRateUndeterminedMessage(std::size_t number) {
    return "rate " + std::to_string(number) + " is not determined by these data";
}

std::string GlobalIrfUndeterminedMessage(bool width) {
    return std::string("the IRF's ") + (width ? "width" : "centre") + " is not determined by these data";
}

std::string GlobalNotConvergedMessage(int iterations) {
    return "did not converge in " + std::to_string(iterations) + " iterations";
}

std::string GlobalCancelledMessage() { return "cancelled"; }

std::string GlobalOutOfRangeMessage() { return "The fitted values are out of the range of numbers"; }

// A fit cannot be made without the linear algebra: then that is why.
std::string GlobalFailedMessage() {
    return linalg::Available() ? "The global fit could not be made" : linalg::LoadError();
}

std::string GlobalSvdFailedMessage() { return "The singular value decomposition could not be made"; }

}  // namespace quorvel
