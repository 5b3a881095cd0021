#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The reasons the SVD or the global fit cannot be made, as their `status`
// carries them. Each text is written here once; callers show it and never
// match on it.
namespace quorvel {

// "The number of fitted components must be 1 to 6, not 7".
std::string GlobalComponentsOutOfRangeMessage(int components);
// "At most 8 components in all (fitted, fixed and offset), not 9".
std::string GlobalTooManyComponentsMessage(std::size_t components);
// "Fixed rate 2 must be a finite number above 0".
std::string GlobalBadFixedRateMessage(std::size_t number);
std::string GlobalBadIrfMessage();
std::string GlobalBadIterationsMessage();
std::string GlobalTimeRangeNotANumberMessage();
std::string GlobalTimeRangeReversedMessage();
std::string GlobalTimeRangeEmptyMessage();
// "The column range 3 to 120 does not lie within the series' 100 columns".
std::string GlobalColumnRangeMessage(std::size_t from, std::size_t to, std::size_t columns);
std::string GlobalTimesNotIncreasingMessage();
// A SeriesMatrix whose values are not records × columns.
std::string GlobalMatrixSizeMessage();
// "The data hold a value that is not a finite number (record 12, column 5)",
// both 1-based in the series.
std::string GlobalNotANumberMessage(std::size_t record, std::size_t column);
// "3 components need at least 5 records in the time range".
std::string GlobalTooFewRecordsMessage(std::size_t components, std::size_t needed);
std::string GlobalNoSignalMessage();
// "record 2, column 90 stands 41 times its column's noise from the fit: a
// spike? Fit a time or column range without it".
std::string GlobalOutlierMessage(std::size_t record, std::size_t column, double timesNoise);
// A fit that could not be made on data holding a spike: "record 2, column 90
// stands 41 times its column's noise from the records beside it: a spike?
// Fit a time or column range without it".
std::string GlobalSpikeUnfittedMessage(std::size_t record, std::size_t column, double timesNoise);
// "There must be one column weight per column of the series (100), not 7".
std::string GlobalWeightCountMessage(std::size_t given, std::size_t columns);
// "Column weight 3 must be a finite number above 0" (1-based in the series).
std::string GlobalBadWeightMessage(std::size_t column);
// Spectral ranges (GlobalFitOptions::axis, rangeWeights, exclude), each
// named "weight range 2" or "excluded range 2" (1-based in its list).
// "There must be one axis value per column of the series (100), not 7".
std::string GlobalAxisCountMessage(std::size_t given, std::size_t columns);
// "Axis value 3 is not a finite number" (1-based column).
std::string GlobalAxisNotANumberMessage(std::size_t column);
// "Weight range 2 must have finite ends".
std::string GlobalRangeNotANumberMessage(bool excluded, std::size_t number);
// "Excluded range 2 runs from 550 to 280: its start must not lie above its end".
std::string GlobalRangeReversedMessage(bool excluded, std::size_t number, double from, double to);
// "The weight of weight range 2 must be a finite number above 0".
std::string GlobalRangeWeightMessage(std::size_t number);
// "Excluded range 2 (600 to 700) holds no column: the axis runs from 280 to 550".
std::string GlobalRangeHitsNothingMessage(bool excluded, std::size_t number, double from, double to, double low,
                                          double high);
// "The excluded ranges leave no column of the column range to fit".
std::string GlobalAllExcludedMessage();
// The note of an unweighted fit on columns of different noise: "the noise
// differs 12× between columns; σ assumes one level: fit with noise weights".
std::string GlobalNoiseDiffersNote(double spread);
// "rates 2 and 3 cannot be told apart in these data" (numbered as the
// results list them, fast first).
std::string GlobalRatesTogetherMessage(std::size_t first, std::size_t second);
// "rate 2 is not determined by these data".
std::string GlobalRateUndeterminedMessage(std::size_t number);
// "the IRF's width is not determined by these data".
std::string GlobalIrfUndeterminedMessage(bool width);
// "did not converge in 200 iterations".
std::string GlobalNotConvergedMessage(int iterations);
std::string GlobalCancelledMessage();
std::string GlobalOutOfRangeMessage();
std::string GlobalFailedMessage();
std::string GlobalSvdFailedMessage();

// What the data cannot hold: refusals (a status) and notes beside "ok".
// Components are numbered as the results list them, fast first.
// "The data hold no decay: every column is constant over the time range".
std::string GlobalNoDecayMessage();
// Every fitted component's spectrum lies within the noise.
std::string GlobalNothingBeyondNoiseMessage();
// "rate 1 is over within a thousandth of the first time step: these data
// cannot measure it; fit one component fewer" (or "of the IRF's width").
std::string GlobalRateTooFastMessage(std::size_t number, bool irf);
// "rate 2 decays by less than 0.1 % over the time range: ...".
std::string GlobalRateTooSlowMessage(std::size_t number);
// "rate 1 (k = 50.6) decays within the first time step (0.1): faster than
// the sampling resolves, ...".
std::string GlobalRateFastNote(std::size_t number, double k, double resolution, bool irf);
// "rate 2 (k = 0.004) hardly decays over the time range (10): only its start is seen".
std::string GlobalRateSlowNote(std::size_t number, double k, double span);
// "rate 2's σ (33.4) exceeds its value (2.07)"; `what` names the parameter.
std::string GlobalSigmaAboveValueNote(std::string_view what, double value, double sigma);
// A free rate whose σ computes as 0: the model meets the data to rounding.
std::string GlobalSigmaZeroNote(std::size_t number);
// "rates 2 and 3 lie within 3 σ of each other: the data may hold one".
std::string GlobalRatesWithinSigmaNote(std::size_t first, std::size_t second, double sigmas);
// "component 3's spectrum cannot be told from the noise: it may not exist"
// (or "the offset's spectrum").
std::string GlobalComponentZeroNote(std::size_t number, bool offset);
// "the residuals hold structure (2.4 times what noise leaves): a component
// may be missing".
std::string GlobalResidualStructureNote(double timesNoise);

}  // namespace quorvel
