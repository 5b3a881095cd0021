#include "conversion/printf_number.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace quorvel {
namespace {

std::string Written(double value, std::chars_format format, int precision) {
    // The fixed form of the largest double with as many decimals as the
    // smallest needs takes some 1100 bytes; most take under 32.
    char small[64];
    auto result = std::to_chars(small, small + sizeof small, value, format, precision);
    if (result.ec == std::errc()) return std::string(small, result.ptr);
    std::string text(static_cast<std::size_t>(precision) + 400, '\0');
    result = std::to_chars(text.data(), text.data() + text.size(), value, format, precision);
    if (result.ec != std::errc()) return {};
    text.resize(static_cast<std::size_t>(result.ptr - text.data()));
    return text;
}

}  // namespace

std::string GeneralNumberText(double value, int significant) {
    return Written(value, std::chars_format::general, significant < 1 ? 1 : significant);
}

std::string FixedNumberText(double value, int decimals) {
    return Written(value, std::chars_format::fixed, decimals < 0 ? 0 : decimals);
}

}  // namespace quorvel
