#include "tools/export_generator.h"

#include "tools/prng.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <limits>
#include <string_view>

namespace quorvel {
namespace {

// What stands on one line of the export; everything not named is filler.
struct LinePlan {
    enum Kind : std::uint8_t { Filler, RecordCount, ValueCount, Time, Value };
    Kind kind = Filler;
    int record = 0;  // 0-based index into series.times / series.values
    int column = 0;  // 0-based index into series.values[record]
};

// The header the instrument writes before its first record. Lines 5 and 26
// are the two count fields and never come from here.
constexpr std::array<std::string_view, 27> kHeader = {
    "Instrument export;",
    "Format;2.4",
    "Sample;blank",
    "Operator;lab",
    "Date;2024-03-18 09:41",
    "",  // record count
    "Mode;kinetics",
    "Wavelength range;200 - 800 nm",
    "Wavelength step;0.6 nm",
    "Slit width;2 nm",
    "Integration time;0.1 s",
    "Lamp;deuterium + tungsten",
    "Lamp change;350 nm",
    "Detector;photodiode array",
    "Gain;auto",
    "Cell;1 cm quartz",
    "Temperature;25.0 C",
    "Stirrer;off",
    "# calibration",
    "Dark current;subtracted",
    "Reference;air",
    "Baseline;2024-03-18 09:12",
    "Smoothing;none",
    "Units;absorbance",
    "Comment;",
    "# series",
    "",  // values per record
};

// Lines between the header and the first record, and inside each record
// block around its value lines; cycled through by position.
constexpr std::array<std::string_view, 8> kBlockFiller = {
    "Record;",
    "Cycle time;0.5 s",
    "Temperature;25.0 C",
    "Lamp;on",
    "# status ok",
    "Shutter;open",
    "Reference;air",
    "Scan;",
};

void AppendNumber(std::string& out, unsigned long long value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// `value` as exactly `width` decimal digits, leading zeros kept.
void AppendDigits(std::string& out, unsigned value, int width) {
    char buffer[16];
    for (int i = width - 1; i >= 0; --i) {
        buffer[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(buffer, static_cast<std::size_t>(width));
}

// The integer the conversion would read from a count field, when the text
// has one of the forms it accepts: leading spaces, then [+-]digits or a
// '$', 'x', 'X', '0x', '0X' hexadecimal 32-bit pattern.
std::optional<std::int32_t> CountFieldValue(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    } else if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) {
        text.remove_prefix(1);
        base = 16;
    }
    if (text.empty()) return std::nullopt;
    if (base == 16) {
        if (text.front() == '+' || text.front() == '-') return std::nullopt;
        std::uint32_t pattern = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pattern, 16);
        if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
        return static_cast<std::int32_t>(pattern);
    }
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-') return std::nullopt;
    }
    std::int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// One value in one of the forms the instrument writes, all below 1000 so
// that the planted maximum stays the only one.
void AppendRandomValue(std::string& out, Prng& prng) {
    const std::uint64_t bits = prng.Next();
    const unsigned form = static_cast<unsigned>(bits & 15);
    const unsigned a = static_cast<unsigned>((bits >> 8) % 1000);
    const unsigned b = static_cast<unsigned>((bits >> 24) % 1000);
    const unsigned k = static_cast<unsigned>((bits >> 40) % 9) + 1;
    if (form < 6) {  // "123.456"
        AppendNumber(out, a);
        out += '.';
        AppendDigits(out, b, 3);
    } else if (form < 9) {  // "-0.5", "-3.25"
        out += '-';
        AppendNumber(out, a % 10);
        out += '.';
        AppendNumber(out, b % 100 + 1);
    } else if (form < 11) {  // "1.25E-3", "4.5e-7"
        AppendNumber(out, a % 9 + 1);
        out += '.';
        AppendNumber(out, b % 100);
        out += form == 9 ? "E-" : "e-";
        AppendNumber(out, k);
    } else if (form < 13) {  // "7", "412"
        AppendNumber(out, form == 11 ? a % 10 : a);
    } else if (form < 15) {  // "0.000125"
        out += "0.000";
        AppendNumber(out, b + 1);
    } else {  // "4.5E2", "+3E1"
        if (b % 2) out += '+';
        AppendNumber(out, a % 9 + 1);
        if (b % 3) {
            out += '.';
            AppendNumber(out, b % 10);
        }
        out += 'E';
        AppendNumber(out, k % 3);
    }
}

}  // namespace

std::string MakeExport(const ExportSpec& series) {
    const int records = static_cast<int>(series.times.size());
    const std::size_t firstColumns = series.values.empty() ? 0 : series.values.front().size();
    const std::string recordCountField =
        series.recordCountField.value_or(std::to_string(static_cast<long long>(records) + 1));
    const std::string valueCountField = series.valueCountField.value_or(std::to_string(firstColumns));

    // Records are spaced by what the value count field will be read as, so
    // that a field disagreeing with the rows still puts every record where
    // the conversion looks for it; a field it cannot read falls back to the
    // first record's columns.
    long long valueCount = static_cast<long long>(firstColumns);
    if (auto declared = CountFieldValue(valueCountField); declared && *declared > -46) valueCount = *declared;
    const long long stride = valueCount + 46;

    auto timeLine = [&](long long record) { return stride * (record + 1) + 63; };
    auto valueLine = [&](long long record, long long column) { return stride * (record + 1) + 95 + column; };

    long long lastLine = 26;
    for (int r = 0; r < records; ++r) {
        const long long columns = r < static_cast<int>(series.values.size())
                                      ? static_cast<long long>(series.values[static_cast<std::size_t>(r)].size()) : 0;
        lastLine = std::max(lastLine, timeLine(r));
        if (const long long named = std::max(columns, valueCount); named > 0)
            lastLine = std::max(lastLine, valueLine(r, named - 1));
    }

    std::vector<LinePlan> plan(static_cast<std::size_t>(lastLine) + 1);
    plan[5].kind = LinePlan::RecordCount;
    plan[26].kind = LinePlan::ValueCount;
    for (int r = 0; r < records; ++r) {
        plan[static_cast<std::size_t>(timeLine(r))] = {LinePlan::Time, r, 0};
        if (r >= static_cast<int>(series.values.size())) continue;
        for (std::size_t c = 0; c < series.values[static_cast<std::size_t>(r)].size(); ++c) {
            const long long line = valueLine(r, static_cast<long long>(c));
            if (line > 26) plan[static_cast<std::size_t>(line)] = {LinePlan::Value, r, static_cast<int>(c)};
        }
    }

    std::size_t valueBytes = 0;
    for (const auto& row : series.values)
        for (const auto& value : row) valueBytes += value.size();
    std::string out;
    out.reserve(plan.size() * (12 + series.lineEnd.size()) + valueBytes);

    for (std::size_t line = 0; line < plan.size(); ++line) {
        const LinePlan& at = plan[line];
        switch (at.kind) {
        case LinePlan::RecordCount:
            out += recordCountField;
            out += " ; records";
            break;
        case LinePlan::ValueCount:
            out += valueCountField;
            out += " ; values per record";
            break;
        case LinePlan::Time:
            out += series.times[static_cast<std::size_t>(at.record)];
            out += " ; ";
            out += series.timeComment;
            break;
        case LinePlan::Value:
            // A comment after the '#' brings a line to the ~20 bytes the
            // instrument writes, which keeps size-based benchmarks honest.
            out += series.values[static_cast<std::size_t>(at.record)][static_cast<std::size_t>(at.column)];
            if (static_cast<std::size_t>(at.column) < series.labels.size()) {
                out += "# ";
                out += series.labels[static_cast<std::size_t>(at.column)];
            } else {
                out += "# ch ";
                AppendDigits(out, static_cast<unsigned>(at.column + 1) % 10000, 4);
                out += " AU";
            }
            break;
        case LinePlan::Filler:
            if (line < kHeader.size())
                out += kHeader[line];
            else
                out += kBlockFiller[line % kBlockFiller.size()];
            break;
        }
        if (line + 1 < plan.size() || series.finalLineEnd) out += series.lineEnd;
    }
    return out;
}

ExportSpec RandomExportSpec(int records, int values, std::uint32_t seed) {
    ExportSpec series;
    if (records <= 0) return series;
    values = std::max(values, 0);
    Prng prng(seed);
    series.times.reserve(static_cast<std::size_t>(records));
    series.values.resize(static_cast<std::size_t>(records));
    for (int r = 0; r < records; ++r) {
        // Half-second steps: "0.5", "1", "1.5", ...
        const unsigned long long step = static_cast<unsigned long long>(r) + 1;
        std::string time;
        AppendNumber(time, step / 2);
        if (step % 2) time += ".5";
        series.times.push_back(std::move(time));

        auto& row = series.values[static_cast<std::size_t>(r)];
        row.reserve(static_cast<std::size_t>(values));
        for (int c = 0; c < values; ++c) {
            std::string value;
            AppendRandomValue(value, prng);
            row.push_back(std::move(value));
        }
    }
    if (values > 0) {
        // Every other value is below 1000, so this one is the series' peak.
        std::string peak;
        AppendNumber(peak, 1000 + prng.Below(9000));
        peak += ".25";
        series.values[prng.Below(static_cast<unsigned>(records))][prng.Below(static_cast<unsigned>(values))] =
            std::move(peak);
    }
    return series;
}

}  // namespace quorvel
