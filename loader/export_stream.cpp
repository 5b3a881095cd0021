#include "loader/export_stream.h"

#include <algorithm>
#include <limits>

#include "conversion/error.h"
#include "loader/byte_source.h"
#include "loader/encoding.h"
#include "loader/export_loader.h"
#include "loader/export_pieces.h"
#include "loader/line_text.h"

namespace quorvel {
namespace {

// After a jump the line sought is near: a small read finds it, and reads
// grow back to the buffer's size should the pass go on from there.
constexpr std::size_t kReadAfterJump = std::size_t{4} << 10;

}  // namespace

ExportStream::ExportStream(const std::string& path, std::size_t bufferSize)
    : name_(path), source_(std::make_unique<ByteSource>(path)), bufferSize_(std::max<std::size_t>(bufferSize, 1))
{
}

ExportStream::ExportStream(InMemory memory, std::size_t bufferSize)
    : source_(std::make_unique<ByteSource>(memory.bytes)), bufferSize_(std::max<std::size_t>(bufferSize, 1))
{
}

ExportStream::~ExportStream() = default;

// Passes the line at the splitter's place when the piece holds it whole, and
// returns where it ends; npos, with nothing moved, when it does not.
inline std::size_t ExportStream::Step()
{
    const std::size_t at = splitter_.Step();
    if (at != std::string_view::npos && ++next_ == checkpoints_.nextLine())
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
    if (index > next_)
        JumpTowards(index);
    while (next_ < index) {
        if (Step() == std::string_view::npos && !ScanLine(false, nullptr, nullptr))
            return End(index);
    }
    // The line is kept in scalars and returned from them: a view stored in
    // halves and read back whole stalls the processor on every line.
    const std::size_t begin = splitter_.pos();
    const std::size_t end = Step();
    const char* data = splitter_.data() + begin;
    std::size_t size = end - begin;
    bool ascii = !splitter_.high();
    if (end == std::string_view::npos) {
        std::string_view scanned;
        bool carried = false;
        if (!ScanLine(true, &scanned, &carried))
            return End(index);
        data = scanned.data();
        size = scanned.size();
        ascii = !splitter_.high() && !carried;
    }
    // Most lines are text as they stand; LineText sees to the others.
    const std::string_view line(data, size);
    const std::string_view text = (text_->asIs() || ascii) && index != 0 ? line : text_->Present(line, index, ascii);
    current_ = text;
    currentIndex_ = index;
    seen_ = std::max(seen_, index + 1);
    return text;
}

// Past the last line. A line an earlier pass gave cannot be missing unless
// the file changed meanwhile: that is said, not a line count that
// contradicts the earlier one.
std::optional<std::string_view> ExportStream::End(long long index)
{
    if (index < seen_)
        ThrowChanged();
    return std::nullopt;
}

void ExportStream::CheckUnchanged()
{
    if ((mode_ == Mode::Bytes || mode_ == Mode::Utf16) && source_->changed())
        ThrowChanged();
}

void ExportStream::ThrowChanged() const
{
    throw Error(ErrorKind::Changed, name_ + " changed while it was read");
}

void ExportStream::NoteCheckpoint()
{
    // A line that starts after a CR ending the piece may start after an LF
    // at the head of the next: no sure place, so the next one is noted.
    std::optional<std::uint64_t> offset;
    if (!finished_ && (!splitter_.atEnd() || !splitter_.pendingCr()))
        offset = pieceOffset_ + splitter_.pos();
    checkpoints_.Note(next_, offset);
}

// Moves to the last noted place at or before line `index` when it lies
// ahead: within the piece in hand, or where the next read starts.
void ExportStream::JumpTowards(long long index)
{
    const auto place = checkpoints_.Before(index);
    if (!place || place->line <= next_)
        return;
    if (place->offset >= pieceOffset_ && place->offset - pieceOffset_ < splitter_.size()) {
        splitter_.MoveTo(static_cast<std::size_t>(place->offset - pieceOffset_));
    } else {
        firstPiece_ = false;
        splitter_.Drop();
        pieces_->Seek(place->offset, std::min(bufferSize_, kReadAfterJump));
    }
    next_ = place->line;
}

void ExportStream::Rewind()
{
    if (mode_ == Mode::Bytes || mode_ == Mode::Utf16) {
        CheckUnchanged();
        Restart();
    }
}

void ExportStream::Start()
{
    // A pipe or a device can be read only once: all of it, then. So is an
    // export that one read of the buffer would hold whole: it takes no more
    // memory so, and its lines are split faster all at once.
    if (!source_->rereadable() || source_->size() < bufferSize_) {
        whole_.emplace(ExportBytesToLines(source_->ReadAll()));
        mode_ = Mode::Whole;
        return;
    }
    char opening[kMarkBytes];
    const std::optional<Encoding> mark =
        MarkedEncoding(std::string_view(opening, source_->ReadAt(0, opening, kMarkBytes)));
    if (mark == Encoding::RichText) {
        whole_.emplace(ExportBytesToLines(source_->ReadAll()));
        mode_ = Mode::Whole;
        return;
    }
    const bool utf16 = mark == Encoding::Utf16LE || mark == Encoding::Utf16BE;
    mode_ = utf16 ? Mode::Utf16 : Mode::Bytes;
    // UTF-16 starts after its mark; a UTF-8 mark is left on line 0.
    pieces_ = std::make_unique<ExportPieces>(*source_, bufferSize_, utf16 ? MarkLength(*mark) : 0,
                                             utf16 ? std::optional<bool>(mark == Encoding::Utf16BE) : std::nullopt);
    text_ = std::make_unique<LineText>(*source_, mark);
    if (!utf16)
        checkpoints_.Enable();
    Restart();
}

void ExportStream::Restart()
{
    finished_ = false;
    next_ = 0;
    currentIndex_ = -1;
    if (firstPiece_) {
        // Still on the first piece: split it again rather than read it again.
        splitter_.Resplit();
        return;
    }
    splitter_.Drop();
    pieces_->Restart();
}

bool ExportStream::NextPiece()
{
    firstPiece_ = false;
    Piece piece;
    if (!pieces_->Next(piece))
        return false;
    pieceOffset_ = piece.offset;
    firstPiece_ = piece.first;
    splitter_.SetPiece(piece.data, piece.size);
    return true;
}

// Passes line next_, in as many pieces as it spans: the bytes after the last
// break are the last line, empty when nothing follows it. With `keep`,
// `line` views the line and `carried` says whether it was carried over.
// False past the last line.
bool ExportStream::ScanLine(bool keep, std::string_view* line, bool* carried)
{
    if (finished_)
        return false;
    splitter_.BeginLine();
    // A line this long spans pieces, so it is counted here, piece by piece,
    // whether it is kept or only passed.
    std::uint64_t length = 0;
    for (;;) {
        if (splitter_.atEnd() && !NextPiece()) {
            finished_ = true;
            ++next_;
            if (keep) {
                *line = splitter_.Unfinished();
                *carried = splitter_.carried();
            }
            return true;
        }
        const bool whole = splitter_.Take(keep, line);
        length += splitter_.taken();
        if (length > kMaxLineBytes) {
            const long long tooLong = next_ + 1;
            // Reading stopped inside the line: a later call starts over.
            next_ = std::numeric_limits<long long>::max();
            currentIndex_ = -1;
            ThrowLineTooLong(tooLong);
        }
        if (whole) {
            if (++next_ == checkpoints_.nextLine())
                NoteCheckpoint();
            if (keep)
                *carried = splitter_.carried();
            return true;
        }
    }
}

}  // namespace quorvel
