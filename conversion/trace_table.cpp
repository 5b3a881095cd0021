#include "conversion/trace_table.h"

#include "conversion/number_text.h"

namespace quorvel {

std::string TraceRow(double time, double value, char sep) {
    return RealToText(time, sep) + "    " + RealToText(value, sep);
}

std::vector<std::string> TraceLines(const PeakTrace& trace, char sep) {
    std::vector<std::string> lines;
    lines.reserve(trace.times.size() + 1);
    lines.emplace_back(kTraceHeader);
    for (std::size_t j = 0; j < trace.times.size(); ++j) lines.push_back(TraceRow(trace.times[j], trace.values[j], sep));
    return lines;
}

std::string TraceTableText(const PeakTrace& trace, char sep, std::string_view lineEnd) {
    std::string text(kTraceHeader);
    text += lineEnd;
    for (std::size_t j = 0; j < trace.times.size(); ++j) {
        text += TraceRow(trace.times[j], trace.values[j], sep);
        text += lineEnd;
    }
    return text;
}

}  // namespace quorvel
