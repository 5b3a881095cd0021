#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel::blocks {

// Exports run to tens of megabytes with a line break every twenty bytes or
// so, so the loader's passes look at a block of sixteen bytes at a time and
// stop only where there is something to do. SSE2 is part of every x86-64;
// elsewhere the C library's memchr and a byte loop do the same work.
constexpr std::size_t kBlock = 16;

#if defined(__SSE2__)
// Bit k set when byte k of the block at p equals `c`.
inline unsigned Matches(const char* p, char c)
{
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c))));
}

// Bit k set when byte k of the block at p is a CR or an LF.
inline unsigned LineBreaks(const char* p)
{
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\n')),
                                        _mm_cmpeq_epi8(block, _mm_set1_epi8('\r')));
    return static_cast<unsigned>(_mm_movemask_epi8(breaks));
}

// Bit k set when byte k of the block at p is 0x80 or above.
inline unsigned HighBytes(const char* p)
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

inline void Copy(char* to, const char* from)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
}
#endif

}  // namespace quorvel::blocks
