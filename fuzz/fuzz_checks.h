#pragma once

// What the fuzz targets share: a failed invariant aborts, so that libFuzzer
// keeps the input that broke it, and a UTF-8 check written apart from the
// loader's own so that the two cannot share a mistake.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quorvel::fuzz {

inline void Check(bool ok, const char* what, std::string_view input) {
    if (ok) return;
    std::fprintf(stderr, "invariant broken: %s\ninput (%zu bytes): [%.*s]\n", what, input.size(),
                 static_cast<int>(input.size() > 400 ? 400 : input.size()), input.data());
    std::abort();
}

// Well-formed UTF-8 by the table of well-formed byte sequences: no overlong
// forms, no surrogates, nothing past U+10FFFF, no truncated sequence.
inline bool IsValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    auto in = [&](std::size_t k, unsigned lo, unsigned hi) { return i + k < n && p[i + k] >= lo && p[i + k] <= hi; };
    while (i < n) {
        const unsigned b = p[i];
        std::size_t length = 0;
        if (b < 0x80) length = 1;
        else if (b >= 0xC2 && b <= 0xDF && in(1, 0x80, 0xBF)) length = 2;
        else if (b == 0xE0 && in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF)) length = 3;
        else if (((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) && in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF)) length = 3;
        else if (b == 0xED && in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF)) length = 3;
        else if (b == 0xF0 && in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF)) length = 4;
        else if (b >= 0xF1 && b <= 0xF3 && in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF)) length = 4;
        else if (b == 0xF4 && in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF)) length = 4;
        if (length == 0) return false;
        i += length;
    }
    return true;
}

}  // namespace quorvel::fuzz
