#pragma once

#include <stdexcept>
#include <string>

namespace quorvel {

// Every failure of a command travels as this error; its message is shown to
// the user exactly as it stands ("'1,x' is not a valid floating point value").
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace quorvel
