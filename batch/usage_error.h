#pragma once

#include <stdexcept>
#include <string>

namespace quorvel {

// A command line quorvel-convert cannot run; main() shows the usage and exits 2.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace quorvel
