/*
 * Tests bytes for well-formed UTF-8, whole or in pieces. IsUtf8 steps over ASCII and has
 * Utf8SequenceLength judge every other sequence. Utf8Validator::Feed holds back a sequence that
 * the end of a piece cuts, completes it from later pieces, and gives the rest to IsUtf8.
 */
#include "loader/utf8.h"

#include "loader/byte_blocks.h"

namespace quorvel {
namespace {

// How long the sequence that `lead` opens is, 0 when it opens none.
std::size_t LeadLength(unsigned char lead)
{
    // 0x80 to 0xBF only continue a sequence, and C0 and C1 could only open overlong forms.
    if (lead < 0xC2)
        return 0;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    if (lead < 0xF5)
        return 4;
    return 0;
}

}  // namespace

std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t available)
{
    const unsigned char lead = p[0];
    auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    if (lead < 0xC2)
        return 0;
    if (lead < 0xE0)
        return available >= 2 && continuation(p[1]) ? 2 : 0;
    if (lead < 0xF0) {
        if (available < 3)
            return 0;
        // After E0, a second byte below A0 would be overlong; after ED, one above 9F would encode
        // a surrogate, as ED A0 80 does U+D800.
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return p[1] >= low && p[1] <= high && continuation(p[2]) ? 3 : 0;
    }
    if (lead < 0xF5) {
        if (available < 4)
            return 0;
        // F0 90 80 80 is U+10000, the first code point needing four bytes, and F4 8F BF BF is
        // U+10FFFF, the last one.
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return p[1] >= low && p[1] <= high && continuation(p[2]) && continuation(p[3]) ? 4 : 0;
    }
    return 0;
}

bool IsUtf8(std::string_view bytes, std::size_t from)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = from;
    while (i < n) {
#if defined(__SSE2__)
        if (n - i >= blocks::kBlock) {
            const unsigned high = blocks::HighBytes(bytes.data() + i);
            if (high == 0) {
                i += blocks::kBlock;
                continue;
            }
            // The mask is not zero here, which __builtin_ctz requires; its lowest set bit is the
            // number of bytes to skip.
            i += static_cast<std::size_t>(__builtin_ctz(high));
        }
#endif
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(p + i, n - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

bool HasHighByte(std::string_view bytes)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; bytes.size() - i >= blocks::kBlock; i += blocks::kBlock) {
        if (blocks::HighBytes(bytes.data() + i) != 0)
            return true;
    }
#endif
    for (; i < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return true;
    }
    return false;
}

bool Utf8Validator::Feed(std::string_view piece)
{
    if (!valid_)
        return false;
    std::size_t from = 0;
    if (pendingSize_ != 0) {
        // Complete the cut sequence from this piece, then judge it whole.
        const std::size_t wanted = LeadLength(pending_[0]);
        while (pendingSize_ < wanted && from < piece.size())
            pending_[pendingSize_++] = static_cast<unsigned char>(piece[from++]);
        // Still incomplete, perhaps after an empty piece: true here means only that nothing is
        // refuted yet, and Finish stays false while bytes are pending.
        if (pendingSize_ < wanted)
            return true;
        pendingSize_ = 0;
        if (Utf8SequenceLength(pending_, wanted) != wanted)
            return valid_ = false;
    }
    // A sequence the piece's end cuts short waits for the next piece; the
    // rest is judged here.
    const std::size_t end = piece.size();
    std::size_t cut = 0;
    // A cut sequence has at most three bytes here. For "a", E2, 82 the scan passes 82 and finds E2
    // at back = 2; it needs three bytes, so cut = 2. Stopping at from keeps bytes already used
    // above from being counted twice.
    for (std::size_t back = 1; back <= 3 && back <= end - from; ++back) {
        const auto c = static_cast<unsigned char>(piece[end - back]);
        if ((c & 0xC0) != 0x80) {
            if (LeadLength(c) > back)
                cut = back;
            break;
        }
    }
    for (std::size_t k = 0; k < cut; ++k)
        pending_[k] = static_cast<unsigned char>(piece[end - cut + k]);
    pendingSize_ = cut;
    return valid_ = IsUtf8(piece.substr(0, end - cut), from);
}

}  // namespace quorvel
