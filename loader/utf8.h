#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

// A code point as its UTF-8 bytes, made at compile time for the code-page
// tables, so that decoding a byte is a copy.
struct EncodedChar {
    unsigned char size;
    char bytes[4];
};

constexpr EncodedChar EncodeUtf8(char32_t cp)
{
    EncodedChar e{};
    if (cp < 0x80) {
        e.size = 1;
        e.bytes[0] = static_cast<char>(cp);
    } else if (cp < 0x800) {
        e.size = 2;
        e.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
        e.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        e.size = 3;
        e.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
        e.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        e.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        e.size = 4;
        e.bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
        e.bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        e.bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        e.bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return e;
}

inline void AppendEncoded(std::string& out, const EncodedChar& e) { out.append(e.bytes, e.size); }

// U+FFFD, what a unit that stands for no character becomes.
inline constexpr EncodedChar kReplacementCharacter = EncodeUtf8(0xFFFD);

// Length of the well-formed UTF-8 sequence that starts at p[0] (a byte of
// 0x80 or above), or 0 when it is not one: overlong forms, surrogates and
// code points past U+10FFFF are rejected, so the bytes can be passed on
// unchanged as valid UTF-8.
std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t available);

// True when bytes[from...] are well-formed UTF-8.
bool IsUtf8(std::string_view bytes, std::size_t from = 0);

// True when a byte of `bytes` is 0x80 or above: ASCII reads the same in
// UTF-8 and in Windows-1252.
bool HasHighByte(std::string_view bytes);

// IsUtf8 over bytes that come in pieces: a sequence may be cut between two.
class Utf8Validator {
public:
    // Takes the next piece; false once the bytes so far cannot be UTF-8.
    bool Feed(std::string_view piece);
    // True when all the pieces together are well-formed UTF-8.
    bool Finish() const { return valid_ && pendingSize_ == 0; }

private:
    unsigned char pending_[4] = {};  // the start of a sequence the last piece cut
    std::size_t pendingSize_ = 0;
    bool valid_ = true;
};

}  // namespace quorvel
