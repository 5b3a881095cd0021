#include "loader/line_text.h"

#include <memory>

#include "loader/byte_source.h"
#include "loader/code_pages.h"
#include "loader/utf8.h"

namespace quorvel {
namespace {

// The check reads the file once more; 64 KB serves as well as a big buffer.
constexpr std::size_t kCheckBufferSize = std::size_t{64} << 10;

bool IsUtf16(std::optional<Encoding> mark) { return mark == Encoding::Utf16LE || mark == Encoding::Utf16BE; }

}  // namespace

LineText::LineText(ByteSource& source, std::optional<Encoding> mark)
    : source_(source), mark_(mark), asIs_(IsUtf16(mark))
{
}

std::string_view LineText::Present(std::string_view raw, long long index, bool ascii)
{
    if (IsUtf16(mark_))
        return raw;
    // A UTF-8 mark stays on line 0, which is Windows-1252 if the rest of the
    // bytes turn out not to be UTF-8.
    const bool markLine = index == 0 && mark_ == Encoding::Utf8WithBom;
    if (!markLine) {
        if (plain_ && *plain_ != Encoding::Windows1252)
            return raw;
        if (ascii || !HasHighByte(raw))
            return raw;
    }
    if (!plain_)
        Decide();
    if (*plain_ == Encoding::Windows1252) {
        transcoded_.clear();
        AppendWindows1252(transcoded_, raw);
        return transcoded_;
    }
    return markLine ? raw.substr(MarkLength(Encoding::Utf8WithBom)) : raw;
}

void LineText::Decide()
{
    const auto scratch = std::make_unique_for_overwrite<char[]>(kCheckBufferSize);
    Utf8Validator validator;
    std::uint64_t at = mark_ ? MarkLength(*mark_) : 0;
    for (;;) {
        const std::size_t got = source_.ReadAt(at, scratch.get(), kCheckBufferSize);
        at += got;
        if (!validator.Feed(std::string_view(scratch.get(), got)) || got < kCheckBufferSize)
            break;
    }
    plain_ = PlainEncoding(mark_, validator.Finish());
    asIs_ = *plain_ != Encoding::Windows1252;
}

}  // namespace quorvel
