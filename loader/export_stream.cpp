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

// The line breaks of 64 bytes at p (fewer when n is less): bit k set when
// p[k] is a CR or an LF; and whether any of them is 0x80 or above.
struct Window {
    std::uint64_t breaks = 0;
    bool high = false;
};

Window ScanWindow(const char* p, std::size_t n)
{
    Window window;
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
    for (std::size_t k = 0; k < std::min<std::size_t>(n, 64); ++k) {
        window.breaks |= static_cast<std::uint64_t>(p[k] == '\n' || p[k] == '\r') << k;
        window.high |= static_cast<unsigned char>(p[k]) >= 0x80;
    }
    return window;
}

// Places noted at most: 256 KB, however long the file. A million lines are
// then noted every 64, some 1.3 KB apart in an instrument's export, so a
// read after a jump mostly holds the line sought.
constexpr std::size_t kMaxCheckpoints = 16384;
constexpr std::size_t kReadAfterJump = std::size_t{4} << 10;

// The UTF-8 check that decides between UTF-8 and Windows-1252 reads the
// file once more; a smaller buffer of its own serves as well as a big one.
constexpr std::size_t kCheckBufferSize = std::size_t{64} << 10;

}  // namespace

ExportStream::ExportStream(const std::string& path, std::size_t bufferSize)
    : file_(std::make_unique<ExportFileReader>(path)), bufferSize_(std::max<std::size_t>(bufferSize, 1))
{
}

ExportStream::ExportStream(InMemory memory, std::size_t bufferSize)
    : memory_(memory.bytes), bufferSize_(std::max<std::size_t>(bufferSize, 1))
{
}

ExportStream::~ExportStream() = default;

// Passes the line at pos_ when the piece holds it and its break whole, as
// it holds most, and returns where it ends (its break); pos_ and next_ move
// past it. npos, with nothing moved, when it does not: ScanLine takes it.
inline std::size_t ExportStream::StepInChunk()
{
    if (pos_ == chunkSize_)
        return std::string_view::npos;
    const std::size_t at = FindBreak(pos_);
    if (at == chunkSize_)
        return std::string_view::npos;
    std::size_t after = at + 1;
    if (chunk_[at] == '\r') {
        if (after == chunkSize_)
            return std::string_view::npos;  // an LF may start the next piece
        after += chunk_[after] == '\n';
    }
    pos_ = after;
    if (++next_ == nextCheckpoint_)
        NoteCheckpoint();
    return at;
}

std::optional<std::string_view> ExportStream::Line(long long index)
{
    if (index < 0)
        return std::nullopt;
    if (index == currentIndex_)
        return current_;
    if (mode_ == Mode::Unknown)
        Start();
    if (mode_ == Mode::Whole) {
        if (static_cast<unsigned long long>(index) >= whole_->size())
            return std::nullopt;
        return (*whole_)[static_cast<std::size_t>(index)];
    }
    if (index < next_)
        Restart();
    if (index > next_ && !checkpoints_.empty())
        JumpTowards(index);
    while (next_ < index) {
        if (StepInChunk() == std::string_view::npos && !ScanLine(false, nullptr, nullptr))
            return std::nullopt;
    }
    // The line is kept in scalars and returned from them: a view stored in
    // halves and read back whole stalls the processor on every line.
    const std::size_t begin = pos_;
    const std::size_t end = StepInChunk();
    const char* data = chunk_ + begin;
    std::size_t size = end - begin;
    bool ascii = !chunkHigh_;
    if (end == std::string_view::npos) {
        std::string_view scanned;
        bool carried = false;
        if (!ScanLine(true, &scanned, &carried))
            return std::nullopt;
        data = scanned.data();
        size = scanned.size();
        ascii = !chunkHigh_ && !carried;
    }
    // Most lines are text as they stand; Present sees to the others.
    const std::string_view line(data, size);
    const std::string_view text = (textAsIs_ || ascii) && index != 0 ? line : Present(line, index, ascii);
    current_ = text;
    currentIndex_ = index;
    return text;
}

void ExportStream::NoteCheckpoint()
{
    // A line that starts after a CR ending the piece may start after an LF
    // at the head of the next: no sure place, so the next one is noted.
    if (!finished_ && (pos_ < chunkSize_ || !pendingCr_)) {
        checkpoints_.push_back({next_, chunkOffset_ + pos_});
        if (checkpoints_.size() > kMaxCheckpoints) {
            // Half of them, twice as far apart.
            spacing_ *= 2;
            std::erase_if(checkpoints_, [this](const Checkpoint& c) { return c.line % spacing_ != 0; });
        }
    }
    nextCheckpoint_ = (next_ / spacing_ + 1) * spacing_;
}

