/*
 * Turns the outcomes of the global fit, its spectral ranges and the decomposition into the
 * sentences users read: statuses that explain why there is no result, and notes that accompany a
 * fit that was made. The functions only format. The caller has already tested the condition and
 * passes the numbers, and nothing here checks that a limit was really passed. Record, column, rate
 * and range numbers are printed as received, so a caller holding a 0-based index adds one first.
 * Nothing is stored between calls, and apart from the general failure text, which asks the linear
 * algebra whether it loaded, each text follows from its arguments alone.
 */
#include "fitting/global_messages.h"

#include <algorithm>
#include <cmath>
#include "conversion/cell_text.h"
#include "conversion/printf_number.h"
#include "fitting/linear_algebra.h"

namespace quorvel {
namespace {

// Three significant digits: enough to recognise a value the results list.
std::string Short(double value) { return GeneralNumberText(value, 3); }

std::string RateName(std::size_t number) { return "rate " + std::to_string(number); }

}  // namespace

// The limits 1 and 6 are written into the text, so a change to the accepted range has to be made
// here too.
std::string GlobalComponentsOutOfRangeMessage(int components) {
    return "The number of fitted components must be 1 to 6, not " + std::to_string(components);
}

// The count is the sum over all three kinds: 6 fitted, 2 fixed and an offset are each acceptable
// alone but make 9 together.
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

// The bounds are shown as asked for, even when reversed or 0, so that the reader recognises the
// input.
std::string GlobalColumnRangeMessage(std::size_t from, std::size_t to, std::size_t columns) {
    return "The column range " + std::to_string(from) + " to " + std::to_string(to) +
           " does not lie within the series' " + CountText(static_cast<long long>(columns), "column", "columns");
}

std::string GlobalTimesNotIncreasingMessage() { return "The times are not finite numbers in increasing order"; }

std::string GlobalMatrixSizeMessage() { return "The series' values do not make whole records of its columns"; }

// Both numbers are meant as the user counts them, from 1, while SeriesMatrix indexes its rows and
// columns from 0.
std::string GlobalNotANumberMessage(std::size_t record, std::size_t column) {
    return "The data hold a value that is not a finite number (record " + std::to_string(record) + ", column " +
           std::to_string(column) + ")";
}

// The component count also selects the verb, singular for 1. The caller works out the records
// needed; with 3 and 5 the text is "3 components need at least 5 records in the time range".
std::string GlobalTooFewRecordsMessage(std::size_t components, std::size_t needed) {
    return CountText(static_cast<long long>(components), "component needs", "components need") +
           " at least " + std::to_string(needed) + " records in the time range";
}

std::string GlobalNoSignalMessage() { return "The range holds no signal: every value is 0"; }

std::string GlobalOutlierMessage(std::size_t record, std::size_t column, double timesNoise) {
    // The ratio is finite and above the spike threshold; clamped so that no
    // value can reach the conversion's undefined range.
    const double shown = std::min(std::max(timesNoise, 0.0), 1e15);
    // The ratio is rounded to the nearest whole number, so 12.6 reads as 13 times; the upper clamp
    // of 1e15 fits a long long.
    return "record " + std::to_string(record) + ", column " + std::to_string(column) + " stands " +
           std::to_string(static_cast<long long>(std::llround(shown))) +
           " times its column's noise from the fit: a spike? Fit a time or column range without it";
}

// Differs from GlobalOutlierMessage in where the noise comes from: here no fit's residuals exist,
// so the value is measured against the neighbouring records.
std::string GlobalSpikeUnfittedMessage(std::size_t record, std::size_t column, double timesNoise) {
    const double shown = std::min(std::max(timesNoise, 0.0), 1e15);
    return "record " + std::to_string(record) + ", column " + std::to_string(column) + " stands " +
           std::to_string(static_cast<long long>(std::llround(shown))) +
           " times its column's noise from the records beside it: a spike? Fit a time or column range without it";
}

// `given` comes first in the arguments but last in the sentence. Both are std::size_t, so swapped
// arguments would compile and misreport.
std::string GlobalWeightCountMessage(std::size_t given, std::size_t columns) {
    return "There must be one column weight per column of the series (" + std::to_string(columns) + "), not " +
           std::to_string(given);
}

std::string GlobalBadWeightMessage(std::size_t column) {
    return "Column weight " + std::to_string(column) + " must be a finite number above 0";
}

namespace {
// Only the first letter changes for the start of a sentence: (true, 2, true) gives "Excluded range
// 2". The replacement letters must match the two words' initials if the wording changes.
std::string RangeName(bool excluded, std::size_t number, bool capital) {
    std::string name = (excluded ? "excluded range " : "weight range ") + std::to_string(number);
    if (capital) name[0] = excluded ? 'E' : 'W';
    return name;
}
}  // namespace

std::string GlobalAxisCountMessage(std::size_t given, std::size_t columns) {
    return "There must be one axis value per column of the series (" + std::to_string(columns) + "), not " +
           std::to_string(given);
}

std::string GlobalAxisNotANumberMessage(std::size_t column) {
    return "Axis value " + std::to_string(column) + " is not a finite number";
}

std::string GlobalRangeNotANumberMessage(bool excluded, std::size_t number) {
    return RangeName(excluded, number, true) + " must have finite ends";
}

// Six significant digits are shown, so ends that differ only beyond them read alike although the
// comparison found them reversed.
std::string GlobalRangeReversedMessage(bool excluded, std::size_t number, double from, double to) {
    return RangeName(excluded, number, true) + " runs from " + GeneralNumberText(from, 6) + " to " +
           GeneralNumberText(to, 6) + ": its start must not lie above its end";
}

// Only weight ranges carry a weight, hence the fixed false; the name stands inside the sentence
// and stays in lower case.
std::string GlobalRangeWeightMessage(std::size_t number) {
    return "The weight of " + RangeName(false, number, false) + " must be a finite number above 0";
}

// Quoting the axis' own extent lets a reader spot wrong units, such as a range of 400 to 450 on an
// axis that runs from 1 to 256.
std::string GlobalRangeHitsNothingMessage(bool excluded, std::size_t number, double from, double to, double low,
                                          double high) {
    return RangeName(excluded, number, true) + " (" + GeneralNumberText(from, 6) + " to " + GeneralNumberText(to, 6) +
           ") holds no column: the axis runs from " + GeneralNumberText(low, 6) + " to " + GeneralNumberText(high, 6);
}

std::string GlobalAllExcludedMessage() { return "The excluded ranges leave no column of the column range to fit"; }

// The switch lies at 9.95 rather than 10 because one decimal would round anything from there up to
// "10.0": 9.94 reads 9.9 and 9.96 reads 10. The text contains "; " itself, the separator
// GlobalNotesText uses, so joined notes cannot be split back reliably.
std::string GlobalNoiseDiffersNote(double spread) {
    // Two significant digits below 10 (3.4×), whole numbers above (12×).
    const std::string text = spread < 9.95 ? FixedNumberText(spread, 1) : FixedNumberText(spread, 0);
    return "the noise differs " + text + "× between columns; σ assumes one level: fit with noise weights";
}

// A status, so no rates are shown with it; GlobalRatesWithinSigmaNote is the milder case, where
// the fit stands.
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

// The progress callback's contract names this exact word as the status.
std::string GlobalCancelledMessage() { return "cancelled"; }

std::string GlobalOutOfRangeMessage() { return "The fitted values are out of the range of numbers"; }

// A fit cannot be made without the linear algebra: then that is why.
std::string GlobalFailedMessage() {
    return linalg::Available() ? "The global fit could not be made" : linalg::LoadError();
}

std::string GlobalSvdFailedMessage() { return "The singular value decomposition could not be made"; }

// Said of the data themselves, whereas GlobalNothingBeyondNoiseMessage speaks of the spectra a fit
// produced.
std::string GlobalNoDecayMessage() { return "The data hold no decay: every column is constant over the time range"; }

std::string GlobalNothingBeyondNoiseMessage() {
    return "No fitted component's spectrum can be told from the noise: these data hold no decay to measure";
}

// The failing counterpart of GlobalRateFastNote, which covers a decay within the whole step or
// width rather than a thousandth of it.
std::string GlobalRateTooFastMessage(std::size_t number, bool irf) {
    return RateName(number) + " is over within a thousandth of " + (irf ? "the IRF's width" : "the first time step") +
           ": these data cannot measure it; fit one component fewer";
}

// A loss below 0.1 % means that rate times span is below about 0.001: k = 0.00001 over 50 time
// units loses 0.05 %.
std::string GlobalRateTooSlowMessage(std::size_t number) {
    return RateName(number) +
           " decays by less than 0.1 % over the time range: these data cannot measure it; fit one component fewer "
           "or an offset";
}

// `irf` must agree with `resolution`: it decides whether that number is called the IRF's width or
// the first time step.
std::string GlobalRateFastNote(std::size_t number, double k, double resolution, bool irf) {
    return RateName(number) + " (k = " + Short(k) + ") decays within " +
           (irf ? "the IRF's width (" : "the first time step (") + Short(resolution) +
           "): faster than the sampling resolves, its value rests on the first records alone";
}

std::string GlobalRateSlowNote(std::size_t number, double k, double span) {
    return RateName(number) + " (k = " + Short(k) + ") hardly decays over the time range (" + Short(span) +
           "): only its start is seen";
}

// `what` is the bare name, since the possessive is added here. It is copied into a std::string
// because a string_view cannot be joined with + directly.
std::string GlobalSigmaAboveValueNote(std::string_view what, double value, double sigma) {
    return std::string(what) + "'s σ (" + Short(sigma) + ") exceeds its value (" + Short(value) + ")";
}

// A held rate also lists σ 0, so the note tells the two apart.
std::string GlobalSigmaZeroNote(std::size_t number) {
    return RateName(number) + "'s σ computes as 0 (the model meets the data to rounding): not a held rate";
}

// `sigmas` is the distance already divided by σ, not a difference of rates.
std::string GlobalRatesWithinSigmaNote(std::size_t first, std::size_t second, double sigmas) {
    return "rates " + std::to_string(first) + " and " + std::to_string(second) + " lie within " + Short(sigmas) +
           " σ of each other: the data may hold one";
}

// For the offset `number` is ignored; otherwise 2 gives "component 2's spectrum".
std::string GlobalComponentZeroNote(std::size_t number, bool offset) {
    return (offset ? std::string("the offset's") : "component " + std::to_string(number) + "'s") +
           " spectrum cannot be told from the noise: it may not exist";
}

std::string GlobalResidualStructureNote(double timesNoise) {
    return "the residuals hold structure (" + Short(timesNoise) + " times what noise leaves): a component may be missing";
}

}  // namespace quorvel
