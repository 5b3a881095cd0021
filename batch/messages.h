#pragma once

#include <exception>
#include <string>

#include "conversion/line_source.h"
#include "io/failure_message.h"

namespace quorvel {

// What the batch command says on standard error about a FILE, each a whole
// line ending in '\n'.

// What reading an export that failed with `error` prints: FailureMessage,
// then SeparatorNote when the failing line would read with the other of '.'
// and ',' as the separator. `source`: the export's lines, null when it could
// not be opened.
std::string ExportFailureMessage(const std::string& file, const std::exception& error, LineSource* source,
                                 char separator);

// The summary rows' note, and what standard error says after "FILE: ",
// when --spectra DIR holds an export's spectra but DIR could not be synced.
std::string SpectraFolderNotSyncedNote(const std::string& reason);

// "FILE:LINE: note: the export seems to use 'C' as its decimal separator;
// try --decimal-separator C".
std::string SeparatorNote(const std::string& file, long long line, char separator);

}  // namespace quorvel
