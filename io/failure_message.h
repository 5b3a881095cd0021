#pragma once

#include <exception>
#include <string>

namespace quorvel {

// A file name (or a message naming one) as every message prints it: a line
// break or other control character (below 0x20, and 0x7f) as \n, \r, \t or
// \xNN, and a backslash as \\, so that a name can neither split a
// "FILE:LINE:" line nor pass for another name; any other text, UTF-8
// included, exactly as given.
std::string PrintableName(const std::string& file);

// A failure: "FILE:LINE: MESSAGE" when a line of the export caused it (an
// Error with a location; LINE counts from 1), "FILE: MESSAGE" otherwise,
// FILE and MESSAGE (which can name files too) as PrintableName has them;
// ": <the system's reason>" follows when the error carries one.
std::string FailureMessage(const std::string& file, const std::exception& error);

}  // namespace quorvel
