#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "loader/utf16.h"

namespace quorvel {

class ByteSource;

// One piece of an export's text, ready to be split into lines.
struct Piece {
    const char* data = nullptr;
    std::size_t size = 0;     // never 0
    std::uint64_t offset = 0; // of data[0] in the source (plain bytes only)
    bool first = false;       // the export's first piece, read from its start
};

// An export's text as pieces, through one buffer used again and again: the
// source's bytes as they are, or, behind a UTF-16 mark, decoded to UTF-8
// piece by piece (a unit or pair cut between two reads is finished with the
// next).
class ExportPieces {
public:
    // Pieces of `source` from byte `start` on (past a UTF-16 mark), each
    // read at most `bufferSize` bytes; `utf16BigEndian` set for UTF-16.
    ExportPieces(ByteSource& source, std::size_t bufferSize, std::uint64_t start,
                 std::optional<bool> utf16BigEndian);
    ~ExportPieces();
    ExportPieces(const ExportPieces&) = delete;
    ExportPieces& operator=(const ExportPieces&) = delete;

    // The next piece; false at the end. Throws as ByteSource::ReadAt does.
    bool Next(Piece& piece);
    // From the start again.
    void Restart();
    // Plain bytes: the next piece starts at `offset`, `firstRead` bytes at
    // first; reads grow back to the buffer's size as they go on.
    void Seek(std::uint64_t offset, std::size_t firstRead);

private:
    ByteSource& source_;
    const std::size_t bufferSize_;
    const std::uint64_t start_;
    const std::optional<bool> utf16BigEndian_;
    std::unique_ptr<char[]> buffer_;  // the bytes as read
    std::string decoded_;             // UTF-16: the piece in buffer_ as UTF-8
    std::optional<Utf16Decoder> decoder_;
    bool decoderFinished_ = false;
    std::uint64_t offset_ = 0;        // of the next byte to read
    std::size_t readSize_ = 0;        // of the next read: bufferSize_ but after a seek
    bool sourceEnd_ = false;          // the last read reached the end
};

}  // namespace quorvel
