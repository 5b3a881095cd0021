// The number reader (the short forms' one-pass scan and the field reader
// before a terminator) against the C library's correctly rounded conversion,
// on any bytes:
//  - the bytes made a digit string: each byte a digit, the first one placing
//    the separator and the sign, the last two an exponent, so that every
//    such input is a number, within the short scan's reach or past it;
//  - the bytes as they are, a text that may or may not be a number.
// Both must give the same bits, extended and stored. And the bytes as a
// short form's digits and negative power of ten: the product the field
// reader stores them through against the x87 divide it replaced.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "conversion/number_text.h"
#include "fuzz/fuzz_checks.h"

namespace {

using namespace quorvel;
using fuzz::Check;

bool SameBits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }
bool SameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void CheckText(const std::string& text, std::string_view input) {
    const auto fast = ParseReal(text, '.', ',');
    const auto general = detail::ParseRealGeneral(text, '.', ',');
    Check(fast.has_value() == general.has_value(), "reader and general path accept apart", input);
    if (!fast) return;
    Check(SameBits(*fast, *general), "reader differs from the general path", input);
    const StoredRead stored = ParseStoredRealBefore(text + "#", '#', '.', ',');
    const double asDouble = static_cast<double>(*general);
    if (std::isfinite(asDouble)) {
        Check(stored.status == ReadStatus::Ok && SameDouble(stored.value, asDouble),
              "field reader differs from the general path", input);
    } else {
        Check(stored.status == ReadStatus::Overflow, "field reader misses the overflow", input);
    }
}

// The first eight bytes as the digits (1 to 19 of them, the ninth byte
// says how many), the tenth as the power: the product gives the divide's
// double, or declines and leaves it to the divide. With the tenth byte's top
// bit set, the digits are moved to the nearest ones to a double's midpoint
// (give or take the eleventh byte's low bits), where the rounding to
// extended decides the double: random digits come there too rarely.
void CheckQuotient(const std::uint8_t* data, std::size_t size, std::string_view input) {
    std::uint64_t digits = 0;
    std::memcpy(&digits, data, sizeof digits);
    std::uint64_t limit = 10;
    for (int n = data[8] % 19; n > 0; --n) limit *= 10;
    digits %= limit;
    const int k = 1 + (data[9] & 0x7F) % 27;
    if ((data[9] & 0x80) && digits != 0) {
        const double v = detail::StoredQuotientByDivide(digits, k);
        const long double midpoint =
            (static_cast<long double>(v) + static_cast<long double>(std::nextafter(v, 1e300))) / 2;
        long double scale = 1;
        for (int j = 0; j < k; ++j) scale *= 10;
        const int offset = size > 10 ? data[10] % 7 - 3 : 0;
        const long double near = std::nearbyint(midpoint * scale) + static_cast<long double>(offset);
        if (near < 1 || near >= 1e19L) return;
        digits = static_cast<std::uint64_t>(near);
    }
    const auto product = detail::StoredQuotientWithoutDivide(digits, k);
    Check(!product || SameDouble(*product, detail::StoredQuotientByDivide(digits, k)),
          "product differs from the divide", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (size >= 3 && size <= 64) {
        std::string text;
        if (data[0] & 1) text += '-';
        const std::size_t separatorAt = 1 + data[0] / 2 % (size - 2);
        for (std::size_t k = 1; k + 2 < size; ++k) {
            if (k == separatorAt) text += (data[0] & 0x80) ? ',' : '.';
            text += static_cast<char>('0' + data[k] % 10);
        }
        const int exponent = (data[size - 2] | data[size - 1] << 8) % 81 - 40;
        if (data[size - 1] & 0x80) text += 'E' + std::to_string(exponent);
        CheckText(text, input);
    }
    if (size >= 10) CheckQuotient(data, size, input);
    if (size <= 4096) CheckText(std::string(input), input);
    return 0;
}
