/*
 * Reads a source front to back through one reused buffer and hands out each read as a piece,
 * decoded first for UTF-16. A piece views memory that the following Next overwrites, so it must be
 * used up before then.
 */
#include "loader/export_pieces.h"

#include <algorithm>
#include <string_view>

#include "loader/byte_source.h"

namespace quorvel {

ExportPieces::ExportPieces(ByteSource& source, std::size_t bufferSize, std::uint64_t start,
                           std::optional<bool> utf16BigEndian)
    : source_(source),
      bufferSize_(bufferSize),
      start_(start),
      utf16BigEndian_(utf16BigEndian),
      buffer_(std::make_unique_for_overwrite<char[]>(bufferSize))
{
    Restart();
}

ExportPieces::~ExportPieces() = default;

void ExportPieces::Restart()
{
    // A fresh decoder drops any half unit or pair left from the previous pass.
    if (utf16BigEndian_)
        decoder_.emplace(*utf16BigEndian_);
    decoderFinished_ = false;
    Seek(start_, bufferSize_);
}

void ExportPieces::Seek(std::uint64_t offset, std::size_t firstRead)
{
    // The first read is not capped here, so firstRead must not exceed bufferSize_.
    offset_ = offset;
    readSize_ = firstRead;
    sourceEnd_ = false;
}

bool ExportPieces::Next(Piece& piece)
{
    for (;;) {
        const std::uint64_t at = offset_;
        std::size_t got = 0;
        if (!sourceEnd_) {
            const std::size_t wanted = readSize_;
            // After a seek with 4096, reads ask for 4096, 16384, 65536 and so on up to
            // bufferSize_.
            readSize_ = std::min(bufferSize_, readSize_ * 4);
            got = source_.ReadAt(offset_, buffer_.get(), wanted);
            offset_ += got;
            sourceEnd_ = got < wanted;
        }
        if (!decoder_) {
            if (got == 0)
                return false;
            piece = {buffer_.get(), got, at, at == start_};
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
        // A read may decode to nothing, such as a single byte of a unit; the loop then reads on,
        // since an empty piece is never returned.
        if (!decoded_.empty()) {
            piece = {decoded_.data(), decoded_.size(), at, at == start_ && got != 0};
            return true;
        }
    }
}

}  // namespace quorvel
