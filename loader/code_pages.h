#pragma once

#include <array>
#include <string>
#include <string_view>

#include "loader/utf8.h"

namespace quorvel {

// A single-byte code page, each byte pre-encoded as UTF-8 so that decoding
// is a table copy.
using CodePage = std::array<EncodedChar, 256>;

namespace code_pages {

// 0x80-0x9F of Windows-1252; the five bytes it leaves undefined keep their
// own code point, as Latin-1 does, so no byte is ever lost.
inline constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr CodePage Make(bool windows1252)
{
    CodePage page{};
    for (char32_t b = 0; b < 256; ++b) {
        const bool mapped = windows1252 && b >= 0x80 && b < 0xA0;
        page[b] = EncodeUtf8(mapped ? kWindows1252High[b - 0x80] : b);
    }
    return page;
}

}  // namespace code_pages

inline constexpr CodePage kWindows1252 = code_pages::Make(true);
inline constexpr CodePage kLatin1 = code_pages::Make(false);

// Appends `bytes` read as Windows-1252, each byte its character, line
// breaks as they are.
void AppendWindows1252(std::string& out, std::string_view bytes);

}  // namespace quorvel
