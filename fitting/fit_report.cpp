/*
 * Turns a fit's numbers into rounded text for a reader, as a list of lines or as tab-separated
 * text. FitReportTabText writes the status of a failed fit itself and otherwise lays out what
 * FitReportLines returns, which sends each estimate through RoundWithSigma so that σ decides the
 * digits shown.
 */
#include "fitting/fit_report.h"

#include <cmath>

#include "conversion/cell_text.h"
#include "conversion/printf_number.h"

namespace quorvel {
namespace {

// `value` with `decimals` digits after the point (0 or more), "-0" as "0".
std::string Fixed(double value, int decimals) {
    std::string text = FixedNumberText(value, decimals);
    // A small negative value can round to "-0.00"; the sign goes only when the text holds nothing
    // but '-', '0' and '.', so "-0.01" keeps it.
    if (text.starts_with('-') && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    return text;
}

}  // namespace

RoundedEstimate RoundWithSigma(double value, double sigma, char decimalSeparator) {
    // An infinite or NaN value or σ leaves both texts empty.
    if (!std::isfinite(value) || !std::isfinite(sigma)) return {};
    if (!(sigma > 0)) {
        return {WithSeparator(GeneralNumberText(value, 15), decimalSeparator), "0"};
    }
    // The place of σ's second significant digit: 10^place.
    int place = static_cast<int>(std::floor(std::log10(sigma))) - 1;
    // σ rounding up to a further digit (0.0996 -> 0.10) keeps 2 digits.
    if (std::round(sigma / std::pow(10.0, place)) >= 100) ++place;
    if (place >= 0) {
        // σ 1234 gives place 2 and unit 100, so 56789 ± 1234 becomes 56800 ± 1200. The rounding
        // comes before Fixed, which can only cut digits after the point.
        const double unit = std::pow(10.0, place);
        return {Fixed(std::round(value / unit) * unit, 0), Fixed(std::round(sigma / unit) * unit, 0)};
    }
    // σ 0.0123 gives place -3, so 1.2346 ± 0.0123 is shown with 3 decimals as 1.235 ± 0.012.
    return {WithSeparator(Fixed(value, -place), decimalSeparator),
            WithSeparator(Fixed(sigma, -place), decimalSeparator)};
}

std::vector<FitReportLine> FitReportLines(const FitResult& fit, char decimalSeparator, std::string_view timeUnit) {
    std::vector<FitReportLine> lines;
    if (!fit.ok) return lines;
    const std::string time(timeUnit);
    const std::string rate = time.empty() ? std::string() : "1/" + time;
    auto add = [&](const char* name, const Estimate& e, const std::string& unit) {
        const RoundedEstimate r = RoundWithSigma(e.value, e.sigma, decimalSeparator);
        lines.push_back({name, r.value, r.sigma, unit});
    };
    add("k", fit.k, rate);
    add("tau", fit.tau, time);
    add("t_half", fit.tHalf, time);
    add("A", fit.a, {});
    // The second amplitude and rate appear together or not at all.
    if (fit.a2 && fit.k2) {
        add("A2", *fit.a2, {});
        add("k2", *fit.k2, rate);
    }
    add("c", fit.c, {});
    lines.push_back({"r2", WithSeparator(GeneralNumberText(fit.r2, 6), decimalSeparator), "", ""});
    lines.push_back({"reduced_chi2", WithSeparator(GeneralNumberText(fit.reducedChi2, 3), decimalSeparator), "", ""});
    lines.push_back({"n", std::to_string(fit.n), "", ""});
    lines.push_back({"iterations", std::to_string(fit.iterations), "", ""});
    return lines;
}

std::string FitReportTabText(const FitResult& fit, char decimalSeparator) {
    if (!fit.ok) return "status\t" + fit.status + "\n";
    std::string text = "quantity\tvalue\tsigma\n";
    for (const FitReportLine& line : FitReportLines(fit, decimalSeparator))
        text += line.quantity + '\t' + line.value + '\t' + line.sigma + '\n';
    return text;
}

}  // namespace quorvel
