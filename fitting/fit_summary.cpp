/*
 * Writes the CSV rows that go under kFitSummaryHeader. Both kinds of row must fill the header's 26
 * cells in its order, so a quantity that is missing still leaves its empty cell, and a new column
 * has to be added to the header and to both functions.
 */
#include "fitting/fit_summary.h"

#include "fitting/fit_messages.h"

namespace quorvel {
namespace {

// The comma goes before the cell, so the row must already hold its first one. Nothing is quoted
// here: free text has to pass through SummaryCell first.
void Add(std::string& row, std::string_view cell) {
    row += ',';
    row += cell;
}

void AddEstimate(std::string& row, const Estimate* e) {
    Add(row, e ? SummaryNumber(e->value) : std::string());
    Add(row, e ? SummaryNumber(e->sigma) : std::string());
}

}  // namespace

std::string FitSummaryRow(std::string_view file, long long column, std::string_view label, const FitResult& fit,
                          long long band) {
    std::string row = SummaryCell(file);
    Add(row, column > 0 ? std::to_string(column) : std::string());
    Add(row, SummaryCell(label));
    Add(row, FitModelName(fit.model));
    Add(row, std::to_string(fit.n));
    Add(row, SummaryNumber(fit.from));
    Add(row, SummaryNumber(fit.to));
    // A failed fit still shows its points and window above, but no estimates.
    const bool ok = fit.ok;
    AddEstimate(row, ok ? &fit.k : nullptr);
    AddEstimate(row, ok ? &fit.tau : nullptr);
    AddEstimate(row, ok ? &fit.tHalf : nullptr);
    AddEstimate(row, ok ? &fit.a : nullptr);
    AddEstimate(row, ok && fit.a2 ? &*fit.a2 : nullptr);
    AddEstimate(row, ok && fit.k2 ? &*fit.k2 : nullptr);
    AddEstimate(row, ok ? &fit.c : nullptr);
    Add(row, ok ? SummaryNumber(fit.r2) : std::string());
    Add(row, ok ? SummaryNumber(fit.reducedChi2) : std::string());
    Add(row, SummaryCell(ok ? std::string_view("ok") : std::string_view(fit.status)));
    Add(row, std::to_string(band));
    Add(row, SummaryCell(ok ? FitNotesText(fit.notes) : std::string()));
    row += '\n';
    return row;
}

std::string FitSummaryFailureRow(std::string_view file, FitModel model, std::string_view status, long long band) {
    std::string row = SummaryCell(file);
    row += ",,,";
    row += FitModelName(model);
    // These commas open the 19 empty cells from n to reduced_chi2, which puts the status in the
    // 24th cell as in a full row.
    row += std::string(19, ',');
    Add(row, SummaryCell(status));
    Add(row, std::to_string(band));
    Add(row, "");
    row += '\n';
    return row;
}

}  // namespace quorvel
