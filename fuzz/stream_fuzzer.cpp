// The stream on any bytes: read through small buffers whose size varies
// with the input, so that piece boundaries fall everywhere (inside CR LF,
// UTF-8 sequences, UTF-16 units, surrogate pairs), it must give the lines
// ExportBytesToLines gives, on every pass, and the conversion over it must
// end in the same table or the same error at the same place.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/error.h"
#include "conversion/line_list.h"
#include "conversion/line_source.h"
#include "conversion/peak_trace.h"
#include "conversion/table_writer.h"
#include "fuzz/fuzz_checks.h"
#include "loader/export_loader.h"
#include "loader/export_stream.h"

using namespace quorvel;
using fuzz::Check;

namespace {

struct Outcome {
    std::vector<std::string> table;
    std::string error;
    std::optional<FieldLocation> location;
};

Outcome Convert(LineSource& lines, char sep) {
    Outcome outcome;
    try {
        const PeakTrace trace = ExtractTrace(lines, sep, true);
        outcome.table = TableLines(trace.times, trace.values, sep);
    } catch (const Error& e) {
        outcome.error = e.what();
        outcome.location = e.location();
    }
    return outcome;
}

bool SameOutcome(const Outcome& a, const Outcome& b) {
    if (a.table != b.table || a.error != b.error || a.location.has_value() != b.location.has_value()) return false;
    return !a.location || (a.location->line == b.location->line && a.location->begin == b.location->begin &&
                           a.location->length == b.location->length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const LineList lines = ExportBytesToLines(std::string(bytes));
    const auto count = static_cast<long long>(lines.size());
    LineListSource whole(lines);
    const Outcome wanted[] = {Convert(whole, ','), Convert(whole, '.')};

    for (const std::size_t bufferSize : {std::size_t{1} + size % 17, std::size_t{64} + size % 61}) {
        ExportStream stream(ExportStream::InMemory{bytes}, bufferSize);
        for (int pass = 0; pass < 2; ++pass) {
            stream.Rewind();
            for (long long k = 0; k < count; ++k) {
                const auto line = stream.Line(k);
                Check(line.has_value(), "the stream ends early", bytes);
                Check(*line == lines[static_cast<std::size_t>(k)], "the stream gives another line", bytes);
            }
            Check(!stream.Line(count).has_value(), "the stream gives a line past the end", bytes);
        }
        for (int k = 0; k < 2; ++k) {
            Check(SameOutcome(Convert(stream, k == 0 ? ',' : '.'), wanted[k]),
                  "the conversion over the stream ends otherwise", bytes);
        }
    }
    return 0;
}
