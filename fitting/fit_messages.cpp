/*
 * Builds the sentences that tell a user why a fit failed or what to doubt in it, each from fixed
 * wording and its arguments. No state is shared; only the too-few-points text calls on another
 * function here, for the model's name. The fixed wording has no closing stop or line end, so a
 * text can stand in a table cell or be joined to others.
 */
#include "fitting/fit_messages.h"

#include "conversion/cell_text.h"

namespace quorvel {

std::string FitTooFewPointsMessage(std::size_t points, FitModel model, std::size_t needed) {
    return "The fit window holds " + CountText(static_cast<long long>(points), "point", "points") + "; " +
           FitModelName(model) + " needs at least " + std::to_string(needed);
}

std::string FitConstantTraceMessage() { return "The trace is constant in the fit window"; }

std::string FitNotConvergedMessage(int iterations) {
    return "The fit did not converge in " + std::to_string(iterations) + " iterations";
}

// The name opens the sentence exactly as given, so the caller passes it in the form the reader
// should see.
std::string FitUndeterminedMessage(const std::string& parameter) {
    return parameter + " is not determined by these points";
}

std::string FitWindowReversedMessage() { return "The fit window's start lies after its end"; }

std::string FitWindowNotANumberMessage() { return "The fit window's start and end must be finite numbers"; }

std::string FitNotANumberMessage() { return "The trace holds a value that is not a finite number"; }

std::string FitOutOfRangeMessage() { return "The fitted values are out of the range of numbers"; }

std::string FitFailedMessage() { return "The fit could not be made"; }

std::string FitOverBySecondPointMessage() {
    return "k is not determined: the trace reaches its end value by the second point";
}

std::string FitResidualsNotRandomNote() {
    return "the residuals are not random: try a double exponential or another window";
}

std::string FitSecondExponentialNote() {
    return "a double exponential fits better and moves k by more than 2 σ: try exp2";
}

std::string FitRateChangesAcrossColumnsNote() {
    return "k changes across the neighbouring columns: an overlapping band biases it; try a global fit";
}

// Any model other than Exp1 reads as "exp2", so a new enumerator needs its own branch here. The
// pointer is to a string literal and is not to be freed.
const char* FitModelName(FitModel model) { return model == FitModel::Exp1 ? "exp1" : "exp2"; }

std::string LinearAlgebraMissingMessage(const std::string& library, const std::string& reason) {
    return "The linear algebra library " + library + " could not be loaded: " + reason;
}

}  // namespace quorvel
