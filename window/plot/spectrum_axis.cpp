/*
 * Chooses the x values and title for one record's spectrum, from its labels where they yield
 * wavelengths, otherwise by counting columns.
 */
#include "window/plot/spectrum_axis.h"

namespace quorvel {

SpectrumAxis SpectrumAxisOf(const PeakRecordRow& row, char separator)
{
    SpectrumAxis axis;
    const std::size_t count = row.values.size();
    // Labels must pair one to one with the values, or the columns are numbered.
    if (row.labels.size() == count && count > 0) {
        LabelAxis labels = LabelAxisOf(row.labels, separator);
        if (!labels.wavelengths.empty()) {
            axis.xs = std::move(labels.wavelengths);
            axis.title = labels.sharedRest.empty() ? std::string("text after '#'") : labels.sharedRest;
            return axis;
        }
    }
    for (std::size_t c = 1; c <= count; ++c)
        axis.xs.push_back(static_cast<double>(c));
    axis.title = "column";
    return axis;
}

}  // namespace quorvel
