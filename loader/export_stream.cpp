#include "loader/export_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "loader/byte_blocks.h"
#include "loader/code_pages.h"
#include "loader/export_file.h"
#include "loader/export_loader.h"
#include "loader/utf8.h"

namespace quorvel {
namespace {

// Where the first CR or LF at or after p[from] stands; n when none.
std::size_t FindBreak(const char* p, std::size_t from, std::size_t n)
{
    std::size_t i = from;
#if defined(__SSE2__)
    for (; n - i >= blocks::kBlock; i += blocks::kBlock) {
        if (const unsigned breaks = blocks::LineBreaks(p + i))
            return i + static_cast<std::size_t>(__builtin_ctz(breaks));
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == '\n' || p[i] == '\r')
            return i;
    }
    return n;
}

// The UTF-8 check that decides between UTF-8 and Windows-1252 reads the
// file once more; a smaller buffer of its own serves as well as a big one.
constexpr std::size_t kCheckBufferSize = std::size_t{64} << 10;

}  // namespace

ExportStream::ExportStream(const std::string& path, std::size_t bufferSize)
    : file_(std::make_unique<ExportFileReader>(path)), bufferSize_(std::max<std::size_t>(bufferSize, 1))
{
}

ExportStream::ExportStream(InMemory export_, std::size_t bufferSize)
    : memory_(export_.bytes), bufferSize_(std::max<std::size_t>(bufferSize, 1))
{
}

ExportStream::~ExportStream() = default;

std::optional<std::string_view> ExportStream::Line(long long index)
{
    if (mode_ == Mode::Unknown)
        Start();
    if (mode_ == Mode::Whole) {
        if (index < 0 || static_cast<unsigned long long>(index) >= whole_->size())
            return std::nullopt;
        return (*whole_)[static_cast<std::size_t>(index)];
    }
    if (index < 0)
        return std::nullopt;
    if (index == currentIndex_)
        return current_;
    if (index < next_)
        Restart();
    while (next_ < index) {
        if (!ScanLine(false, nullptr, nullptr))
            return std::nullopt;
    }
    std::string_view line;
    bool carried = false;
    if (!ScanLine(true, &line, &carried))
        return std::nullopt;
    current_ = Present(line, index, !carried && chunkAscii_);
    currentIndex_ = index;
    return current_;
}

void ExportStream::Rewind()
{
    if (mode_ == Mode::Bytes || mode_ == Mode::Utf16)
        Restart();
}

void ExportStream::Start()
{
    if (file_ && !file_->regular()) {
        // A pipe or a device can be read only once: all of it, then.
        whole_.emplace(ExportBytesToLines(ReadAll()));
        mode_ = Mode::Whole;
        return;
    }
    char opening[kMarkBytes];
    mark_ = MarkedEncoding(std::string_view(opening, ReadAt(0, opening, kMarkBytes)));
    if (mark_ == Encoding::RichText) {
        whole_.emplace(ExportBytesToLines(ReadAll()));
        mode_ = Mode::Whole;
        return;
    }
    const bool utf16 = mark_ == Encoding::Utf16LE || mark_ == Encoding::Utf16BE;
    if (utf16)
        decoder_.emplace(mark_ == Encoding::Utf16BE);
    mode_ = utf16 ? Mode::Utf16 : Mode::Bytes;
    buffer_ = std::make_unique_for_overwrite<char[]>(bufferSize_);
    Restart();
}

void ExportStream::Restart()
{
    pendingCr_ = false;
    finished_ = false;
    next_ = 0;
    currentIndex_ = -1;
    pos_ = 0;
    if (firstChunk_)
        return;  // still on the first piece: split it again rather than read it again
    // UTF-16 starts after its mark. A UTF-8 mark is left on line 0, which
    // stays Windows-1252 if the rest of the bytes turn out not to be UTF-8.
    offset_ = mode_ == Mode::Utf16 ? MarkLength(*mark_) : 0;
    if (mode_ == Mode::Utf16)
        decoder_.emplace(mark_ == Encoding::Utf16BE);
    sourceEnd_ = false;
    decoderFinished_ = false;
    chunk_ = nullptr;
    chunkSize_ = 0;
}

std::size_t ExportStream::ReadAt(std::uint64_t offset, char* into, std::size_t size)
{
    if (file_)
        return file_->ReadAt(offset, into, size);
    if (offset >= memory_.size())
        return 0;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, memory_.size() - offset));
    std::memcpy(into, memory_.data() + offset, count);
    return count;
}

std::string ExportStream::ReadAll()
{
    if (!file_)
        return std::string(memory_);
    std::string bytes;
    std::size_t used = 0;
    std::size_t size = file_->size() > 0 ? static_cast<std::size_t>(file_->size()) + 1 : std::size_t{64} << 10;
    for (;;) {
        bytes.resize(size);
        const std::size_t got =
            file_->regular() ? file_->ReadAt(used, bytes.data() + used, size - used) : file_->Read(bytes.data() + used, size - used);
        if (got == 0)
            break;
        used += got;
        if (used == size)
            size *= 2;
    }
    bytes.resize(used);
    return bytes;
}

