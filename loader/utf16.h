#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

// UTF-16 bytes (after their byte order mark) to UTF-8, piece by piece: a
// unit or a surrogate pair cut between two pieces is finished with the
// next. A surrogate without its partner, and an odd byte at the end, each
// become U+FFFD, so every byte is accounted for and the text is valid UTF-8.
class Utf16Decoder {
public:
    explicit Utf16Decoder(bool bigEndian) : bigEndian_(bigEndian) {}

    // Appends the UTF-8 of the next piece.
    void Decode(std::string_view piece, std::string& out);
    // Appends what the last piece left open.
    void Finish(std::string& out);

    // The most bytes Decode appends for a piece of `size` bytes.
    static constexpr std::size_t MaxOutput(std::size_t size) { return 3 * ((size + 1) / 2) + 3; }

private:
    char* Unit(char16_t unit, char* out);

    bool bigEndian_;
    bool hasOddByte_ = false;
    unsigned char oddByte_ = 0;
    char16_t highSurrogate_ = 0;  // waits for its low partner; 0 when none
};

// The whole of `bytes` as UTF-16 to UTF-8, appended to `out`.
void AppendUtf16(std::string& out, std::string_view bytes, bool bigEndian);

}  // namespace quorvel
