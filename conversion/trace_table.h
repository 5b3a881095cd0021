#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "conversion/peak_trace.h"
#include "conversion/table_writer.h"

namespace quorvel {

// The header, then one line per record, as TableWriter writes them.
std::vector<std::string> TraceLines(const PeakTrace& trace, char decimalSeparator);

// The table as a file holds it: every line, the header included, followed by
// `lineEnd` ("\r\n", as the window saves it, unless asked otherwise).
std::string TraceTableText(const PeakTrace& trace, char decimalSeparator, std::string_view lineEnd = "\r\n");

}  // namespace quorvel
