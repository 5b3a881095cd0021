#pragma once

#include <string>
#include <string_view>


namespace quorvel {

// The fields of `line`, which is line `index` of its text; they begin where
// the line begins. Throw Error("Line N has no ';'") / ("... '#'").
std::string_view SemicolonFieldOf(std::string_view line, long long index);
std::string_view HashFieldOf(std::string_view line, long long index);

// Throws Error("Line N is missing: the text ends with line M"), N = index +
// 1, M = `textLines` (see line_count.h), located past the text.
[[noreturn]] void ThrowMissingLine(long long index, long long textLines);

}  // namespace quorvel
