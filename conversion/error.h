#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvel {

// Where a failing field stands in the export: the line that holds it and the
// bytes of that line the message quotes, as they stand before any '.' is
// turned into the separator (a value: the text before '#'; a count or a
// time: the text before the one character that precedes ';'). A line
// without its terminator spans the whole line; a missing line is a line
// past the text's last one, with an empty span.
struct FieldLocation {
    long long line = 0;       // 1-based, as the messages and editors count
    std::size_t begin = 0;    // first byte of the field in the line (UTF-8)
    std::size_t length = 0;   // the field's length in bytes
};

// What failed, for a caller that acts on it (a hint, a reason): callers
// switch on the kind, never on the message's words.
enum class ErrorKind {
    Other,              // nothing a caller tells apart
    NotAnInteger,       // "'3.0' is not a valid integer value"
    NotAReal,           // "'1,x' is not a valid floating point value"
    Overflow,           // "Floating point overflow"
    BadValueCount,      // "'0' is not a valid number of values per record"
    MissingLine,        // "Line 6 is missing: ..."
    MissingTerminator,  // "Line 112 has no ';'"
    CannotOpen,         // "Cannot open file <path>"
    CannotRead,         // "Failed to Load Stream"
    CannotCreate,       // "Cannot create file <path>"
    CannotWrite,        // "Cannot write to standard output"
    Changed,            // "<path> changed while it was read"
    OutOfMemory,        // kOutOfMemoryMessage
};

// Every failure of a command travels as this error; its message is shown to
// the user exactly as it stands ("'1,x' is not a valid floating point value").
// A failure that one field of the export causes also says where it stands.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : Error(ErrorKind::Other, message) {}
    Error(ErrorKind kind, const std::string& message) : std::runtime_error(Showable(message)), kind_(kind) {}
    Error(ErrorKind kind, const std::string& message, FieldLocation where)
        : std::runtime_error(Showable(message)), location_(where), kind_(kind) {}

    // A failure to open, read or create a file may carry the system's reason
    // (an errno value); the message stays the same, and the batch command
    // adds the reason's text while the window leaves it out.
    static Error WithSystemError(ErrorKind kind, const std::string& message, int errorNumber) {
        Error error(kind, message);
        error.errorNumber_ = errorNumber;
        return error;
    }

    // The same error with `note` after its message, its kind, place and
    // reason kept.
    Error WithNote(std::string_view note) const {
        Error error(kind_, std::string(what()).append(note));
        error.location_ = location_;
        error.errorNumber_ = errorNumber_;
        return error;
    }

    ErrorKind kind() const noexcept { return kind_; }
    const std::optional<FieldLocation>& location() const noexcept { return location_; }
    int errorNumber() const noexcept { return errorNumber_; }

private:
    // The message leaves through what(), a C string, so a NUL byte quoted
    // from an export would cut it short; it is shown as U+2400 instead.
    static std::string Showable(std::string_view message) {
        std::string out;
        out.reserve(message.size());
        for (char c : message) {
            if (c == '\0') {
                out += "\xE2\x90\x80";  // U+2400 SYMBOL FOR NULL, in UTF-8
            } else {
                out += c;
            }
        }
        return out;
    }

    std::optional<FieldLocation> location_;
    ErrorKind kind_ = ErrorKind::Other;
    int errorNumber_ = 0;
};

// The message a front-end shows when memory ran out during a command.
inline constexpr const char* kOutOfMemoryMessage = "Out of memory";

}  // namespace quorvel
