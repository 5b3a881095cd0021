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
#include "loader/encoding.h"
#include "loader/utf16.h"

namespace quorvel {

class ExportFileReader;

// The lines of an export file read piece by piece through one buffer that
// is used again and again, so that memory does not grow with the file: the
// lines LoadExportLines(path) gives, one at a time, as the conversion's
// passes ask for them. Skipped lines are only looked at for their breaks; a
// line is copied only when it spans two pieces (into a string as long as
// the longest such line) or must be transcoded. UTF-16 is transcoded piece
// by piece. Whether plain bytes are UTF-8 or Windows-1252 depends on all of
// them, yet ASCII reads alike in both: so the whole file is checked (once,
// through a second, small buffer) only when a line with a byte of 0x80 or
// above is asked for. Where every so many lines start is noted on the way
// (16384 places at most, spaced wider as the file grows), so that a later
// pass that skips lines, such as the conversion's second, goes straight to
// the nearest. Rich text, files that cannot be read twice (pipes, devices),
// and exports smaller than the buffer are read whole.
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
    void Rewind() override;

private:
    enum class Mode { Unknown, Bytes, Utf16, Whole };

    void Start();
    void Restart();
    void ReadNextFrom(std::uint64_t offset, std::size_t size);
    std::size_t ReadAt(std::uint64_t offset, char* into, std::size_t size);
    std::string ReadAll();
    bool NextChunk();
    void SetChunk(const char* data, std::size_t size);
    void LoadWindow(std::size_t base);
    std::size_t FindBreak(std::size_t from);
    std::size_t StepInChunk();
    void NoteCheckpoint();
    void JumpTowards(long long index);
    bool ScanLine(bool keep, std::string_view* line, bool* carried);
    std::string_view Present(std::string_view raw, long long index, bool ascii);
    void DecideUtf8OrWindows1252();

    std::unique_ptr<ExportFileReader> file_;  // or, for bytes in memory:
    std::string_view memory_;
    const std::size_t bufferSize_;

    Mode mode_ = Mode::Unknown;
    std::optional<Encoding> mark_;        // what the first bytes name
    std::optional<Encoding> plain_;       // Utf8, Utf8WithBom or Windows1252 once decided
    bool textAsIs_ = false;               // every line but line 0 is UTF-8 as it is split
    std::optional<LineList> whole_;       // Mode::Whole
    std::unique_ptr<char[]> buffer_;      // the bytes as read
    std::string decoded_;                 // Mode::Utf16: the piece in buffer_ as UTF-8
    std::optional<Utf16Decoder> decoder_;

    // Where reading stands.
    std::uint64_t offset_ = 0;            // of the next byte to read
    std::size_t readSize_ = 0;            // of the next read: bufferSize_ but after a jump
    bool sourceEnd_ = false;              // the last read reached the end
    bool decoderFinished_ = false;
    const char* chunk_ = nullptr;         // the piece being split: buffer_ or decoded_
    std::size_t chunkSize_ = 0;
    std::size_t pos_ = 0;                 // where line next_ starts in chunk_
    bool firstChunk_ = false;             // chunk_ is the export's first piece
    std::size_t windowBase_ = 0;          // windowBreaks_: bit k set for a CR or LF at chunk_[windowBase_ + k]
    std::uint64_t windowBreaks_ = 0;
    bool chunkHigh_ = false;              // a byte of 0x80 or above in the windows scanned so far
    bool pendingCr_ = false;              // chunk_ ended with a CR: an LF starting the next one goes with it
    bool finished_ = false;               // the last line has been passed
    long long next_ = 0;                  // index of the line at pos_

    // Where line `line` starts: raw byte `offset` (Mode::Bytes only).
    struct Checkpoint {
        long long line;
        std::uint64_t offset;
    };
    std::vector<Checkpoint> checkpoints_;  // rising; every spacing_-th line, at most kMaxCheckpoints
    long long spacing_ = 64;
    long long nextCheckpoint_ = 0;        // the line to note next; never, outside Mode::Bytes
    std::uint64_t chunkOffset_ = 0;       // raw offset of chunk_[0] (Mode::Bytes)

    // The line last given, which stays valid until the next call.
    long long currentIndex_ = -1;
    std::string_view current_;
    std::string carry_;                   // a line that spans pieces
    std::string transcoded_;              // a line read as Windows-1252
};

}  // namespace quorvel
