#include "batch/messages.h"

#include "io/failure_message.h"

#include "conversion/error.h"
#include "conversion/line_count.h"
#include "conversion/separator_hint.h"

namespace quorvel {

std::string ExportFailureMessage(const std::string& file, const std::exception& error, LineSource* source,
                                 char separator) {
    const auto* failure = dynamic_cast<const Error*>(&error);
    if (source == nullptr || failure == nullptr || !failure->location()) return FailureMessage(file, error);
    // The hint first: it reads the failing line where the pass left it,
    // and naming the line may read the next one.
    const auto other = SuggestedDecimalSeparator(*source, *failure, separator);
    std::string messages = FailureMessage(file, NamingFinalEmptyLine(*source, *failure));
    if (other) messages += SeparatorNote(file, failure->location()->line, *other);
    return messages;
}

std::string SpectraFolderNotSyncedNote(const std::string& reason) {
    return "the spectra were written, but their folder could not be synced: " + reason;
}

std::string SeparatorNote(const std::string& file, long long line, char separator) {
    return PrintableName(file) + ':' + std::to_string(line) + ": note: " + SeparatorHintText(separator) +
           "; try --decimal-separator " + separator + '\n';
}

}  // namespace quorvel
