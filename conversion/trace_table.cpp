/*
 * Writes a peak trace as rows of time and value through a TableWriter, gathered either as separate
 * lines or as one string.
 */
#include "conversion/trace_table.h"


namespace quorvel {

namespace {

void WriteTrace(const PeakTrace& trace, TableWriter& writer) {
    // The count comes from times alone and the same index reads values, so values must be at least
    // as long.
    for (std::size_t j = 0; j < trace.times.size(); ++j) writer.Row(trace.times[j], trace.values[j]);
    writer.Finish();
}

}  // namespace

std::vector<std::string> TraceLines(const PeakTrace& trace, char sep) {
    std::vector<std::string> lines;
    lines.reserve(trace.times.size() + 1);
    TableWriter writer(sep, "", [&lines](std::string_view line) { lines.emplace_back(line); }, 0);
    WriteTrace(trace, writer);
    return lines;
}

std::string TraceTableText(const PeakTrace& trace, char sep, std::string_view lineEnd) {
    std::string text;
    TableWriter writer(sep, lineEnd, [&text](std::string_view piece) { text += piece; });
    WriteTrace(trace, writer);
    return text;
}

}  // namespace quorvel
