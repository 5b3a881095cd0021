#include "loader/plain_text.h"

#include <cstring>
#include <utility>

#include "conversion/big_buffer.h"
#include "loader/byte_blocks.h"
#include "loader/code_pages.h"
#include "loader/utf16.h"

namespace quorvel {
namespace {

// Moves the bytes from p[read] up to the next CR (or the end) down to
// p[write], write <= read; returns where that CR stands (n when none).
std::size_t MoveRunToCr(char* p, std::size_t n, std::size_t read, std::size_t write)
{
    std::size_t at = read;
#if defined(__SSE2__)
    // Whole blocks may be stored when writing trails reading by a block at
    // least, so that no store reaches a byte not yet read. The gap grows by
    // one with every CR LF: that is every line but the first few.
    if (read - write >= blocks::kBlock) {
        for (; n - at >= blocks::kBlock; at += blocks::kBlock) {
            const unsigned cr = blocks::Matches(p + at, '\r');
            blocks::Copy(p + write + (at - read), p + at);
            if (cr != 0)
                return at + static_cast<std::size_t>(__builtin_ctz(cr));
        }
    }
#endif
    const void* found = std::memchr(p + at, '\r', n - at);
    const std::size_t cr = found ? static_cast<std::size_t>(static_cast<const char*>(found) - p) : n;
    if (write != read)
        std::memmove(p + write + (at - read), p + at, cr - at);
    return cr;
}

// Each byte is its Windows-1252 character; line breaks become '\n'.
std::string Windows1252Text(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    PrepareBigBuffer(out.data(), out.capacity());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r') {
            out.push_back('\n');
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            AppendEncoded(out, kWindows1252[c]);
        }
    }
    return out;
}

}  // namespace

void UnifyLineBreaks(std::string& text, std::size_t skip)
{
    char* const p = text.data();
    const std::size_t n = text.size();
    std::size_t read = skip;
    std::size_t write = 0;
    while (read < n) {
        const std::size_t cr = MoveRunToCr(p, n, read, write);
        write += cr - read;
        read = cr;
        if (read == n)
            break;
        p[write++] = '\n';
        read += read + 1 < n && p[read + 1] == '\n' ? 2 : 1;
    }
    text.resize(write);
}

std::string PlainText(std::string_view bytes, Encoding encoding, std::string* owned)
{
    const std::size_t mark = MarkLength(encoding);
    std::string text;
    switch (encoding) {
    case Encoding::Windows1252:
        return Windows1252Text(bytes);
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        AppendUtf16(text, bytes.substr(mark), encoding == Encoding::Utf16BE);
        UnifyLineBreaks(text);
        return text;
    default:
        break;
    }
    // UTF-8: the bytes are the text but for their line breaks and mark.
    if (owned) {
        text = std::move(*owned);
    } else {
        text.reserve(bytes.size());
        PrepareBigBuffer(text.data(), text.capacity());
        text.assign(bytes);
    }
    UnifyLineBreaks(text, mark);
    return text;
}

}  // namespace quorvel
