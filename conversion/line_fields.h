#pragma once

#include <string>

#include "line_list.h"

namespace quorvel {

// The field of line `index` up to its first ';', less the last character
// before the ';' (the instrument writes one padding character there), with
// every '.' turned into the decimal separator.
// Throws Error("Line N is missing") or Error("Line N has no ';'"), N = index + 1.
std::string ReadSemicolonField(const LineList& lines, long long index, char decimalSeparator);

// The field of line `index` up to its first '#', with every '.' turned into
// the decimal separator.
// Throws Error("Line N is missing") or Error("Line N has no '#'"), N = index + 1.
std::string ReadHashField(const LineList& lines, long long index, char decimalSeparator);

}  // namespace quorvel
