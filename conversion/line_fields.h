#pragma once

#include <string>
#include <string_view>

#include "conversion/line_list.h"

namespace quorvel {

// The field of line `index` up to its first ';', less the last character
// before the ';' (the instrument writes one padding character there), with
// every '.' turned into the decimal separator.
// Throws Error("Line N is missing: ...") or Error("Line N has no ';'"), N = index + 1,
// located as FieldLocation says.
std::string ReadSemicolonField(const LineList& lines, long long index, char decimalSeparator);

// The field of line `index` up to its first '#', with every '.' turned into
// the decimal separator.
// Throws Error("Line N is missing: ...") or Error("Line N has no '#'"), N = index + 1.
std::string ReadHashField(const LineList& lines, long long index, char decimalSeparator);

// The same fields as views into the line, before the '.' are turned into the
// separator: the conversion parses these directly and builds the field text
// only for an error message. Same errors as above.
std::string_view SemicolonFieldView(const LineList& lines, long long index);
std::string_view HashFieldView(const LineList& lines, long long index);

// The fields of `line`, which is line `index` of its text; they begin where
// the line begins. Throw Error("Line N has no ';'") / ("... '#'").
std::string_view SemicolonFieldOf(std::string_view line, long long index);
std::string_view HashFieldOf(std::string_view line, long long index);

// Throws Error("Line N is missing: the text ends with line M"), N = index +
// 1, M = `textLines` (see line_count.h), located past the text.
[[noreturn]] void ThrowMissingLine(long long index, long long textLines);

// `field` with every '.' turned into `decimalSeparator`.
std::string WithSeparator(std::string_view field, char decimalSeparator);

}  // namespace quorvel
