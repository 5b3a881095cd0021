#pragma once

#include <cstddef>

#include "conversion/line_list.h"

namespace quorvel {

// The lines a person counts in a text: a final line break does not start
// another line, and an empty text has none ("a\nb" and "a\nb\n" are two
// lines, "" none). The line numbers of the messages count the same way:
// "the text ends with line N" names the last line there is.

// For a text split at its breaks into `pieces` pieces (one more than its
// breaks), the last of them empty or not.
long long CountedLines(std::size_t pieces, bool lastPieceEmpty);

long long CountedLines(const LineList& lines);

}  // namespace quorvel
