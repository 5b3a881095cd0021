#include "conversion/matrix_series.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "conversion/big_buffer.h"
#include "conversion/cell_text.h"
#include "conversion/error.h"
#include "conversion/line_count.h"
#include "conversion/line_fields.h"
#include "conversion/number_text.h"
#include "conversion/series_csv.h"
#include "conversion/series_fields.h"
#include "conversion/spectral_axis.h"

namespace quorvel {
namespace {

// A header may hold a quoted label with line breaks in it; one that runs on
// longer than this is taken for something else when the layout is guessed.
constexpr long long kMaxGuessedHeaderLines = 16;

// A series holds its record and value counts as 32-bit numbers (N - 1 and V).
constexpr long long kMaxRows = std::numeric_limits<std::int32_t>::max() - 1;
constexpr long long kMaxColumns = std::numeric_limits<std::int32_t>::max();

// A matrix names no record count: its series takes the layout an export of
// `rows` records of `columns` values would give (N = rows + 1).
SeriesLayout RowsLayout(long long rows, long long columns) {
    SeriesLayout layout;
    layout.recordCount = static_cast<std::int32_t>(rows + 1);
    layout.valueCount = static_cast<std::int32_t>(columns);
    layout.records = rows;
    return layout;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trimmed(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size() && IsBlank(text[begin])) ++begin;
    std::size_t end = text.size();
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

bool IsBlankLine(std::string_view line) { return Trimmed(line).empty(); }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t k = 0; k < prefix.size(); ++k)
        if (LowerAscii(text[k]) != prefix[k]) return false;
    return true;
}

// A matrix cell becomes a number only through the export's own readers
// (here, ReadCell and ReadCellBefore), so that every layout gives the same
// double for the same text and refuses NaN and infinity text alike.
std::optional<double> CellNumber(std::string_view cell, char decimal, char other) {
    const StoredRead read = ParseNearestReal(cell, decimal, other);
    if (read.status != ReadStatus::Ok) return std::nullopt;
    return read.value;
}

// The number in `cell`, which stands at byte `begin` of line `line` (from
// 1), or the error that names it there.
double ReadCell(std::string_view cell, char decimal, char other, long long line, std::size_t begin) {
    const StoredRead read = ParseNearestReal(cell, decimal, other);
    if (read.status == ReadStatus::Ok) return read.value;
    if (read.status == ReadStatus::Overflow)
        throw Error(ErrorKind::Overflow, kOverflowMessage, FieldLocation{line, begin, cell.size()});
    throw Error(ErrorKind::NotAReal, "'" + std::string(cell) + "' is not a valid floating point value",
                FieldLocation{line, begin, cell.size()});
}

// A cell that stands in its line right before `separator`, read in the one
// pass the export's values get (the separator ends the number; the value
// never leaves the registers as an extended one, which took 40% of the time
// of a 1000 x 1000 matrix through ParseReal and TryStoreReal). Empty when
// the cell is not so placed or does not read so; ReadCell then reads it
// again and names what is wrong.
std::optional<double> ReadCellBefore(std::string_view line, std::string_view cell, std::size_t begin, char separator,
                                     char decimal) {
    const std::size_t end = begin + cell.size();
    if (cell.data() != line.data() + begin || end >= line.size() || line[end] != separator) return std::nullopt;
    const StoredRead read = ParseNearestRealBefore(line.substr(begin, cell.size() + 1), separator, decimal, '.');
    if (read.status != ReadStatus::Ok) return std::nullopt;
    return read.value;
}

// ---- the delimited matrix -------------------------------------------------

// ' ' stands for runs of blanks (spaces and tabs).
constexpr char kBlanks = ' ';

struct Delimited {
    char separator = ',';
    char decimal = '.';  // with ',' decimals: ','; '.' always reads too
    long long headerLines = 1;  // the first line, with the lines a quoted label runs on to
    std::vector<std::string> header;  // its cells, the corner first
    bool emptyCorner = false;  // blank-separated, the corner left out
    std::optional<Error> headerFault;  // the header's first cell at fault (see ScanCell)
};

char DecimalFor(char separator) { return separator == ',' ? '.' : ','; }

// ---- quoted cells ------------------------------------------------------------
//
// One rule for a cell, in the header and in the rows alike (RFC 4180): a
// quoted cell opens with '"' (after any blanks), holds anything up to its
// closing '"' (the separator, line breaks in a header, "" for one quote),
// and after that only blanks may stand before the separator or the line's
// end; a cell that does not open with '"' holds none. Anything else is
// refused with the line and column at fault: text after a closing quote
// ("1"999) is kept by some programs and dropped by others, and either guess
// changes a number without a word.
enum class CellFault { None, TextAfterQuote, QuoteNeverClosed, QuoteInBareCell };

struct CellScan {
    std::size_t begin = 0;  // the cell's first byte after blanks (a quoted cell's opening quote)
    std::size_t end = 0;    // the separator after the cell, or the text's end
    bool quoted = false;    // the text is in `unquoted`, else text[begin, last)
    std::size_t last = 0;   // a bare cell's end before trailing blanks
    CellFault fault = CellFault::None;
    std::size_t faultAt = 0;  // the byte at fault
};

bool IsCellBlank(char c, char separator) { return c != separator && IsBlank(c); }

// The cell of `text` (a line, or a header with the lines its quotes run on
// to) that starts at byte `k`; a quoted cell's text goes to `unquoted`. A
// bare cell is searched for a quote only when `bareQuotes` asks: a row's
// cell with one is no number, so the row's reader asks only when the cell
// does not read (ThrowBareQuoteFault), and the common cell is scanned once.
CellScan ScanCell(std::string_view text, std::size_t k, char separator, std::string& unquoted,
                  bool bareQuotes = true) {
    const char* const data = text.data();
    const std::size_t size = text.size();
    const auto separatorFrom = [&](std::size_t from) {
        const void* found = from < size ? std::memchr(data + from, separator, size - from) : nullptr;
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
    };
    CellScan scan;
    std::size_t begin = k;
    while (begin < size && IsCellBlank(data[begin], separator)) ++begin;
    scan.begin = begin;
    if (begin < size && data[begin] == '"') {
        scan.quoted = true;
        unquoted.clear();
        std::size_t q = begin + 1;
        while (true) {
            if (q >= size) {
                scan.fault = CellFault::QuoteNeverClosed;
                scan.faultAt = begin;
                scan.end = size;
                return scan;
            }
            if (data[q] != '"') {
                unquoted += data[q++];
            } else if (q + 1 < size && data[q + 1] == '"') {
                unquoted += '"';
                q += 2;
            } else {
                ++q;
                break;
            }
        }
        while (q < size && IsCellBlank(data[q], separator)) ++q;
        if (q < size && data[q] != separator) {
            scan.fault = CellFault::TextAfterQuote;
            scan.faultAt = q;
        }
        scan.end = separatorFrom(q);
        return scan;
    }
    scan.end = separatorFrom(begin);
    const void* quote =
        bareQuotes && begin < scan.end ? std::memchr(data + begin, '"', scan.end - begin) : nullptr;
    if (quote) {
        scan.fault = CellFault::QuoteInBareCell;
        scan.faultAt = static_cast<std::size_t>(static_cast<const char*>(quote) - data);
    }
    std::size_t last = scan.end;
    while (last > begin && IsBlank(data[last - 1])) --last;
    scan.last = last;
    return scan;
}

bool IsUtf8Lead(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The error for a cell's fault; `text` starts at line `firstLine` (from 1).
Error CellFaultError(std::string_view text, const CellScan& scan, long long firstLine) {
    const std::size_t lineStart = [&] {
        const std::size_t lastBreak = text.substr(0, scan.faultAt).rfind('\n');
        return lastBreak == std::string_view::npos ? 0 : lastBreak + 1;
    }();
    const std::string_view earlier = text.substr(0, lineStart);
    const long long line = firstLine + static_cast<long long>(std::count(earlier.begin(), earlier.end(), '\n'));
    const std::string_view before = text.substr(lineStart, scan.faultAt - lineStart);
    const long long column = 1 + static_cast<long long>(std::count_if(before.begin(), before.end(), IsUtf8Lead));
    std::string where = "Line " + std::to_string(line) + ", column " + std::to_string(column);
    std::string what;
    switch (scan.fault) {
        case CellFault::TextAfterQuote:
            what = ": text after the closing quote of a quoted cell";
            break;
        case CellFault::QuoteNeverClosed:
            what = ": a quote that is never closed";
            break;
        case CellFault::QuoteInBareCell:
        case CellFault::None:
            what = ": a quote inside a cell that does not begin with one";
            break;
    }
    return Error(ErrorKind::Other, where + what, FieldLocation{line, scan.faultAt - lineStart, 1});
}

// The header's cells: RFC 4180 where a separator character separates (see
// ScanCell), else runs of blanks. The first fault, if any, in `fault`.
std::vector<std::string> HeaderCells(std::string_view text, char separator, std::optional<Error>* fault = nullptr) {
    std::vector<std::string> cells;
    if (separator == kBlanks) {
        std::size_t k = 0;
        while (true) {
            while (k < text.size() && IsBlank(text[k])) ++k;
            if (k == text.size()) break;
            const std::size_t begin = k;
            while (k < text.size() && !IsBlank(text[k])) ++k;
            cells.emplace_back(text.substr(begin, k - begin));
        }
        return cells;
    }
    std::size_t k = 0;
    std::string unquoted;
    while (true) {
        const CellScan scan = ScanCell(text, k, separator, unquoted);
        if (scan.fault != CellFault::None && fault && !*fault) *fault = CellFaultError(text, scan, 1);
        if (scan.quoted && scan.fault == CellFault::None) cells.emplace_back(Trimmed(unquoted));
        else cells.emplace_back(Trimmed(text.substr(scan.begin, scan.end - scan.begin)));
        if (scan.end >= text.size()) break;
        k = scan.end + 1;  // the separator
    }
    return cells;
}

// The first line with the lines its quotes run on to ('"' is never part of
// a bare cell, so an odd count of them leaves a quote open); nullopt when
// it runs past `maxLines` or the text.
struct HeaderRecord {
    std::string text;
    long long lines = 0;
};
std::optional<HeaderRecord> ReadHeaderRecord(LineSource& lines, long long maxLines) {
    HeaderRecord record;
    std::size_t quotes = 0;
    do {
        if (record.lines >= maxLines) return std::nullopt;
        const auto line = lines.Line(record.lines);
        if (!line) return std::nullopt;
        if (record.lines > 0) record.text += '\n';
        record.text += *line;
        quotes += static_cast<std::size_t>(std::count(line->begin(), line->end(), '"'));
        ++record.lines;
    } while (quotes % 2 != 0);
    return record;
}

// Calls cell(text, begin) for each cell of a data line, begin being the
// cell's first byte in the line; a quoted cell is passed without its quotes
// (and its begin is that of its first quote). A cell ScanCell finds at
// fault goes to fault(scan) instead. Returns the cell count.
template <class OnCell, class OnFault>
long long ForEachCell(std::string_view line, char separator, OnCell&& cell, OnFault&& fault) {
    long long count = 0;
    const char* const data = line.data();
    const std::size_t size = line.size();
    if (separator == kBlanks) {
        std::size_t k = 0;
        while (true) {
            while (k < size && IsBlank(data[k])) ++k;
            if (k == size) return count;
            const std::size_t begin = k;
            while (k < size && !IsBlank(data[k])) ++k;
            cell(line.substr(begin, k - begin), begin);
            ++count;
        }
    }
    std::size_t k = 0;
    std::string unquoted;
    while (true) {
        const CellScan scan = ScanCell(line, k, separator, unquoted, /*bareQuotes=*/false);
        if (scan.fault != CellFault::None) fault(scan);
        else if (scan.quoted) cell(std::string_view(Trimmed(unquoted)), scan.begin);
        else cell(line.substr(scan.begin, scan.last - scan.begin), scan.begin);
        ++count;
        if (scan.end >= size) return count;
        k = scan.end + 1;
    }
}

// For a row's cell that did not read: a bare cell (one that does not
// begin with a quote) holding a quote is at fault as ScanCell would find it.
void ThrowBareQuoteFault(std::string_view line, std::string_view cell, std::size_t begin, long long lineNumber) {
    if (begin >= line.size() || line[begin] == '"') return;
    const std::size_t quote = cell.find('"');
    if (quote == std::string_view::npos) return;
    CellScan scan;
    scan.fault = CellFault::QuoteInBareCell;
    scan.faultAt = begin + quote;
    throw CellFaultError(line, scan, lineNumber);
}

// A data line's faults end the reading, located.
template <class OnCell>
long long ForEachLineCell(std::string_view line, char separator, OnCell&& cell, long long lineNumber) {
    return ForEachCell(line, separator, cell, [&](const CellScan& scan) {
        throw CellFaultError(line, scan, lineNumber);
    });
}

bool IsNumberCell(std::string_view cell, char separator) {
    return CellNumber(cell, DecimalFor(separator), '.').has_value();
}

bool HoldsSeparator(std::string_view line, char separator) {
    if (separator != kBlanks) return line.find(separator) != std::string_view::npos;
    // Blanks separate only where no tab or ';' does: an empty cell between
    // two tabs must not vanish into a run. A ',' may stand between blanks
    // as a decimal comma.
    if (line.find_first_of("\t;") != std::string_view::npos) return false;
    const std::string_view text = Trimmed(line);
    return text.find(' ') != std::string_view::npos;
}

// The delimited matrix `lines` hold, told from the first line and the first
// line after it; nullopt when they are not one.
std::optional<Delimited> DelimitedShapeOf(LineSource& lines) {
    const auto header = ReadHeaderRecord(lines, kMaxGuessedHeaderLines);
    if (!header || IsBlankLine(header->text)) return std::nullopt;
    const auto data = lines.Line(header->lines);

    Delimited shape;
    shape.headerLines = header->lines;
    if (!data || IsBlankLine(*data)) {
        // A header alone: a matrix when it names columns the way a matrix
        // does (the export's first line ends in an empty cell).
        for (const char separator : {'\t', ';', ','}) {
            if (!HoldsSeparator(header->text, separator)) continue;
            std::vector<std::string> cells = HeaderCells(header->text, separator, &shape.headerFault);
            if (cells.size() < 2 ||
                !std::all_of(cells.begin() + 1, cells.end(), [](const std::string& c) {
                    return !c.empty() && c[0] >= '0' && c[0] <= '9';
                }))
                return std::nullopt;
            shape.separator = separator;
            shape.decimal = DecimalFor(separator);
            shape.header = std::move(cells);
            return shape;
        }
        return std::nullopt;
    }

    // The separator the first data line is written with: the first of tab,
    // ';', ',' and blanks under which its cells are all numbers (',' as a
    // decimal comma between blanks reads so only under blanks); failing
    // that, the first present under which it starts with a time, so that
    // the reader names the cell at fault.
    std::optional<char> chosen;
    for (const bool strict : {true, false}) {
        for (const char separator : {'\t', ';', ',', kBlanks}) {
            if (!HoldsSeparator(*data, separator)) continue;
            bool allNumbers = true;
            bool firstNumber = false;
            long long index = 0;
            // A cell at fault is no number, but one in first place is taken
            // for a time so that the reader names the fault.
            const long long count = ForEachCell(
                *data, separator,
                [&](std::string_view cell, std::size_t) {
                    const bool number = IsNumberCell(cell, separator);
                    if (index++ == 0) firstNumber = number;
                    allNumbers = allNumbers && number;
                },
                [&](const CellScan&) {
                    if (index++ == 0) firstNumber = true;
                    allNumbers = false;
                });
            if (count >= 2 && (strict ? allNumbers : firstNumber)) {
                chosen = separator;
                break;
            }
        }
        if (chosen) break;
    }
    if (!chosen) return std::nullopt;
    shape.separator = *chosen;
    shape.decimal = DecimalFor(*chosen);
    shape.header = HeaderCells(header->text, *chosen, &shape.headerFault);
    if (shape.separator == kBlanks) {
        // A blank corner cannot be written between blanks: a header one
        // cell short of the rows has left it out.
        const long long dataCells = ForEachLineCell(*data, kBlanks, [](std::string_view, std::size_t) {}, 0LL);
        if (static_cast<long long>(shape.header.size()) + 1 == dataCells) {
            shape.emptyCorner = true;
            shape.header.insert(shape.header.begin(), std::string());
        }
    }
    if (shape.header.size() < 2) return std::nullopt;
    return shape;
}

// The lines from `first` on up to the last one that is not blank, and
// their bytes.
struct Rows {
    long long count = 0;
    unsigned long long bytes = 0;
    // Whether `columns` numbers and one more fit in the bytes: each takes
    // a character and a separator at least. When they do not, some row is
    // short, and the rows are checked before memory is taken for them, so
    // that a small text never asks for memory far beyond its size.
    bool MayHold(long long columns) const {
        const auto perRow = 2 * static_cast<unsigned long long>(columns) + 1;
        return static_cast<unsigned long long>(count) <= bytes / perRow;
    }
};
Rows RowsFrom(LineSource& lines, long long first) {
    long long last = first - 1;
    unsigned long long bytes = 0;
    unsigned long long bytesToLast = 0;
    for (long long k = first;; ++k) {
        const auto line = lines.Line(k);
        if (!line) break;
        bytes += line->size() + 1;
        if (!IsBlankLine(*line)) {
            last = k;
            bytesToLast = bytes;
        }
    }
    return {last - first + 1, bytesToLast};
}

[[noreturn]] void ThrowRowsTooMany(long long line) {
    throw Error(ErrorKind::Other, "Line " + std::to_string(line) + " is past the " + std::to_string(kMaxRows) +
                                      " rows a series holds",
                FieldLocation{line, 0, 0});
}

[[noreturn]] void ThrowEmptyLine(long long line) {
    throw Error(ErrorKind::Other, "Line " + std::to_string(line) + " is empty", FieldLocation{line, 0, 0});
}

// Every row of a delimited matrix, read and checked: onRow(time) then
// onValue(c, value) for c = 0 ... columns - 1.
template <class OnRow, class OnValue>
void ReadDelimitedRows(LineSource& lines, const Delimited& shape, long long rows, OnRow&& onRow, OnValue&& onValue) {
    const long long columns = static_cast<long long>(shape.header.size()) - 1;
    const char separator = shape.separator;
    const char decimal = shape.decimal;
    for (long long r = 0; r < rows; ++r) {
        const long long index = shape.headerLines + r;
        const std::string_view line = LineOf(lines, index);
        const long long lineNumber = index + 1;
        if (IsBlankLine(line)) ThrowEmptyLine(lineNumber);
        long long column = -1;
        ForEachLineCell(
            line, separator,
            [&](std::string_view cell, std::size_t begin) {
                const auto fast = ReadCellBefore(line, cell, begin, separator, decimal);
                if (!fast) ThrowBareQuoteFault(line, cell, begin, lineNumber);
                const double value = fast ? *fast : ReadCell(cell, decimal, '.', lineNumber, begin);
                if (column < 0) onRow(value);
                else if (column < columns) onValue(column, value);
                ++column;
            },
            lineNumber);
        if (column != columns) {
            throw Error(ErrorKind::Other,
                        "Line " + std::to_string(lineNumber) + " has " + CountText(column, "value", "values") +
                            "; the first line names " + CountText(columns, "column", "columns"),
                        FieldLocation{lineNumber, 0, line.size()});
        }
    }
}

// The units a series takes from its labels, and from a corner where they
// say none.
void SetAxis(Series& series, char decimal, const CornerUnits& corner) {
    LabelAxis axis = LabelAxisOf(series.labels, decimal);
    series.wavelengths = std::move(axis.wavelengths);
    series.wavelengthUnit = axis.wavelengthUnit.empty() ? corner.wavelengthUnit : std::move(axis.wavelengthUnit);
    series.valueUnit = std::move(axis.valueUnit);
    series.timeUnit = corner.timeUnit;
}

// Memory for `rows` x `columns` values and `rows` times, or bad_alloc after
// `check` has raised the first bad field, if there is one.
template <class Check>
void Reserve(Series& series, long long rows, long long columns, Check&& check) {
    const auto r = static_cast<unsigned long long>(rows);
    const auto c = static_cast<unsigned long long>(columns);
    try {
        if (r > series.values.max_size() / c) throw std::bad_alloc();
        series.times.reserve(static_cast<std::size_t>(r));
        series.values.reserve(static_cast<std::size_t>(r * c));
    } catch (const std::bad_alloc&) {
        series = Series();
        check();
        throw;
    }
    // As for the export: a big matrix is filled once from the start.
    PrepareBigBuffer(series.values.data(), series.values.capacity() * sizeof(double));
}

// ---- the ASCII layout -------------------------------------------------------

std::optional<bool> ExplicitAxisOf(std::string_view line) {
    const std::string_view text = Trimmed(line);
    std::string lower;
    for (const char c : text) lower += LowerAscii(c);
    if (lower == "time explicit") return true;
    if (lower == "wavelength explicit") return false;
    return std::nullopt;
}

// Calls token(text, begin) for each run of non-blanks; returns the count.
template <class OnToken>
long long ForEachToken(std::string_view line, OnToken&& token) {
    return ForEachLineCell(line, kBlanks, token, 0LL);
}

std::string LinesText(long long first, long long last) {
    if (first == last) return "line " + std::to_string(first) + " holds";
    return "lines " + std::to_string(first) + "-" + std::to_string(last) + " hold";
}

}  // namespace

CornerUnits CornerUnitsOf(std::string_view corner) {
    const auto unitOf = [](std::string_view part, bool bare) -> std::string {
        part = Trimmed(part);
        const std::size_t close = part.find_last_of("])");
        if (close != std::string_view::npos) {
            const char open = part[close] == ']' ? '[' : '(';
            const std::size_t start = part.rfind(open, close);
            if (start != std::string_view::npos) return std::string(Trimmed(part.substr(start + 1, close - start - 1)));
        }
        const std::size_t underscore = part.rfind('_');
        if (underscore != std::string_view::npos) {
            const std::string_view unit = part.substr(underscore + 1);
            if (!unit.empty() && unit.find_first_of(" \t") == std::string_view::npos) return std::string(unit);
            return {};
        }
        // A bare word stands for a unit on the wavelength side only, and a
        // short one ("nm", "eV"): "wavelength" names the axis, not its unit.
        if (bare && !part.empty() && part.size() <= 4 && part.find_first_of(" \t0123456789") == std::string_view::npos)
            return std::string(part);
        return {};
    };
    // A unit is one line of printable text: one holding a line break could
    // not stand on the comment line of the ASCII layout.
    const auto printable = [](std::string unit) {
        const bool control = std::any_of(unit.begin(), unit.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        });
        return control ? std::string() : unit;
    };
    CornerUnits units;
    const std::size_t backslash = corner.find('\\');
    units.timeUnit = printable(unitOf(corner.substr(0, backslash), false));
    if (backslash != std::string_view::npos)
        units.wavelengthUnit = printable(unitOf(corner.substr(backslash + 1), true));
    return units;
}

