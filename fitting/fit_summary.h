#pragma once

#include <string>
#include <string_view>

#include "conversion/cell_text.h"
#include "fitting/exponential_fit.h"

namespace quorvel {

// One CSV row per fitted trace, the same for the batch command's --summary,
// the window's fit report and the Python module: '.' decimal point, the
// shortest digits that read back to the same double, an empty cell where a
// quantity does not apply or the fit was not made. Rows end in "\n".
inline constexpr const char* kFitSummaryHeader =
    "file,column,label,model,n,from,to,k,k_sigma,tau,tau_sigma,t_half,t_half_sigma,A,A_sigma,A2,A2_sigma,"
    "k2,k2_sigma,c,c_sigma,r2,reduced_chi2,status,band,note\n";

// The row of `fit` on the trace of `column` (1-based; 0 leaves the cell
// empty) labelled `label` in export `file`. `band` is the half-width K of a
// trace that is the mean of columns column - K ... column + K (0: the column
// alone), so that two fits at one column over different bands do not read
// as the same trace. `note` follows it: the fit's notes joined by "; "
// (FitNotesText), empty when there is nothing to say; the later cells come
// last so that the older ones keep their places.
std::string FitSummaryRow(std::string_view file, long long column, std::string_view label, const FitResult& fit,
                          long long band);

// The row of an export that could not be read: only file, model, status
// (the reading's message) and the band K that was asked for, so that the
// failed request reads as the one it was.
std::string FitSummaryFailureRow(std::string_view file, FitModel model, std::string_view status, long long band);

// The summaries' cells, by the CSV rules of conversion/cell_text.h: text
// quoted also where it begins or ends in a blank, a number that is not
// finite left empty (the fit and global summaries have read so since they
// came in; the series CSV differs on both).
inline std::string SummaryCell(std::string_view text) { return CsvCell(text, CsvBlanks::Quoted); }
inline std::string SummaryNumber(double value) { return NumberCell(value, NonFinite::Empty); }

// A note added to a note cell's text: the notes of a fit are joined by
// "; ", the trace fit's and the global fit's alike.
inline void AppendNote(std::string& notes, std::string_view note) {
    if (note.empty()) return;
    if (!notes.empty()) notes += "; ";
    notes += note;
}

}  // namespace quorvel
