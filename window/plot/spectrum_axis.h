#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/peak_trace.h"

namespace quorvel {

// The x axis of the peak record's spectrum. Each value line's text after '#'
// commonly names where on the spectrum the value lies ("1184.5 nm"); when
// every line of the record starts its text with a number, those numbers are
// the x, else the column numbers 1 ... V are.
struct SpectrumAxis {
    std::vector<double> xs;  // xs[c - 1] belongs to value c
    std::string title;       // "column", the unit the texts share ("nm"), or "text after '#'"
};

SpectrumAxis SpectrumAxisOf(const PeakRecordRow& row, char decimalSeparator);

// The number a label starts with, and the rest of the label after it with
// its leading blanks removed: "1184.5 nm" -> 1184.5 and "nm". '.' or the
// separator may stand as decimal point. Empty when the label does not start
// with a number, or when the number runs on into more of a number's
// characters ("2024-03-18").
struct LeadingNumber {
    double value = 0;
    std::string_view rest;
};
std::optional<LeadingNumber> LeadingNumberOf(std::string_view label, char decimalSeparator);

}  // namespace quorvel
