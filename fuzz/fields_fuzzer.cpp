// The field readers and the number conversions on any bytes. The first byte
// picks the decimal separator; the rest is the text, cut into lines. Every
// field, every whole line and every 8 bytes taken as a double go through the
// conversions, which must give a value or their own error, and agree with
// each other where they overlap.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "conversion/cell_text.h"
#include "conversion/error.h"
#include "fuzz/fuzz_checks.h"
#include "conversion/line_count.h"
#include "conversion/line_fields.h"
#include "conversion/line_list.h"
#include "conversion/number_text.h"
#include "test_support/wrappers.h"

namespace {

using namespace quorvel;
using fuzz::Check;

// The 80 bits of the extended format; the rest of its 16 bytes is padding.
bool SameBits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

// A message as the user sees it (a NUL in a quoted field shows as U+2400).
std::string Shown(const std::string& message) { return Error(message).what(); }

bool Fails(const auto& call, const std::string& message) {
    try {
        call();
    } catch (const Error& e) {
        return Shown(message) == e.what();
    }
    return false;
}

// The stored value rounded to 15 significant digits, ties away from zero,
// from the C library's exact decimal expansion (800 digits hold any double):
// a second way to the number that RealToText prints.
long double RoundedTo15Digits(double d) {
    char exact[900];
    std::snprintf(exact, sizeof exact, "%.799e", std::fabs(d));
    std::uint64_t digits = static_cast<std::uint64_t>(exact[0] - '0');
    for (int k = 2; k < 16; ++k) digits = digits * 10 + static_cast<std::uint64_t>(exact[k] - '0');
    if (exact[16] >= '5') ++digits;
    const int exponent = std::atoi(std::strchr(exact, 'e') + 1);
    char rounded[64];
    std::snprintf(rounded, sizeof rounded, "%llue%d", static_cast<unsigned long long>(digits), exponent - 14);
    const long double v = std::strtold(rounded, nullptr);
    return std::signbit(d) ? -v : v;
}

void CheckPrinting(double d, char sep) {
    const std::string text = RealToText(d, sep);
    if (std::isnan(d)) {
        Check(text == "NAN", "NaN prints as NAN", text);
        return;
    }
    if (std::isinf(d)) {
        Check(text == (d < 0 ? "-INF" : "INF"), "infinity prints as INF", text);
        return;
    }
    // What is printed reads back as the value rounded to 15 digits, and
    // prints the same again: a saved table can be read in again unchanged.
    long double back = 0;
    try {
        back = TextToReal(text, sep);
    } catch (const Error&) {
        Check(false, "RealToText output does not read back", text);
    }
    const long double rounded = RoundedTo15Digits(d);
    Check(back == rounded, "RealToText is not the 15-digit rounding", text);
    // Near the top of the double range the 15-digit rounding can lie above
    // the largest double (1.79769313486232E308): then it cannot be stored.
    if (std::fabs(back) <= DBL_MAX) {
        Check(RealToText(StoreReal(back), sep) == text, "RealToText does not print its own output the same", text);
    }
    // Fixed notation for magnitudes from 0.0001 up to but not including 1E15.
    const bool scientific = rounded != 0 && (std::fabs(rounded) >= 1e15L || std::fabs(rounded) < 1e-4L);
    Check((text.find('E') != std::string::npos) == scientific, "fixed or scientific notation", text);
}

void CheckNumber(std::string_view text, char sep) {
    const std::string quoted = "'" + std::string(text) + "'";
    try {
        TextToInteger(text);
    } catch (const Error& e) {
        Check(e.what() == Shown(quoted + " is not a valid integer value"), "TextToInteger message", text);
    }

    // The fast path may only ever be a shortcut: bit for bit what the
    // general path gives, in the plain form and in the one that takes '.'
    // as well (the conversion's).
    for (char other : {sep, '.'}) {
        const auto fast = ParseReal(text, sep, other);
        const auto general = detail::ParseRealGeneral(text, sep, other);
        Check(fast.has_value() == general.has_value() && (!fast || SameBits(*fast, *general)),
              "fast path differs from the general path", text);
    }

    long double value = 0;
    try {
        value = TextToReal(text, sep);
    } catch (const Error& e) {
        Check(e.what() == Shown(quoted + " is not a valid floating point value"), "TextToReal message", text);
        return;
    }
    Check(std::isfinite(value), "TextToReal gave no finite value", text);
    double stored = 0;
    try {
        stored = StoreReal(value);
    } catch (const Error& e) {
        Check(std::string_view(e.what()) == "Floating point overflow" && std::fabs(value) > DBL_MAX,
              "StoreReal overflow", text);
        return;
    }
    CheckPrinting(stored, sep);
}

// The conversion reads a value field and finds its terminator in one pass;
// whatever that pass gives must be what cutting the field out, reading it
// and storing it gives, to the bit. (It may give nothing and leave the field
// to that slower road.)
void CheckFieldBefore(std::string_view line, char terminator, char sep) {
    std::optional<double> fast;
    const StoredRead read = ParseStoredRealBefore(line, terminator, sep, '.');
    const bool overflow = read.status == ReadStatus::Overflow;
    if (read.status == ReadStatus::Ok) fast = read.value;
    if (!fast && !overflow) return;
    const std::size_t end = line.find(terminator);
    Check(end != std::string_view::npos, "a value read before a terminator that is not there", line);
    const auto value = ParseReal(line.substr(0, end), sep, '.');
    Check(value.has_value(), "a value read where ParseReal reads none", line);
    if (overflow) {
        Check(std::fabs(*value) > DBL_MAX, "overflow where StoreReal stores", line);
        return;
    }
    const double stored = StoreReal(*value);
    Check(std::memcmp(&stored, &*fast, sizeof stored) == 0, "one-pass value differs from cut, read and stored",
          line);
}

// The series' reader: the same status as the table's on the same text, and
// the double the C library's correctly rounded strtod reads.
void CheckNearest(std::string_view line, char terminator, char sep) {
    const StoredRead table = ParseStoredRealBefore(line, terminator, sep, '.');
    const StoredRead nearest = ParseNearestRealBefore(line, terminator, sep, '.');
    Check(nearest.status == table.status, "the series' reader ends otherwise than the table's", line);
    const auto field = line.substr(0, line.find(terminator));
    const auto tableWhole = ParseReal(field, sep, '.');
    const StoredRead whole = ParseNearestReal(field, sep, '.');
    const ReadStatus expected = !tableWhole                 ? ReadStatus::NotRead
                                : !TryStoreReal(*tableWhole) ? ReadStatus::Overflow
                                                             : ReadStatus::Ok;
    Check(whole.status == expected, "the series' whole-field reader ends otherwise than the table's", line);
    if (whole.status != ReadStatus::Ok) return;
    const double strtod = StrtodValue(field, sep);
    Check(std::memcmp(&whole.value, &strtod, sizeof strtod) == 0, "the series' value is not strtod's", line);
    if (nearest.status == ReadStatus::Ok)
        Check(std::memcmp(&nearest.value, &strtod, sizeof strtod) == 0, "the one-pass series value is not strtod's",
              line);
}

// A reader gives its field or says which line is missing or lacks its
// terminator, whichever is true.
void CheckReader(const LineList& lines, long long index, char sep, char terminator) {
    const bool exists = index >= 0 && static_cast<unsigned long long>(index) < lines.size();
    const std::string where = "Line " + std::to_string(index + 1);
    std::string_view line;
    if (exists) line = lines[static_cast<std::size_t>(index)];
    const auto read = [&] {
        return terminator == ';' ? ReadSemicolonField(lines, index, sep) : ReadHashField(lines, index, sep);
    };
    if (!exists) {
        Check(Fails(read, MissingLineMessage(index + 1, TextLineCount(lines))), "reader on a missing line", line);
        return;
    }
    const std::size_t end = line.find(terminator);
    if (end == std::string_view::npos) {
        Check(Fails(read, where + " has no '" + terminator + "'"), "reader on a line without terminator", line);
        return;
    }
    const std::string field = read();
    // The field is the text before the terminator with '.' turned into the
    // separator; the ';' reader drops the one padding character (1 to 4 bytes).
    const std::string before = WithSeparator(line.substr(0, end), sep);
    const bool cut = terminator == ';' && end > 0;
    Check(before.starts_with(field) && before.size() - field.size() <= (cut ? 4u : 0u) &&
              (!cut || field.size() < before.size()),
          "field is not the text before the terminator", line);
    CheckNumber(field, sep);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const char sep = (data[0] & 1) ? ',' : '.';
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const LineList lines{std::string(rest)};

    // A few hundred lines are plenty: longer inputs only repeat the work.
    const long long count = static_cast<long long>(std::min<std::size_t>(lines.size(), 256));
    for (long long i = -1; i <= count; ++i) {
        CheckReader(lines, i, sep, ';');
        CheckReader(lines, i, sep, '#');
        if (i >= 0 && i < count) {
            const std::string_view line = lines[static_cast<std::size_t>(i)];
            CheckNumber(line, sep);
            // '#' as the conversion uses it, and a terminator from the first
            // byte that may be a digit, sign, space or separator.
            CheckFieldBefore(line, '#', sep);
            CheckFieldBefore(line, static_cast<char>(data[0] >> 1), sep);
            CheckNearest(line, '#', sep);
            CheckNearest(line, static_cast<char>(data[0] >> 1), sep);
        }
    }
    for (std::size_t k = 0; k + 8 <= rest.size() && k < 512; k += 8) {
        double d;
        std::memcpy(&d, rest.data() + k, 8);
        CheckPrinting(d, sep);
    }
    return 0;
}