// Moves to the last noted place at or before line `index` when it lies
// ahead: within the piece in hand, or where the next read starts.
void ExportStream::JumpTowards(long long index)
{
    auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), index,
                                  [](long long line, const Checkpoint& c) { return line < c.line; });
    if (after == checkpoints_.begin())
        return;
    const Checkpoint& place = *(after - 1);
    if (place.line <= next_)
        return;
    if (chunk_ && place.offset >= chunkOffset_ && place.offset - chunkOffset_ < chunkSize_) {
        pos_ = static_cast<std::size_t>(place.offset - chunkOffset_);
        LoadWindow(pos_);
    } else {
        // The line sought is near: a small read finds it, and reads grow
        // back to the buffer's size should the pass go on from there.
        firstChunk_ = false;
        ReadNextFrom(place.offset, std::min(bufferSize_, kReadAfterJump));
    }
    pendingCr_ = false;
    next_ = place.line;
}

void ExportStream::Rewind()
{
    if (mode_ == Mode::Bytes || mode_ == Mode::Utf16)
        Restart();
}

void ExportStream::Start()
{
    // A pipe or a device can be read only once: all of it, then. So is an
    // export that one read of the buffer would hold whole: it takes no more
    // memory so, and its lines are split faster all at once.
    const std::uint64_t size = file_ ? file_->size() : memory_.size();
    if ((file_ && !file_->regular()) || size < bufferSize_) {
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
    textAsIs_ = utf16;
    // Lines of UTF-16 start at offsets of the UTF-8 made from it, which say
    // nothing of where to read: no places are noted.
    nextCheckpoint_ = utf16 ? -1 : spacing_;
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
    if (firstChunk_) {
        // Still on the first piece: split it again rather than read it again.
        chunkHigh_ = false;
        LoadWindow(0);
        return;
    }
    // UTF-16 starts after its mark. A UTF-8 mark is left on line 0, which
    // stays Windows-1252 if the rest of the bytes turn out not to be UTF-8.
    if (mode_ == Mode::Utf16)
        decoder_.emplace(mark_ == Encoding::Utf16BE);
    decoderFinished_ = false;
    ReadNextFrom(mode_ == Mode::Utf16 ? MarkLength(*mark_) : 0, bufferSize_);
}

// Drops the piece in hand: the next piece is read from `offset` on, `size`
// bytes at first.
void ExportStream::ReadNextFrom(std::uint64_t offset, std::size_t size)
{
    offset_ = offset;
    readSize_ = size;
    sourceEnd_ = false;
    chunk_ = nullptr;
    chunkSize_ = 0;
    pos_ = 0;
    windowBase_ = 0;
    windowBreaks_ = 0;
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
        const std::uint64_t at = offset_;
        std::size_t got = 0;
        if (!sourceEnd_) {
            const std::size_t wanted = readSize_;
            readSize_ = std::min(bufferSize_, readSize_ * 4);
            got = ReadAt(offset_, buffer_.get(), wanted);
            offset_ += got;
            sourceEnd_ = got < wanted;
        }
        if (mode_ == Mode::Bytes) {
            if (got == 0)
                return false;
            chunkOffset_ = at;
            SetChunk(buffer_.get(), got);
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
    chunkHigh_ = false;
    LoadWindow(0);
}

inline void ExportStream::LoadWindow(std::size_t base)
{
    const Window window = ScanWindow(chunk_ + base, chunkSize_ - base);
    windowBase_ = base;
    windowBreaks_ = window.breaks;
    chunkHigh_ |= window.high;
}

// Where the first CR or LF at or after chunk_[from] stands (from <
// chunkSize_); chunkSize_ when none. Lines are some twenty bytes, so the
// breaks of 64 bytes are found at once and each line takes one bit of
// them. The windows are scanned in order from where the piece's lines
// start, so chunkHigh_ covers every byte of a line found here.
inline std::size_t ExportStream::FindBreak(std::size_t from)
{
    std::uint64_t breaks = 0;
    if (from - windowBase_ < 64) {
        breaks = windowBreaks_ & (~std::uint64_t{0} << (from - windowBase_));
    } else {
        LoadWindow(from);  // past the window (a long line), or before it (a line retried)
        breaks = windowBreaks_;
    }
    while (breaks == 0) {
        if (chunkSize_ - windowBase_ <= 64)
            return chunkSize_;
        LoadWindow(windowBase_ + 64);
        breaks = windowBreaks_;
    }
    return windowBase_ + static_cast<std::size_t>(__builtin_ctzll(breaks));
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
        const std::size_t at = FindBreak(start);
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
        if (++next_ == nextCheckpoint_)
            NoteCheckpoint();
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
    textAsIs_ = *plain_ != Encoding::Windows1252;
}

}  // namespace quorvel
