#pragma once

#include <string>
#include <vector>

#include "conversion/peak_trace.h"
#include "conversion/table_writer.h"

namespace quorvel {

// The peak column's table as lines without their ends (TableLines).
inline std::vector<std::string> TraceLines(const PeakTrace& trace, char decimalSeparator) {
    return TableLines(trace.times, trace.values, decimalSeparator);
}

}  // namespace quorvel
