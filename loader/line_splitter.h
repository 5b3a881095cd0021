#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "loader/byte_blocks.h"

namespace quorvel {

// The longest line read: an export's lines are tens of bytes (header lines
// a few dozen), so a longer one is no export, and counting its bytes as
// they pass finds it without holding it: a file of NUL bytes or an endless
// stream stops there instead of filling memory.
inline constexpr std::uint64_t kMaxLineBytes = std::uint64_t{1} << 20;

// Throws Error("Line N is longer than 1 MB"), located on line N (from 1).
[[noreturn]] void ThrowLineTooLong(long long line);

// Splits the pieces of a text into lines: CR LF, LF and a lone CR each end a
// line, a CR ending a piece goes with an LF starting the next, and a line
// that spans pieces is carried over (copied into a string as long as the
// longest such line). Lines are some twenty bytes, so the breaks of 64
// bytes are found at once and each line takes one bit of them. The windows
// are scanned in order from where the piece's lines start, so high() covers
// every byte of a line found in the piece.
class LineSplitter {
public:
    // Starts splitting the next piece of the text (size > 0). The data
    // must stay until the next piece or Drop().
    void SetPiece(const char* data, std::size_t size);
    // Splits the piece in hand again from its start, as a new text.
    void Resplit();
    // Lets go of the piece in hand, and of a CR at its end: what comes next
    // is a new text, or a place known to start a line.
    void Drop();
    // Goes on from byte `pos` of the piece, known to start a line.
    void MoveTo(std::size_t pos);

    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Where the next line starts in the piece.
    std::size_t pos() const { return pos_; }
    bool atEnd() const { return pos_ == size_; }
    // The piece ended with a CR whose LF may start the next.
    bool pendingCr() const { return pendingCr_; }
    // A byte of 0x80 or above in the windows scanned so far.
    bool high() const { return high_; }

    // Passes the line at pos() when the piece holds it and its break whole,
    // as it holds most, and returns where it ends (its break): the line is
    // [old pos(), that). npos, with nothing moved, when it does not.
    std::size_t Step()
    {
        if (pos_ == size_)
            return std::string_view::npos;
        const std::size_t at = FindBreak(pos_);
        if (at == size_)
            return std::string_view::npos;
        std::size_t after = at + 1;
        if (data_[at] == '\r') {
            if (after == size_)
                return std::string_view::npos;  // an LF may start the next piece
            after += data_[after] == '\n';
        }
        pos_ = after;
        return at;
    }

    // The slow way through a line, which may span pieces: call BeginLine,
    // then Take until it returns true, with a new piece each time the piece
    // is at its end (not at the start). With `keep`, `line` views the line,
    // in the piece or, when carried(), in the carry-over; Take(false) only
    // passes it.
    void BeginLine() { carrying_ = false; }
    bool Take(bool keep, std::string_view* line);
    // The line so far, when the text ends instead of a break.
    std::string_view Unfinished() const { return carrying_ ? std::string_view(carry_) : std::string_view(); }
    bool carried() const { return carrying_; }
    // The bytes of the line the last Take passed in its piece, its break
    // left out.
    std::size_t taken() const { return taken_; }

private:
    void LoadWindow(std::size_t base);
    std::size_t FindBreak(std::size_t from);

    const char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pos_ = 0;
    std::size_t windowBase_ = 0;  // windowBreaks_: bit k set for a CR or LF at data_[windowBase_ + k]
    std::uint64_t windowBreaks_ = 0;
    bool high_ = false;
    bool pendingCr_ = false;
    bool carrying_ = false;
    std::size_t taken_ = 0;
    std::string carry_;
};

namespace detail {

// The line breaks of 64 bytes at p (fewer when n is less): bit k set when
// p[k] is a CR or an LF; and whether any of them is 0x80 or above.
struct BreakWindow {
    std::uint64_t breaks = 0;
    bool high = false;
};

inline BreakWindow ScanBreakWindow(const char* p, std::size_t n)
{
    BreakWindow window;
#if defined(__SSE2__)
    if (n >= 64) {
        unsigned high = 0;
        for (unsigned k = 0; k < 4; ++k) {
            window.breaks |= static_cast<std::uint64_t>(blocks::LineBreaks(p + 16 * k)) << (16 * k);
            high |= blocks::HighBytes(p + 16 * k);
        }
        window.high = high != 0;
        return window;
    }
#endif
    for (std::size_t k = 0; k < n && k < 64; ++k) {
        window.breaks |= static_cast<std::uint64_t>(p[k] == '\n' || p[k] == '\r') << k;
        window.high |= static_cast<unsigned char>(p[k]) >= 0x80;
    }
    return window;
}

}  // namespace detail

inline void LineSplitter::LoadWindow(std::size_t base)
{
    const detail::BreakWindow window = detail::ScanBreakWindow(data_ + base, size_ - base);
    windowBase_ = base;
    windowBreaks_ = window.breaks;
    high_ |= window.high;
}

// Where the first CR or LF at or after data_[from] stands (from < size_);
// size_ when none.
inline std::size_t LineSplitter::FindBreak(std::size_t from)
{
    std::uint64_t breaks = 0;
    if (from - windowBase_ < 64) {
        breaks = windowBreaks_ & (~std::uint64_t{0} << (from - windowBase_));
    } else {
        LoadWindow(from);  // past the window (a long line), or before it (a line retried)
        breaks = windowBreaks_;
    }
    while (breaks == 0) {
        if (size_ - windowBase_ <= 64)
            return size_;
        LoadWindow(windowBase_ + 64);
        breaks = windowBreaks_;
    }
    return windowBase_ + static_cast<std::size_t>(__builtin_ctzll(breaks));
}

}  // namespace quorvel