SeriesFileLayout SeriesFileLayoutOf(LineSource& lines) {
    lines.Rewind();
    SeriesFileLayout layout = SeriesFileLayout::Export;
    if (const auto third = lines.Line(2); third && ExplicitAxisOf(*third)) {
        layout = SeriesFileLayout::AsciiMatrix;
    } else {
        lines.Rewind();
        if (DelimitedShapeOf(lines)) layout = SeriesFileLayout::DelimitedMatrix;
    }
    lines.Rewind();
    return layout;
}

Series ReadDelimitedMatrix(LineSource& lines) {
    lines.Rewind();
    // The shape as the guess saw it; a header whose quote never closes is
    // named here, as no guess would take it for a matrix.
    std::optional<Delimited> found = DelimitedShapeOf(lines);
    if (!found) {
        lines.Rewind();
        if (!ReadHeaderRecord(lines, std::numeric_limits<long long>::max()))
            throw Error(ErrorKind::Other, "Line 1 opens a quote that is never closed", FieldLocation{1, 0, 0});
        throw Error(ErrorKind::Other, "Line 1 does not begin a matrix: a first line of labels and lines of numbers",
                    FieldLocation{1, 0, 0});
    }
    const Delimited shape = std::move(*found);
    if (shape.headerFault) throw *shape.headerFault;
    const long long columns = static_cast<long long>(shape.header.size()) - 1;
    if (columns > kMaxColumns) ThrowRowsTooMany(1);

    lines.Rewind();
    const Rows text = RowsFrom(lines, shape.headerLines);
    const long long rows = text.count;
    if (rows == 0) ThrowMissingLine(shape.headerLines, TextLineCount(lines));
    if (rows > kMaxRows) ThrowRowsTooMany(shape.headerLines + kMaxRows + 1);

    Series series;
    const auto checkOnly = [&] {
        lines.Rewind();
        ReadDelimitedRows(lines, shape, rows, [](double) {}, [](long long, double) {});
    };
    if (!text.MayHold(columns)) checkOnly();
    Reserve(series, rows, columns, checkOnly);
    lines.Rewind();
    ReadDelimitedRows(
        lines, shape, rows, [&](double time) { series.times.push_back(time); },
        [&](long long, double value) { series.values.push_back(value); });

    series.Layout() = RowsLayout(rows, columns);
    series.labels.assign(shape.header.begin() + 1, shape.header.end());
    SetAxis(series, shape.decimal, CornerUnitsOf(shape.header.front()));
    lines.Rewind();
    return series;
}

