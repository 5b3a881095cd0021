#pragma once

#include <span>
#include <string>
#include <string_view>

#include "fitting/global_fit.h"

namespace quorvel {

// The global fit's summary, the same for the batch command's --summary, the
// window's global report and the Python module: one CSV row per component
// ('.' decimal point, shortest round-trip digits, an empty cell where a
// quantity does not apply), components numbered from 1 in the result's
// order (fast first), the offset as component "offset" with empty k and τ;
// the IRF cells empty without an IRF; the note cell holds the fit's notes
// (empty when there is none). Rows end in "\n".
inline constexpr const char* kGlobalSummaryHeader =
    "file,model,component,k,k_sigma,tau,tau_sigma,fixed,irf_mu,irf_mu_sigma,irf_sigma,irf_sigma_sigma,"
    "n_records,n_columns,chi2,rmse,status,note\n";

// The rows of `fit` on export `file`; a fit not made gives one row with
// file, model and its status.
std::string GlobalSummaryRows(std::string_view file, const GlobalFitResult& fit);
// The same with `furtherNote` after the fit's notes in the note cell: what
// the caller has to say of the fit's outputs.
std::string GlobalSummaryRows(std::string_view file, const GlobalFitResult& fit, std::string_view furtherNote);

// The row of an export that could not be read: file, model and status (the
// reading's message).
std::string GlobalSummaryFailureRow(std::string_view file, GlobalModel model, std::string_view status);

// The spectra as CSV: "column,label,wavelength,c1,…,cN[,offset]" and one row
// per column of the fit's range: its 1-based column number in the series,
// its label and wavelength (`labels` and `wavelengths` over all the series'
// columns, either may be empty), then one cell per component in the
// summary's order. Empty for a fit not made.
std::string GlobalSpectraCsv(const GlobalFitResult& fit, std::span<const std::string> labels,
                             std::span<const double> wavelengths);

}  // namespace quorvel
