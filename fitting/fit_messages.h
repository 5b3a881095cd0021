#pragma once

#include <cstddef>
#include <string>

#include "fitting/exponential_fit.h"

namespace quorvel {

// The reasons a fit cannot be made, as FitResult::status carries them. Each
// text is written here once; callers show it and never match on it.

// "The fit window holds 3 points; exp1 needs at least 5".
std::string FitTooFewPointsMessage(std::size_t points, FitModel model, std::size_t needed);
std::string FitConstantTraceMessage();
// "The fit did not converge in 200 iterations".
std::string FitNotConvergedMessage(int iterations);
// "k is not determined by these points".
std::string FitUndeterminedMessage(const std::string& parameter);
std::string FitWindowReversedMessage();
std::string FitWindowNotANumberMessage();
std::string FitNotANumberMessage();
std::string FitOutOfRangeMessage();
std::string FitFailedMessage();
// "k is not determined: the trace reaches its end value by the second point".
std::string FitOverBySecondPointMessage();
// The residual test's note: "the residuals are not random: try a double
// exponential or another window".
std::string FitResidualsNotRandomNote();
// The note of an exp1 fit that a double exponential beats far beyond noise.
std::string FitSecondExponentialNote();
// The note of a fit whose rate changes across the neighbouring columns.
std::string FitRateChangesAcrossColumnsNote();

// "The linear algebra library libopenblas.so.0 could not be loaded: …", the
// status of every fit and SVD when LAPACKE or OpenBLAS cannot be loaded.
std::string LinearAlgebraMissingMessage(const std::string& library, const std::string& reason);

// "exp1" / "exp2", as the batch command's --fit and the summary name them.
const char* FitModelName(FitModel model);

}  // namespace quorvel
