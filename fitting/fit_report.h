#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fitting/exponential_fit.h"

namespace quorvel {

// A value and its σ as a person reads them: σ to 2 significant digits, the
// value rounded to the same decimal place ("1.235" ± "0.012", "56800" ±
// "1200"), with `decimalSeparator`. A σ of 0 (a noise-free fit) leaves the
// value at 15 significant digits and σ "0".
struct RoundedEstimate {
    std::string value;
    std::string sigma;
};
RoundedEstimate RoundWithSigma(double value, double sigma, char decimalSeparator);

// The results of a fit made, quantity by quantity, as the fit panel's table
// and its Copy show them: k, tau, t_half, A, A2, k2, c with their σ, then
// r2, reduced_chi2, n and iterations (σ empty). exp1 has no A2 and k2 line.
// With the trace's time unit ("s") the rates' unit is "1/s" and the
// lifetimes' (tau, t_half) "s"; without one, and for the other quantities,
// `unit` is empty.
struct FitReportLine {
    std::string quantity;
    std::string value;
    std::string sigma;
    std::string unit;
};
std::vector<FitReportLine> FitReportLines(const FitResult& fit, char decimalSeparator,
                                          std::string_view timeUnit = {});

// The lines above as tab-separated text ("quantity\tvalue\tsigma\n"
// first), which pastes into a spreadsheet's cells; a fit not made gives
// "status\tREASON\n".
std::string FitReportTabText(const FitResult& fit, char decimalSeparator);

}  // namespace quorvel