Series ReadAsciiMatrix(LineSource& lines) {
    lines.Rewind();
    LineOf(lines, 0);  // the title
    const std::string comment(LineOf(lines, 1));
    const std::string_view kind = LineOf(lines, 2);
    const auto timeExplicit = ExplicitAxisOf(kind);
    if (!timeExplicit)
        throw Error(ErrorKind::Other, "Line 3 is neither 'Time explicit' nor 'Wavelength explicit'",
                    FieldLocation{3, 0, kind.size()});
    const char* const axisName = *timeExplicit ? "times" : "wavelengths";

    const std::string_view intervalLine = LineOf(lines, 3);
    const std::string_view interval = Trimmed(intervalLine);
    if (!StartsWithNoCase(interval, "intervalnr"))
        throw Error(ErrorKind::Other, "Line 4 is not 'Intervalnr N', N the number of " + std::string(axisName),
                    FieldLocation{4, 0, intervalLine.size()});
    const std::string_view countView = Trimmed(interval.substr(10));
    const std::string countText(countView);
    const auto countBegin = static_cast<std::size_t>(countView.data() - intervalLine.data());
    const auto parsedCount = ParseInteger(countText);
    if (!parsedCount)
        throw Error(ErrorKind::NotAnInteger, "'" + countText + "' is not a valid integer value",
                    FieldLocation{4, countBegin, countText.size()});
    if (*parsedCount < 1)
        throw Error(ErrorKind::BadValueCount, "'" + countText + "' is not a valid number of " + axisName,
                    FieldLocation{4, countBegin, countText.size()});
    const long long count = *parsedCount;

    // The explicit axis, wrapped over as many lines as it takes: the lines
    // up to the one that brings the count to N. A line that would take it
    // past N is the first row, and the axis is short. Its numbers are only
    // counted until the lines are known to hold N of them: a count the text
    // cannot hold (Intervalnr 2147483647 atop a few megabytes) is refused
    // in one pass over the text, with no memory taken for it.
    long long index = 4;
    const auto countMessage = [&](long long lastIndex, long long held) {
        return "Intervalnr says " + std::to_string(count) + ' ' + axisName + "; " + LinesText(5, lastIndex + 1) +
               ' ' + std::to_string(held);
    };
    long long lastHolding = 4;  // the last line that held some of the axis
    long long held = 0;
    while (held < count) {
        const auto line = lines.Line(index);
        if (!line) {
            if (held == 0) ThrowMissingLine(4, TextLineCount(lines));
            throw Error(ErrorKind::Other, countMessage(lastHolding, held));
        }
        const long long tokens = ForEachToken(*line, [](std::string_view, std::size_t) {});
        if (held + tokens > count) {
            if (held == 0) throw Error(ErrorKind::Other, countMessage(index, tokens));
            throw Error(ErrorKind::Other, countMessage(lastHolding, held));
        }
        held += tokens;
        if (tokens > 0) lastHolding = index;
        ++index;
    }
    const long long dataStart = index;

    std::vector<double> axis;
    std::vector<std::string> axisText;
    axis.reserve(static_cast<std::size_t>(count));
    axisText.reserve(static_cast<std::size_t>(count));
    lines.Rewind();
    for (long long k = 4; k < dataStart; ++k) {
        ForEachToken(LineOf(lines, k), [&](std::string_view token, std::size_t begin) {
            axis.push_back(ReadCell(token, '.', '.', k + 1, begin));
            axisText.emplace_back(token);
        });
    }

    const Rows found = RowsFrom(lines, dataStart);
    const long long rows = found.count;
    if (rows == 0) ThrowMissingLine(dataStart, TextLineCount(lines));
    if (rows > kMaxRows) ThrowRowsTooMany(dataStart + kMaxRows + 1);

    // Each row: its value on the other axis, then N numbers.
    const auto readRows = [&](auto&& onRow, auto&& onValue) {
        for (long long r = 0; r < rows; ++r) {
            const long long lineIndex = dataStart + r;
            const std::string_view line = LineOf(lines, lineIndex);
            const long long lineNumber = lineIndex + 1;
            if (IsBlankLine(line)) ThrowEmptyLine(lineNumber);
            long long column = -1;
            ForEachToken(line, [&](std::string_view token, std::size_t begin) {
                const double value = ReadCell(token, '.', '.', lineNumber, begin);
                if (column < 0) onRow(r, value, token);
                else if (column < count) onValue(r, column, value);
                ++column;
            });
            if (column != count) {
                throw Error(ErrorKind::Other,
                            "Line " + std::to_string(lineNumber) + " has " + CountText(column, "value", "values") +
                                "; Intervalnr says " + std::to_string(count) + ' ' + axisName,
                            FieldLocation{lineNumber, 0, line.size()});
            }
        }
    };
    const auto checkOnly = [&] {
        lines.Rewind();
        readRows([](long long, double, std::string_view) {}, [](long long, long long, double) {});
    };

    if (!found.MayHold(count)) checkOnly();

    Series series;
    if (*timeExplicit) {
        // Each line is one wavelength across every time: the series holds
        // it as one column, so values land a row's length apart.
        Reserve(series, count, rows, checkOnly);
        series.values.resize(static_cast<std::size_t>(count * rows));
        series.labels.reserve(static_cast<std::size_t>(rows));
        lines.Rewind();
        readRows([&](long long, double, std::string_view token) { series.labels.emplace_back(token); },
                 [&](long long r, long long t, double value) {
                     series.values[static_cast<std::size_t>(t * rows + r)] = value;
                 });
        series.times = std::move(axis);
        series.Layout() = RowsLayout(count, rows);
    } else {
        Reserve(series, rows, count, checkOnly);
        lines.Rewind();
        readRows([&](long long, double time, std::string_view) { series.times.push_back(time); },
                 [&](long long, long long, double value) { series.values.push_back(value); });
        series.labels = std::move(axisText);
        series.Layout() = RowsLayout(rows, count);
    }
    if (series.records > kMaxRows) ThrowRowsTooMany(5);
    SetAxis(series, '.', comment.find('\\') != std::string::npos ? CornerUnitsOf(comment) : CornerUnits{});
    lines.Rewind();
    return series;
}

