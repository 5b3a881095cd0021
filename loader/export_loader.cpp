#include "loader/export_loader.h"

#include <cstring>
#include <memory>
#include <utility>

#include "conversion/big_buffer.h"
#include "loader/encoding.h"
#include "loader/export_file.h"
#include "loader/plain_text.h"
#include "loader/rich_text.h"
#include "loader/utf8.h"

namespace quorvel {
namespace {

// The text of `bytes` read as `encoding`; see ExportBytesToText. The text
// is made in `owned` when the caller can give its bytes up.
std::string TextOf(std::string_view bytes, Encoding encoding, std::string* owned)
{
    if (encoding == Encoding::RichText) {
        if (auto text = RichTextToText(bytes))
            return std::move(*text);
        // Unreadable rich text is the plain text its bytes are.
        encoding = PlainEncoding(std::nullopt, IsUtf8(bytes));
    }
    return PlainText(bytes, encoding, owned);
}

// Lines of `bytes`, which `keeper` holds; see LoadExportLines.
LineList LinesOfBytes(std::shared_ptr<const void> keeper, std::string_view bytes)
{
    LineBreaks breaks = LineBreaks::Mixed;
    const Encoding encoding = DetectEncoding(bytes, &breaks);
    if ((encoding == Encoding::Utf8 || encoding == Encoding::Utf8WithBom) && breaks != LineBreaks::Mixed)
        return LineList(std::move(keeper), bytes.substr(MarkLength(encoding)), breaks == LineBreaks::CrLf);
    return LineList(TextOf(bytes, encoding, nullptr));
}

// A file's bytes in a buffer of their own that nothing initialises first:
// the read fills it, and zeroing 20 MB beforehand cost as much as reading.
struct ReadBuffer {
    std::shared_ptr<char[]> data;
    std::size_t capacity = 0;

    ReadBuffer() = default;
    explicit ReadBuffer(std::size_t size) : data(AllocateBigBuffer(size)), capacity(size) {}
};

}  // namespace

std::string ExportBytesToText(std::string_view bytes)
{
    return TextOf(bytes, DetectEncoding(bytes), nullptr);
}

std::string LoadExportFile(const std::string& path)
{
    std::string bytes;
    const std::size_t used = ReadWholeExport(path, [&bytes](std::size_t /*used*/, std::size_t size) {
        if (bytes.empty()) {
            bytes.reserve(size);
            PrepareBigBuffer(bytes.data(), bytes.capacity());
        }
        bytes.resize(size);
        return bytes.data();
    });
    bytes.resize(used);

    const std::string_view view = bytes;
    return TextOf(view, DetectEncoding(view), &bytes);
}

LineList LoadExportLines(const std::string& path)
{
    ReadBuffer buffer;
    const std::size_t used = ReadWholeExport(path, [&buffer](std::size_t filled, std::size_t size) {
        ReadBuffer bigger(size);
        if (filled != 0)
            std::memcpy(bigger.data.get(), buffer.data.get(), filled);
        buffer = std::move(bigger);
        return buffer.data.get();
    });
    const std::string_view bytes(buffer.data.get(), used);
    return LinesOfBytes(std::move(buffer.data), bytes);
}

LineList ExportBufferToLines(std::shared_ptr<const void> keeper, std::string_view bytes)
{
    return LinesOfBytes(std::move(keeper), bytes);
}

LineList ExportBytesToLines(std::string bytes)
{
    auto owned = std::make_shared<const std::string>(std::move(bytes));
    const std::string_view view = *owned;
    return LinesOfBytes(std::move(owned), view);
}

}  // namespace quorvel