bool ExportStream::NextChunk()
{
    firstChunk_ = false;
    for (;;) {
        const bool first = offset_ == (mode_ == Mode::Utf16 ? MarkLength(*mark_) : 0);
        std::size_t got = 0;
        if (!sourceEnd_) {
            got = ReadAt(offset_, buffer_.get(), bufferSize_);
            offset_ += got;
            sourceEnd_ = got < bufferSize_;
        }
        if (mode_ == Mode::Bytes) {
            if (got == 0)
                return false;
            SetChunk(buffer_.get(), got);
            // Only bytes of 0x80 and above read differently in UTF-8 and
            // Windows-1252; while that is open, a piece without any needs
            // no look at its lines.
            const bool utf8 = plain_ && *plain_ != Encoding::Windows1252;
            chunkAscii_ = !utf8 && !HasHighByte(std::string_view(chunk_, chunkSize_));
            firstChunk_ = first;
            return true;
        }
        decoded_.clear();
        if (got != 0) {
            decoder_->Decode(std::string_view(buffer_.get(), got), decoded_);
        } else if (!decoderFinished_) {
            decoderFinished_ = true;
            decoder_->Finish(decoded_);
        } else {
            return false;
        }
        if (!decoded_.empty()) {
            SetChunk(decoded_.data(), decoded_.size());
            firstChunk_ = first && got != 0;
            return true;
        }
    }
}

void ExportStream::SetChunk(const char* data, std::size_t size)
{
    chunk_ = data;
    chunkSize_ = size;
    pos_ = 0;
    if (pendingCr_) {
        pendingCr_ = false;
        if (data[0] == '\n')
            pos_ = 1;
    }
}

// Passes line next_: CR LF, LF and a lone CR each end a line, and the bytes
// after the last break are the last line, empty when nothing follows it.
// With `keep`, `line` views the line: in chunk_ when the piece holds it
// whole, else in carry_ (and `carried` says so). False past the last line.
bool ExportStream::ScanLine(bool keep, std::string_view* line, bool* carried)
{
    if (finished_)
        return false;
    bool carrying = false;
    for (;;) {
        if (pos_ == chunkSize_ && !NextChunk()) {
            finished_ = true;
            ++next_;
            if (keep) {
                *line = carrying ? std::string_view(carry_) : std::string_view();
                *carried = carrying;
            }
            return true;
        }
        const std::size_t start = pos_;
        const std::size_t at = FindBreak(chunk_, start, chunkSize_);
        if (at == chunkSize_) {
            if (keep) {
                if (!carrying)
                    carry_.clear();
                carrying = true;
                carry_.append(chunk_ + start, at - start);
            }
            pos_ = at;
            continue;
        }
        pos_ = at + 1;
        if (chunk_[at] == '\r') {
            if (pos_ < chunkSize_)
                pos_ += chunk_[pos_] == '\n';
            else
                pendingCr_ = true;
        }
        ++next_;
        if (keep) {
            const std::string_view piece(chunk_ + start, at - start);
            if (carrying) {
                carry_.append(piece);
                *line = carry_;
            } else {
                *line = piece;
            }
            *carried = carrying;
        }
        return true;
    }
}

// The line as text: UTF-16 is text already; plain bytes are, but for the
// UTF-8 mark on line 0 and lines read as Windows-1252.
std::string_view ExportStream::Present(std::string_view raw, long long index, bool ascii)
{
    if (mode_ == Mode::Utf16)
        return raw;
    const bool markLine = index == 0 && mark_ == Encoding::Utf8WithBom;
    if (!markLine) {
        if (plain_ && *plain_ != Encoding::Windows1252)
            return raw;
        if (ascii || !HasHighByte(raw))
            return raw;
    }
    if (!plain_)
        DecideUtf8OrWindows1252();
    if (*plain_ == Encoding::Windows1252) {
        transcoded_.clear();
        AppendWindows1252(transcoded_, raw);
        return transcoded_;
    }
    return markLine ? raw.substr(MarkLength(Encoding::Utf8WithBom)) : raw;
}

void ExportStream::DecideUtf8OrWindows1252()
{
    const std::size_t size = std::min(bufferSize_, kCheckBufferSize);
    const auto scratch = std::make_unique_for_overwrite<char[]>(size);
    Utf8Validator validator;
    std::uint64_t at = mark_ ? MarkLength(*mark_) : 0;
    for (;;) {
        const std::size_t got = ReadAt(at, scratch.get(), size);
        at += got;
        if (!validator.Feed(std::string_view(scratch.get(), got)) || got < size)
            break;
    }
    plain_ = PlainEncoding(mark_, validator.Finish());
}

}  // namespace quorvel
