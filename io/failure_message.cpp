/*
 * Builds the one-line report of a failed file: its name, the error's line number if it has one,
 * the message, then any system reason. Name and message share one escaping, so neither can break
 * the line.
 */
#include "io/failure_message.h"

#include <cstring>
#include <new>

#include "conversion/error.h"

namespace quorvel {

std::string PrintableName(const std::string& file) {
    std::string text;
    text.reserve(file.size());
    for (const char c : file) {
        // Where char is signed, UTF-8 bytes would be negative without this, pass for control
        // characters and index kDigits out of bounds.
        const auto byte = static_cast<unsigned char>(c);
        // Doubled, so a backslash in the name cannot be read as an escape.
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
            // Byte 0x1b becomes \x1b.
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
        // The returned pointer is what counts: the text may not be in buffer.
        text += ::strerror_r(failure->errorNumber(), buffer, sizeof buffer);
    }
    text += '\n';
    return text;
}

}  // namespace quorvel
