#pragma once

#include <string>
#include <vector>

#include "conversion/peak_trace.h"
#include "conversion/spectral_axis.h"

namespace quorvel {

// The x axis of the peak record's spectrum: the labels' wavelengths when
// every value line's text after '#' starts with a number (the core's rule,
// LabelAxisOf), else the column numbers 1 ... V.
struct SpectrumAxis {
    std::vector<double> xs;  // xs[c - 1] belongs to value c
    std::string title;       // "column", the unit the texts share ("nm"), or "text after '#'"
};

SpectrumAxis SpectrumAxisOf(const PeakRecordRow& row, char decimalSeparator);

}  // namespace quorvel
