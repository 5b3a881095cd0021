#include "batch/fit_summary.h"

#include <charconv>
#include <cmath>

#include "batch/atomic_file.h"
#include "batch/convert_options.h"
#include "batch/messages.h"
#include "conversion/error.h"
#include "fitting/fit_summary.h"

namespace quorvel {

bool IsFitOption(const std::string& name) {
    return name == "--fit" || name == "--fit-from" || name == "--fit-to" || name == "--summary";
}

double ParseTimeOption(const std::string& name, const std::string& value) {
    double time = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), time);
    if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(time))
        throw UsageError("option " + name + " needs a number with '.' as its decimal point, not '" + value + "'");
    return time;
}

void ParseFitOption(const std::string& name, const std::string& value, FitOptions& options) {
    if (name == "--fit") {
        if (value == "exp1") {
            options.model = FitModel::Exp1;
        } else if (value == "exp2") {
            options.model = FitModel::Exp2;
        } else {
            throw UsageError("the fit model must be exp1 or exp2, not '" + value + "'");
        }
    } else if (name == "--fit-from") {
        options.from = ParseTimeOption(name, value);
    } else if (name == "--fit-to") {
        options.to = ParseTimeOption(name, value);
    } else {
        if (value.empty() || value == "-") throw UsageError("option --summary needs a file name");
        options.summary = value;
    }
}

void CheckFitOptions(const FitOptions& options) {
    if (options.model && options.summary.empty()) throw UsageError("--fit needs --summary FILE for its results");
    if (!options.model && !options.summary.empty()) throw UsageError("--summary needs --fit MODEL");
    if (!options.model && (options.from || options.to)) throw UsageError("--fit-from and --fit-to need --fit MODEL");
}

std::string FitExportRow(const std::string& file, long long column, const std::string& label,
                         const std::vector<double>& times, const std::vector<double>& values,
                         const FitOptions& options, std::string& failure) {
    const FitResult fit = FitExponential(times, values, *options.model, options.from, options.to);
    if (!fit.ok) failure = FailureMessage(file, Error(fit.status));
    return FitSummaryRow(file, column, label, fit);
}

std::string UnreadExportRow(const std::string& file, const FitOptions& options, const std::string& message) {
    return FitSummaryFailureRow(file, *options.model, message.substr(0, message.find('\n')));
}

std::string WriteFitSummary(const std::string& path, const std::vector<std::string>& rows) {
    return WriteSummaryFile(path, kFitSummaryHeader, rows);
}

std::string WriteSummaryFile(const std::string& path, const char* header, const std::vector<std::string>& rows) {
    try {
        AtomicFile summary(path);
        std::string text = header;
        for (const std::string& row : rows) text += row;
        summary.Write(text);
        summary.Commit();
        return {};
    } catch (const std::exception& error) {
        std::string message = FailureMessage("quorvel-convert", error);
        return message;
    }
}

}  // namespace quorvel
