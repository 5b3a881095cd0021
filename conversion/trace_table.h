#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "conversion/peak_trace.h"
#include "conversion/table_writer.h"

namespace quorvel {

// The header, then one line per record, as TableWriter writes them.
std::vector<std::string> TraceLines(const PeakTrace& trace, char decimalSeparator);

}  // namespace quorvel
