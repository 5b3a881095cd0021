/*
 * Decides how an export's bytes are to be read as text. DetectEncoding looks at the opening bytes
 * first, and rich text or UTF-16 settles it there. Other bytes are checked to the end for valid
 * UTF-8, and PlainEncoding turns that result and the mark into the answer. A caller that also
 * wants the line breaks gets both from one scan.
 */
#include "loader/encoding.h"

#include "loader/byte_blocks.h"
#include "loader/utf8.h"

namespace quorvel {
namespace {

struct PlainScan {
    bool utf8 = true;
    LineBreaks breaks = LineBreaks::Lf;
};

// IsUtf8, and on the same pass which line breaks the bytes use. A break is
// paired when each CR has an LF right after it and each LF a CR right
// before it.
PlainScan ScanPlainText(std::string_view bytes, std::size_t from)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = from;
    bool anyCr = false;
    bool unpaired = false;
    // Carried from byte to byte and block to block, so a CR LF split between two blocks still
    // counts as a pair.
    unsigned afterCr = 0;  // 1 when the byte before p[i] is a CR
    auto ascii = [&](unsigned char c) {
        unpaired |= (c == '\n') != (afterCr != 0);
        afterCr = c == '\r';
        anyCr |= afterCr != 0;
    };
    while (i < n) {
#if defined(__SSE2__)
        if (n - i >= blocks::kBlock) {
            const char* const block = bytes.data() + i;
            const unsigned high = blocks::HighBytes(block);
            if (high == 0) {
                const unsigned cr = blocks::Matches(block, '\r');
                const unsigned lf = blocks::Matches(block, '\n');
                anyCr |= cr != 0;
                // Each CR bit moved up one place must meet an LF bit: a CR at byte 3 gives 0x8,
                // shifted 0x10, which equals the LF bit of byte 4. The mask drops a CR at byte 15,
                // which the next line carries over instead.
                unpaired |= (((cr << 1) | afterCr) & 0xFFFFu) != lf;
                afterCr = cr >> (blocks::kBlock - 1);
                i += blocks::kBlock;
                continue;
            }
            // Only the ASCII bytes before the first high one; p[i] is then that byte, for the
            // sequence check below.
            for (const std::size_t stop = i + static_cast<std::size_t>(__builtin_ctz(high)); i < stop; ++i)
                ascii(p[i]);
        }
#endif
        if (p[i] < 0x80) {
            ascii(p[i++]);
            continue;
        }
        const std::size_t length = Utf8SequenceLength(p + i, n - i);
        if (length == 0)
            return {false, LineBreaks::Mixed};
        // A CR right before a multi-byte character has no LF after it.
        unpaired |= afterCr != 0;
        afterCr = 0;
        i += length;
    }
    // So does a CR that is the last byte.
    unpaired |= afterCr != 0;
    // anyCr is asked first because each LF of a plain LF text sets unpaired as well. Text with no
    // break at all counts as Lf.
    return {true, !anyCr ? LineBreaks::Lf : unpaired ? LineBreaks::Mixed : LineBreaks::CrLf};
}

}  // namespace

std::size_t MarkLength(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8WithBom:
        return 3;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        return 2;
    default:
        return 0;
    }
}

std::optional<Encoding> MarkedEncoding(std::string_view opening)
{
    if (opening.starts_with("{\\rtf"))
        return Encoding::RichText;
    if (opening.starts_with("\xEF\xBB\xBF"))
        return Encoding::Utf8WithBom;
    if (opening.starts_with("\xFF\xFE"))
        return Encoding::Utf16LE;
    if (opening.starts_with("\xFE\xFF"))
        return Encoding::Utf16BE;
    return std::nullopt;
}

Encoding PlainEncoding(std::optional<Encoding> mark, bool validUtf8)
{
    if (!validUtf8)
        return Encoding::Windows1252;
    return mark == Encoding::Utf8WithBom ? Encoding::Utf8WithBom : Encoding::Utf8;
}

Encoding DetectEncoding(std::string_view bytes, LineBreaks* breaks)
{
    const std::optional<Encoding> mark = MarkedEncoding(bytes);
    // Returns with *breaks unwritten, so the caller's value stays.
    if (mark && *mark != Encoding::Utf8WithBom)
        return *mark;
    const std::size_t from = mark ? MarkLength(*mark) : 0;
    if (!breaks)
        return PlainEncoding(mark, IsUtf8(bytes, from));
    const PlainScan scan = ScanPlainText(bytes, from);
    *breaks = scan.breaks;
    return PlainEncoding(mark, scan.utf8);
}

}  // namespace quorvel