Series ReadAnySeries(LineSource& lines, char decimalSeparator) {
    switch (SeriesFileLayoutOf(lines)) {
        case SeriesFileLayout::DelimitedMatrix:
            return ReadDelimitedMatrix(lines);
        case SeriesFileLayout::AsciiMatrix:
            return ReadAsciiMatrix(lines);
        case SeriesFileLayout::Export:
            break;
    }
    return ReadSeries(lines, decimalSeparator);
}

PeakTrace PeakTraceOf(const Series& series, bool withPeakRow) {
    PeakTrace trace;
    trace.scan.Layout() = series.Layout();
    const long long peak = PeakColumnOf(series);
    trace.scan.peakColumn = peak;
    if (series.records == 0 || peak == 0) return trace;
    // The first record, in record order, that holds the peak value there.
    const double peakValue = *std::max_element(series.values.begin(), series.values.end());
    for (long long j = 1; j <= series.records; ++j) {
        if (series.Value(j, peak) == peakValue) {
            trace.scan.peakRecord = j;
            break;
        }
    }
    trace.scan.peakValue = peakValue;
    trace.times = series.times;
    trace.values.reserve(static_cast<std::size_t>(series.records));
    for (long long j = 1; j <= series.records; ++j) trace.values.push_back(series.Value(j, peak));
    trace.peakLabel = series.labels[static_cast<std::size_t>(peak - 1)];
    if (withPeakRow) {
        const auto row = series.values.begin() + (trace.scan.peakRecord - 1) * series.valueCount;
        trace.peakRow.values.assign(row, row + series.valueCount);
        trace.peakRow.labels = series.labels;
        trace.labelUnit = series.valueUnit;
    }
    trace.timeUnit = series.timeUnit;
    trace.headerUnit = series.headerUnit;
    return trace;
}

