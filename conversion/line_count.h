#pragma once

#include <string>

#include "conversion/error.h"
#include "conversion/line_list.h"
#include "conversion/line_source.h"

namespace quorvel {

// How many lines a text holds, as the messages and the load status count
// them: an empty line after the last line break is none, so an empty text
// holds 0 lines and "a\r\n" holds 1.
long long TextLineCount(const LineList& lines);
// The same for a source. Asked only once a line was found missing: a
// source read forward only reads again from an earlier line for it.
long long TextLineCount(LineSource& lines);

// "Line N is missing: the text ends with line M", or "...: the file is
// empty" when the text holds no line; `line` counted from 1.
std::string MissingLineMessage(long long line, long long textLines);

// `error` as the front-ends show it. A text that ends with a line break has
// one more line, empty, after it: the pane shows it and the conversion reads
// it, but a viewer of the file shows no such line, nor does the count above.
// An error located on it keeps its words and says what it is: "Line 10001
// has no '#': it is the empty line after the text's final line break".
// Any other error is returned as it is. `lines` should still stand where
// the failing pass left it (the error's line is read again, and the next).
Error NamingFinalEmptyLine(LineSource& lines, const Error& error);

}  // namespace quorvel
