#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The number a label starts with (the double nearest to its text), and the
// rest of the label after it with its leading blanks removed: "1184.5 nm"
// -> 1184.5 and "nm". '.' or the
// separator may stand as decimal point. Empty when the label does not start
// with a number, or when the number runs on into more of a number's
// characters ("2024-03-18").
struct LeadingNumber {
    double value = 0;
    std::string_view rest;
};
std::optional<LeadingNumber> LeadingNumberOf(std::string_view label, char decimalSeparator);

// What a record's labels (each value line's text after '#', trimmed) say
// about the spectral axis. Each label commonly names where on the spectrum
// its value lies ("1184.5 nm"): when every label starts with a number, those
// numbers are the wavelengths; else the columns have none.
struct LabelAxis {
    // wavelengths[c - 1] belongs to column c; empty unless every label (and
    // at least one) has a leading number.
    std::vector<double> wavelengths;
    // The text after the number, when every label has the same ("nm",
    // "nm AU"); empty otherwise or when there are no wavelengths.
    std::string sharedRest;
    // The wavelengths' unit: the first word of the shared rest ("nm").
    std::string wavelengthUnit;
    // A unit word every label ends with ("ch 0003 AU" -> "AU", "412.5 nm AU"
    // -> "AU"): the last word of each label, when it is the same in all,
    // holds no digit, and is not the label's only word nor the wavelengths'
    // unit. Empty otherwise.
    std::string valueUnit;
};
LabelAxis LabelAxisOf(const std::vector<std::string>& labels, char decimalSeparator);

// The column (1-based) whose wavelength lies nearest `x`; on a tie the
// lower column. 0 when there are no wavelengths.
long long NearestColumn(const std::vector<double>& wavelengths, double x);

// The time unit a time line names after its ';': the text in the last pair
// of brackets, [] or (), of "time [s]" -> "s". Empty when there is none.
std::string TimeUnitOf(std::string_view timeLine);

}  // namespace quorvel
