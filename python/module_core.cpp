#include "python/module_core.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "conversion/decimal_separator.h"
#include "conversion/error.h"
#include "conversion/line_count.h"
#include "conversion/matrix_series.h"
#include "conversion/series_csv.h"
#include "conversion/table_writer.h"
#include "io/atomic_file.h"
#include "io/export_source.h"
#include "io/failure_message.h"

namespace quorvel::python {
namespace {

std::string SystemReason(int errorNumber) {
    char buffer[256];
    return ::strerror_r(errorNumber, buffer, sizeof buffer);  // the GNU one, safe with threads
}

// The character (not byte) of the line where the failing field starts,
// 1-based, as an editor counts it; none when the line is past the text.
std::optional<long long> ColumnOf(LineSource* lines, const FieldLocation& where) {
    if (lines == nullptr || where.line < 1) return std::nullopt;
    try {
        const std::optional<std::string_view> line = lines->Line(where.line - 1);
        if (!line) return std::nullopt;
        const std::string_view before = line->substr(0, std::min(where.begin, line->size()));
        return 1 + std::count_if(before.begin(), before.end(),
                                 [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    } catch (const Error&) {
        return std::nullopt;  // the file cannot be read again: the line still says where
    }
}

[[noreturn]] void Raise(const std::string& path, const Error& thrown, LineSource* lines) {
    const Error error = lines != nullptr ? NamingFinalEmptyLine(*lines, thrown) : thrown;
    Failure failure;
    failure.path = path;
    if (error.errorNumber() != 0) {
        failure.kind = Failure::Kind::System;
        failure.errorNumber = error.errorNumber();
        failure.reason = SystemReason(error.errorNumber());
    }
    failure.message = FailureMessage(path, error);
    if (!failure.message.empty() && failure.message.back() == '\n') failure.message.pop_back();
    if (error.location()) {
        failure.line = error.location()->line;
        failure.column = ColumnOf(lines, *error.location());
    }
    throw FailureError{std::move(failure)};
}

}  // namespace

bool SeparatorAllowed(char c) { return IsDecimalSeparatorAllowed(c); }

std::shared_ptr<const Series> ReadExport(const std::string& path, char decimalSeparator) {
    std::unique_ptr<LineSource> lines;
    try {
        // "-" is the file of that name here, not standard input as for the
        // batch command.
        lines = OpenSource(path == "-" ? "./-" : path);
        return std::make_shared<const Series>(ReadAnySeries(*lines, decimalSeparator));
    } catch (const Error& error) {
        Raise(path, error, lines.get());
    }
}

namespace {

// The whole text into `path`, all or nothing, a failure raised as the
// module raises the others.
void WriteWhole(const std::string& path, const std::string& text) {
    try {
        AtomicFile file(path);
        file.Write(text);
        file.Commit();
    } catch (const Error& error) {
        Raise(path, error, nullptr);
    }
}

}  // namespace

void WriteTable(const std::string& path, std::span<const double> times, std::span<const double> values,
                char decimalSeparator) {
    WriteWhole(path, TableText(times, values, decimalSeparator));
}

void WriteMatrix(const std::string& path, const Series& series, bool ascii) {
    WriteWhole(path, ascii ? SeriesAsciiText(series) : SeriesCsvText(series));
}

}  // namespace quorvel::python