PeakTrace ExtractAnyTrace(LineSource& lines, char decimalSeparator, bool withPeakRow) {
    if (SeriesFileLayoutOf(lines) == SeriesFileLayout::Export) return ExtractTrace(lines, decimalSeparator, withPeakRow);
    return PeakTraceOf(ReadAnySeries(lines, decimalSeparator), withPeakRow);
}

std::string AsciiMatrixHead(const std::vector<double>& wavelengths, long long valueCount, const std::string& timeUnit,
                            const std::string& wavelengthUnit, std::string_view lineEnd) {
    std::string out = "Quorvel series";
    out += lineEnd;
    // The comment names the units as a corner cell would, so they read back;
    // a unit that is not one line of printable text without brackets and
    // backslashes would not, and is left out.
    const auto shown = [](const std::string& unit) {
        return !unit.empty() && std::none_of(unit.begin(), unit.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\' || c == '[' || c == ']' ||
                   c == '(' || c == ')';
        });
    };
    out += shown(timeUnit) ? "time [" + timeUnit + "]" : std::string("time");
    out += shown(wavelengthUnit) ? " \\ wavelength [" + wavelengthUnit + "]" : std::string(" \\ wavelength");
    out += lineEnd;
    out += "Wavelength explicit";
    out += lineEnd;
    out += "Intervalnr " + std::to_string(valueCount);
    out += lineEnd;
    const bool numbered = static_cast<long long>(wavelengths.size()) == valueCount;
    for (long long c = 0; c < valueCount; ++c) {
        if (c > 0) out += '\t';
        if (numbered) AppendNumberCell(out, wavelengths[static_cast<std::size_t>(c)], NonFinite::Named);
        else out += std::to_string(c + 1);  // labels without numbers: the columns' own
    }
    out += lineEnd;
    return out;
}

void AppendAsciiMatrixRow(std::string& out, double time, const double* values, std::size_t count,
                          std::string_view lineEnd) {
    AppendMatrixRow(out, time, values, count, '\t', lineEnd);
}

std::string SeriesAsciiText(const Series& series, std::string_view lineEnd) {
    const long long columns = series.records > 0 ? series.valueCount : 0;
    std::string out = AsciiMatrixHead(series.wavelengths, columns, series.timeUnit, series.wavelengthUnit, lineEnd);
    out.reserve(out.size() + series.values.size() * 20);
    const auto width = static_cast<std::size_t>(columns);
    for (std::size_t j = 0; j < series.times.size(); ++j)
        AppendAsciiMatrixRow(out, series.times[j], series.values.data() + j * width, width, lineEnd);
    return out;
}

}  // namespace quorvel
