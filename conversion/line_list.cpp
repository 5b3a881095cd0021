#include "conversion/line_list.h"

#include <cstring>
#include <utility>

#include "conversion/big_buffer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel {
namespace {

// Exports run to a million lines of some twenty bytes; the layout addresses
// lines by index, so the offsets are all we keep. The text is looked at in
// blocks of sixteen bytes (SSE2 is part of every x86-64; elsewhere memchr
// does the finding), once to count the breaks, so that the offsets are
// allocated once at their final size, and once to note them.
constexpr std::size_t kBlock = 16;

#if defined(__SSE2__)
inline __m128i BreaksInBlock(const char* p) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('\n'));
}
#endif

std::size_t CountBreaks(const char* p, std::size_t n) {
    std::size_t count = 0;
    std::size_t at = 0;
#if defined(__SSE2__)
    // Each block adds 1 to a byte counter for each break in that lane (a
    // match is -1); the counters are summed before any can pass 255.
    while (n - at >= kBlock) {
        __m128i lanes = _mm_setzero_si128();
        for (int k = 0; k < 255 && n - at >= kBlock; ++k, at += kBlock)
            lanes = _mm_sub_epi8(lanes, BreaksInBlock(p + at));
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
    }
#endif
    for (const char* q = p + at; (q = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(p + n - q))));)
        ++count, ++q;
    return count;
}

}  // namespace

LineList::LineList(std::string text) : LineList(std::make_shared<const std::string>(std::move(text))) {}

LineList::LineList(const std::shared_ptr<const std::string>& text) : LineList(text, *text, false) {}

LineList::LineList(std::shared_ptr<const void> keeper, std::string_view text, bool crLf)
    : keeper_(std::move(keeper)), text_(text), breakLength_(crLf ? 2 : 1) {
    // A line starts after each '\n' alone whichever the breaks are; only
    // where a line ends depends on them.
    const char* const p = text_.data();
    const std::size_t n = text_.size();
    // The offsets go into a buffer nothing initialises first, with room for
    // the few spare stores the block loop makes past the last one.
    constexpr std::size_t kSpare = 1;
    const std::size_t capacity = CountBreaks(p, n) + 1 + kSpare;
    const std::shared_ptr<char[]> buffer = AllocateBigBuffer(capacity * sizeof(std::size_t));
    starts_ = std::shared_ptr<std::size_t[]>(buffer, reinterpret_cast<std::size_t*>(buffer.get()));
    std::size_t* out = starts_.get();
    *out++ = 0;
    std::size_t at = 0;
#if defined(__SSE2__)
    // Most blocks hold no break or one, a few hold several, in no pattern a
    // branch predictor can learn: so the first two offsets are stored whether
    // they are there or not, the end moving on only past real ones (a spare
    // store lands where the next offset goes, or in the spare room), and only
    // blocks with more breaks loop.
    for (; n - at >= kBlock; at += kBlock) {
        unsigned m = static_cast<unsigned>(_mm_movemask_epi8(BreaksInBlock(p + at)));
        const std::size_t base = at + 1;
        *out = base + static_cast<std::size_t>(__builtin_ctz(m | 0x10000u));
        out += m != 0;
        m &= m - 1;
        *out = base + static_cast<std::size_t>(__builtin_ctz(m | 0x10000u));
        out += m != 0;
        m &= m - 1;
        for (; m != 0; m &= m - 1) *out++ = base + static_cast<std::size_t>(__builtin_ctz(m));
    }
#endif
    for (const char* q = p + at; (q = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(p + n - q))));) {
        ++q;
        *out++ = static_cast<std::size_t>(q - p);
    }
    size_ = static_cast<std::size_t>(out - starts_.get());
}


}  // namespace quorvel
