#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/line_list.h"
#include "conversion/line_source.h"
#include "loader/checkpoint_index.h"
#include "loader/line_splitter.h"

namespace quorvel {

class ByteSource;
class ExportPieces;
class LineText;

// The lines of an export file read piece by piece through one buffer that
// is used again and again, so that memory does not grow with the file: the
// lines LoadExportLines(path) gives, one at a time, as the conversion's
// passes ask for them. The work is shared out: ByteSource reads the bytes,
// ExportPieces hands them out a buffer at a time (UTF-16 decoded),
// LineSplitter finds the lines in them, CheckpointIndex notes where lines
// start for later passes, and LineText decides between UTF-8 and
// Windows-1252. Skipped lines are only looked at for their breaks. Rich
// text, files that cannot be read twice (pipes, devices), and exports
// smaller than the buffer are read whole.
class ExportStream final : public LineSource {
public:
    static constexpr std::size_t kDefaultBufferSize = std::size_t{256} << 10;

    // Opens the export at `path`; throws Error("Cannot open file <path>")
    // as LoadExportFile does. Reading starts with the first line asked for.
    explicit ExportStream(const std::string& path, std::size_t bufferSize = kDefaultBufferSize);
    // An export already in memory, read piece by piece as a file would be
    // (for tests and fuzzing); the bytes must outlive the stream.
    struct InMemory {
        std::string_view bytes;
    };
    explicit ExportStream(InMemory memory, std::size_t bufferSize = kDefaultBufferSize);
    ~ExportStream() override;
    ExportStream(const ExportStream&) = delete;
    ExportStream& operator=(const ExportStream&) = delete;

    // Throws Error("Failed to Load Stream"), with the system's reason, when
    // reading fails. A smaller index than the last one asked for starts a
    // new pass: it works, but reads the file again up to that line.
    std::optional<std::string_view> Line(long long index) override;
    // Before each later pass, the file is checked against what it was at
    // open (CheckUnchanged); a pass that finds a line gone which an earlier
    // pass gave checks too, and says so even when the file looks the same.
    void Rewind() override;
    void CheckUnchanged() override;

private:
    enum class Mode { Unknown, Bytes, Utf16, Whole };

    void Start();
    void Restart();
    bool NextPiece();
    std::size_t Step();
    void NoteCheckpoint();
    void JumpTowards(long long index);
    bool ScanLine(bool keep, std::string_view* line, bool* carried);
    std::optional<std::string_view> End(long long index);
    [[noreturn]] void ThrowChanged() const;

    std::string name_;                     // the path as given, for messages
    std::unique_ptr<ByteSource> source_;
    const std::size_t bufferSize_;
    Mode mode_ = Mode::Unknown;
    std::optional<LineList> whole_;        // Mode::Whole
    std::unique_ptr<ExportPieces> pieces_; // Mode::Bytes and Mode::Utf16
    std::unique_ptr<LineText> text_;
    LineSplitter splitter_;
    CheckpointIndex checkpoints_;          // Mode::Bytes

    // Where reading stands.
    std::uint64_t pieceOffset_ = 0;        // of the piece in hand (Mode::Bytes)
    bool firstPiece_ = false;              // the piece in hand is the export's first
    bool finished_ = false;                // the last line has been passed
    long long next_ = 0;                   // index of the line at splitter_.pos()
    long long seen_ = 0;                   // lines a pass gave: gone only if the file changed

    // The line last given, which stays valid until the next call.
    long long currentIndex_ = -1;
    std::string_view current_;
};

}  // namespace quorvel
