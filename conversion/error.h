#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvel {

// Every failure of a command travels as this error; its message is shown to
// the user exactly as it stands ("'1,x' is not a valid floating point value").
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(Showable(message)) {}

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
};

}  // namespace quorvel
