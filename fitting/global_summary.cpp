/*
 * Turns a fit result into CSV text: summary rows with one line per component, and a table of
 * spectra with one line per column. Rows are built cell by cell, and a quantity that does not
 * apply still writes its empty cell, so that rows keep the header's 18 cells. A fit that is not ok
 * gives a single failure row in the summary and an empty string for the spectra.
 */
#include "fitting/global_summary.h"

#include "fitting/fit_summary.h"

namespace quorvel {
namespace {

// Puts the comma before the cell, so a row must already hold its first cell. The cell is written
// as it is: free text goes through SummaryCell first.
void Add(std::string& row, std::string_view cell) {
    row += ',';
    row += cell;
}

// Writes two cells even without an estimate, or the later cells would shift left.
void AddEstimate(std::string& row, const std::optional<Estimate>& e) {
    Add(row, e ? SummaryNumber(e->value) : std::string());
    Add(row, e ? SummaryNumber(e->sigma) : std::string());
}

}  // namespace

std::string GlobalNotesText(const std::vector<GlobalNote>& notes) {
    std::string text;
    for (const GlobalNote& note : notes) AppendNote(text, note.text);
    return text;
}

std::string GlobalSummaryFailureRow(std::string_view file, GlobalModel model, std::string_view status) {
    std::string row = SummaryCell(file);
    Add(row, GlobalModelName(model));
    // Empty cells from component to rmse; a column added to kGlobalSummaryHeader in between must
    // be counted here too.
    for (int i = 0; i < 14; ++i) row += ',';
    Add(row, SummaryCell(status));
    Add(row, "");
    row += '\n';
    return row;
}

std::string GlobalSummaryRows(std::string_view file, const GlobalFitResult& fit) {
    return GlobalSummaryRows(file, fit, {});
}

std::string GlobalSummaryRows(std::string_view file, const GlobalFitResult& fit, std::string_view furtherNote) {
    if (!fit.ok) return GlobalSummaryFailureRow(file, fit.model, fit.status);
    std::string rows;
    // Counts only the components that are not the offset, so the offset takes no number.
    int number = 0;
    for (const GlobalComponent& component : fit.components) {
        std::string row = SummaryCell(file);
        Add(row, GlobalModelName(fit.model));
        if (component.isOffset) {
            Add(row, "offset");
            // Four empty cells, k to tau_sigma; the next Add leaves "fixed" empty as well.
            row += ",,,,";
            Add(row, "");
        } else {
            Add(row, std::to_string(++number));
            Add(row, SummaryNumber(component.k.value));
            Add(row, SummaryNumber(component.k.sigma));
            Add(row, SummaryNumber(component.tau.value));
            Add(row, SummaryNumber(component.tau.sigma));
            Add(row, component.fixed ? "yes" : "no");
        }
        AddEstimate(row, fit.irfMu);
        AddEstimate(row, fit.irfSigma);
        Add(row, std::to_string(fit.records));
        Add(row, std::to_string(fit.columns));
        Add(row, SummaryNumber(fit.chi2));
        Add(row, SummaryNumber(fit.rmse));
        Add(row, SummaryCell(fit.status));
        std::string notes = GlobalNotesText(fit.notes);
        AppendNote(notes, furtherNote);
        // Made a cell only once all notes are joined, so they stay in one column.
        Add(row, SummaryCell(notes));
        row += '\n';
        rows += row;
    }
    return rows;
}

std::string GlobalSpectraCsv(const GlobalFitResult& fit, std::span<const std::string> labels,
                             std::span<const double> wavelengths) {
    if (!fit.ok) return {};
    std::string text = "column,label,wavelength";
    int number = 0;
    for (const GlobalComponent& component : fit.components) {
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about
        // "c" + std::to_string(...).
        text += component.isOffset ? ",offset" : ",c";
        if (!component.isOffset) text += std::to_string(++number);
    }
    text += '\n';
    for (std::size_t c = 0; c < fit.columns; ++c) {
        // 0-based in the series, as labels and wavelengths are indexed: with firstColumn 2, the
        // first row reads labels[2] and is numbered 3.
        const std::size_t column = fit.firstColumn + c;
        std::string row = std::to_string(column + 1);
        Add(row, column < labels.size() ? SummaryCell(labels[column]) : std::string());
        Add(row, column < wavelengths.size() ? SummaryNumber(wavelengths[column]) : std::string());
        // Spectra lie one component after another, fit.columns values each; the same component
        // order as in the header loop keeps cells under their names.
        for (std::size_t i = 0; i < fit.components.size(); ++i)
            Add(row, SummaryNumber(fit.spectra[i * fit.columns + c]));
        text += row;
        text += '\n';
    }
    return text;
}

}  // namespace quorvel
