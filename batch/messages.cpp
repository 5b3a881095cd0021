#include "batch/messages.h"

#include <cstring>
#include <new>

#include "conversion/error.h"
#include "conversion/line_count.h"
#include "conversion/separator_hint.h"

namespace quorvel {

std::string PrintableName(const std::string& file) {
    std::string text;
    text.reserve(file.size());
    for (const char c : file) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            text += "\\\\";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == '\t') {
            text += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            constexpr char kDigits[] = "0123456789abcdef";
            text += "\\x";
            text += kDigits[byte >> 4];
            text += kDigits[byte & 0xf];
        } else {
            text += c;
        }
    }
    return text;
}

std::string FailureMessage(const std::string& file, const std::exception& error) {
    std::string text = PrintableName(file);
    const auto* failure = dynamic_cast<const Error*>(&error);
    if (failure != nullptr && failure->location()) text += ':' + std::to_string(failure->location()->line);
    text += ": ";
    // The message names files too ("Cannot open file FILE"), so all of it is
    // escaped alike.
    text += PrintableName(dynamic_cast<const std::bad_alloc*>(&error) != nullptr ? kOutOfMemoryMessage : error.what());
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
    return PrintableName(file) + ':' + std::to_string(line) + ": note: " + SeparatorHintText(separator) +
           "; try --decimal-separator " + separator + '\n';
}

}  // namespace quorvel
