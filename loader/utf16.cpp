/*
 * Decodes UTF-16 of either byte order into UTF-8, carrying over between calls whatever a piece
 * cut: half a unit, half a surrogate pair, or both. Decode joins bytes into units and passes each
 * to Unit, which writes into room reserved beforehand. Finish has to follow the last piece, or
 * what is still held is lost.
 */
#include "loader/utf16.h"

#include "loader/utf8.h"

namespace quorvel {
namespace {

char* Put(char32_t cp, char* out)
{
    if (cp < 0x80) {
        *out = static_cast<char>(cp);
        return out + 1;
    }
    const EncodedChar e = EncodeUtf8(cp);
    for (unsigned k = 0; k < e.size; ++k)
        out[k] = e.bytes[k];
    return out + e.size;
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

char* Utf16Decoder::Unit(char16_t unit, char* out)
{
    // D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. Any other unit turns the held
    // one into U+FFFD and is then handled itself, so one call can write six bytes.
    if (highSurrogate_ != 0) {
        const char16_t high = highSurrogate_;
        highSurrogate_ = 0;
        if (IsLowSurrogate(unit))
            return Put(0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00), out);
        out = Put(0xFFFD, out);
    }
    if (IsHighSurrogate(unit)) {
        highSurrogate_ = unit;
        return out;
    }
    return Put(IsLowSurrogate(unit) ? 0xFFFD : unit, out);
}

void Utf16Decoder::Decode(std::string_view piece, std::string& out)
{
    const std::size_t old = out.size();
    // Unit checks no bounds, so the worst case is reserved here and trimmed at the end.
    out.resize(old + MaxOutput(piece.size()));
    char* w = out.data() + old;
    const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
    const std::size_t n = piece.size();
    auto unitOf = [this](unsigned char first, unsigned char second) {
        return static_cast<char16_t>(bigEndian_ ? first << 8 | second : second << 8 | first);
    };
    std::size_t i = 0;
    // An empty piece must leave the held byte waiting.
    if (hasOddByte_ && n != 0) {
        hasOddByte_ = false;
        w = Unit(unitOf(oddByte_, p[0]), w);
        i = 1;
    }
    for (; n - i >= 2; i += 2)
        w = Unit(unitOf(p[i], p[i + 1]), w);
    if (i < n) {
        hasOddByte_ = true;
        oddByte_ = p[i];
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
}

void Utf16Decoder::Finish(std::string& out)
{
    // The surrogate arrived before the odd byte; both may be open, giving two U+FFFD.
    if (highSurrogate_ != 0) {
        highSurrogate_ = 0;
        AppendEncoded(out, kReplacementCharacter);
    }
    if (hasOddByte_) {
        hasOddByte_ = false;
        AppendEncoded(out, kReplacementCharacter);
    }
}

void AppendUtf16(std::string& out, std::string_view bytes, bool bigEndian)
{
    Utf16Decoder decoder(bigEndian);
    decoder.Decode(bytes, out);
    decoder.Finish(out);
}

}  // namespace quorvel
