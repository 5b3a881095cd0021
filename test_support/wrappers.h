#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/line_list.h"

namespace quorvel {

// Ways into the core that only tests take: each reads or writes what the
// core's own functions do, in a form a test can state in one line.

// The field of line `index` up to its first ';', less the last character
// before the ';' (the instrument writes one padding character there), with
// every '.' turned into the decimal separator. Throws Error("Line N is
// missing: ...") or Error("Line N has no ';'"), N = index + 1.
std::string ReadSemicolonField(const LineList& lines, long long index, char decimalSeparator);
// The field of line `index` up to its first '#', with every '.' turned into
// the decimal separator. Throws as ReadSemicolonField, with '#'.
std::string ReadHashField(const LineList& lines, long long index, char decimalSeparator);

// ParseInteger, or Error("'<text>' is not a valid integer value").
std::int32_t TextToInteger(std::string_view text);
// ParseReal of the plain form (`decimalSeparator` alone), or
// Error("'<text>' is not a valid floating point value").
long double TextToReal(std::string_view text, char decimalSeparator);
// TryStoreReal, or Error("Floating point overflow") beyond the double range.
double StoreReal(long double value);

// The double the C library's strtod reads (correctly rounded, as NumPy
// reads it) from `text` with `decimalSeparator` and '.' both taken as the
// decimal point, in the C locale whatever the process's.
double StrtodValue(std::string_view text, char decimalSeparator);

// The table's lines for `lines`, header first: what "OK" appends.
std::vector<std::string> ExtractPeakTrace(const LineList& lines, char decimalSeparator);

// The lines joined with '\n'.
LineList LinesOf(const std::vector<std::string>& lines);

}  // namespace quorvel
