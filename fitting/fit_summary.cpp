#include "fitting/fit_summary.h"

#include <array>
#include <charconv>
#include <cmath>

#include "fitting/fit_messages.h"

namespace quorvel {

std::string ShortestNumber(double value) {
    if (!std::isfinite(value)) return {};
    std::array<char, 32> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (error != std::errc()) return {};
    return std::string(buffer.data(), end);
}

std::string CsvCell(std::string_view text) {
    const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' ' || text.front() == '\t' ||
                                          text.back() == '\t'));
    if (!quote) return std::string(text);
    std::string cell = "\"";
    for (const char c : text) {
        if (c == '"') cell += '"';
        cell += c;
    }
    cell += '"';
    return cell;
}

namespace {

void Add(std::string& row, std::string_view cell) {
    row += ',';
    row += cell;
}

void AddEstimate(std::string& row, const Estimate* e) {
    Add(row, e ? ShortestNumber(e->value) : std::string());
    Add(row, e ? ShortestNumber(e->sigma) : std::string());
}

}  // namespace

std::string FitSummaryRow(std::string_view file, long long column, std::string_view label, const FitResult& fit,
                          long long band) {
    std::string row = CsvCell(file);
    Add(row, column > 0 ? std::to_string(column) : std::string());
    Add(row, CsvCell(label));
    Add(row, FitModelName(fit.model));
    Add(row, std::to_string(fit.n));
    Add(row, ShortestNumber(fit.from));
    Add(row, ShortestNumber(fit.to));
    const bool ok = fit.ok;
    AddEstimate(row, ok ? &fit.k : nullptr);
    AddEstimate(row, ok ? &fit.tau : nullptr);
    AddEstimate(row, ok ? &fit.tHalf : nullptr);
    AddEstimate(row, ok ? &fit.a : nullptr);
    AddEstimate(row, ok && fit.a2 ? &*fit.a2 : nullptr);
    AddEstimate(row, ok && fit.k2 ? &*fit.k2 : nullptr);
    AddEstimate(row, ok ? &fit.c : nullptr);
    Add(row, ok ? ShortestNumber(fit.r2) : std::string());
    Add(row, ok ? ShortestNumber(fit.reducedChi2) : std::string());
    Add(row, CsvCell(ok ? std::string_view("ok") : std::string_view(fit.status)));
    Add(row, std::to_string(band));
    Add(row, CsvCell(ok ? FitNotesText(fit.notes) : std::string()));
    row += '\n';
    return row;
}

std::string FitSummaryFailureRow(std::string_view file, FitModel model, std::string_view status, long long band) {
    std::string row = CsvCell(file);
    row += ",,,";
    row += FitModelName(model);
    row += std::string(19, ',');
    Add(row, CsvCell(status));
    Add(row, std::to_string(band));
    Add(row, "");
    row += '\n';
    return row;
}

}  // namespace quorvel
