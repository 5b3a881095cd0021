#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "conversion/peak_trace.h"

namespace quorvel {

// The table's header line: "time", nine spaces, "lambda".
inline constexpr const char* kTraceHeader = "time         lambda";

// One table line: the time, four spaces, the value, each as RealToText
// writes it.
std::string TraceRow(double time, double value, char decimalSeparator);

// The header, then one line per record.
std::vector<std::string> TraceLines(const PeakTrace& trace, char decimalSeparator);

// The table as a file holds it: every line, the header included, followed by
// `lineEnd` ("\r\n", as the window saves it, unless asked otherwise).
std::string TraceTableText(const PeakTrace& trace, char decimalSeparator, std::string_view lineEnd = "\r\n");

}  // namespace quorvel
