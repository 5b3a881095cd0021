#pragma once

#include <optional>
#include <string>

#include "conversion/error.h"
#include "conversion/line_source.h"

namespace quorvel {

// The decimal separator an export seems to use, for a note after its error
// (both programs show it). When `error` says that a number of `lines` is not a valid floating point
// value under `separator`, the one of '.' and ',' other than `separator`
// with which that number would read; empty otherwise. `lines` must still
// stand where the failing pass left it (the error's line may be read again).
//
// The conversion always reads '.' as a decimal point too, so in practice
// this finds ',' for an export written with ',' and read with '.'; a field
// that reads with neither, or a count (an integer under any separator),
// gives nothing.
std::optional<char> SuggestedDecimalSeparator(LineSource& lines, const Error& error, char separator);

// What both programs say with that separator: "the export seems to use ','
// as its decimal separator".
std::string SeparatorHintText(char separator);

}  // namespace quorvel
