#include "batch/messages.h"

#include <cstring>
#include <new>

#include "conversion/error.h"
#include "conversion/line_count.h"
#include "conversion/separator_hint.h"

namespace quorvel {

std::string FailureMessage(const std::string& file, const std::exception& error) {
    std::string text = file;
    const auto* failure = dynamic_cast<const Error*>(&error);
    if (failure != nullptr && failure->location()) text += ':' + std::to_string(failure->location()->line);
    text += ": ";
    text += dynamic_cast<const std::bad_alloc*>(&error) != nullptr ? kOutOfMemoryMessage : error.what();
    if (failure != nullptr && failure->errorNumber() != 0) {
        // The GNU strerror_r, safe with threads, unlike strerror.
        char buffer[256];
        text += ": ";
        text += ::strerror_r(failure->errorNumber(), buffer, sizeof buffer);
    }
    text += '\n';
    return text;
}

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

std::string SeparatorNote(const std::string& file, long long line, char separator) {
    return file + ':' + std::to_string(line) + ": note: " + SeparatorHintText(separator) +
           "; try --decimal-separator " + separator + '\n';
}

}  // namespace quorvel
