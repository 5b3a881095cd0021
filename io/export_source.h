#pragma once

#include <memory>
#include <string>

#include "conversion/line_source.h"

namespace quorvel {

// The lines of one FILE argument, ready for the conversion's passes: the
// one place that decides how the batch command reads an export: a file
// through ExportStream, "-" (standard input) read whole.
// Throws what the loader throws; "Cannot open file <file>" carries the
// system's reason (Error::errorNumber()).
std::unique_ptr<LineSource> OpenSource(const std::string& file);

}  // namespace quorvel
