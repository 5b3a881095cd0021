/*
 * Answers each call from file_ when a path was given, and otherwise from the memory_ view, whose
 * bytes it does not own.
 */
#include "loader/byte_source.h"

#include <algorithm>
#include <cstring>

#include "loader/export_file.h"

namespace quorvel {

ByteSource::ByteSource(const std::string& path) : file_(std::make_unique<ExportFileReader>(path)) {}

ByteSource::ByteSource(std::string_view bytes) : memory_(bytes) {}

ByteSource::~ByteSource() = default;

bool ByteSource::rereadable() const { return !file_ || file_->regular(); }

std::uint64_t ByteSource::size() const { return file_ ? file_->size() : memory_.size(); }

bool ByteSource::changed() const { return file_ && file_->ChangedSinceOpen(); }

std::size_t ByteSource::ReadAt(std::uint64_t offset, char* into, std::size_t size)
{
    if (file_)
        return file_->ReadAt(offset, into, size);
    // Checked first, as memory_.size() - offset below would wrap round for an offset past the end.
    if (offset >= memory_.size())
        return 0;
    // Cut to what is left: with 10 bytes in memory, offset 8 and size 16 give 2.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, memory_.size() - offset));
    std::memcpy(into, memory_.data() + offset, count);
    return count;
}

std::string ByteSource::ReadAll()
{
    // Nothing has moved the file's position: its other reads are at offsets.
    return file_ ? ReadWholeString(*file_) : std::string(memory_);
}

}  // namespace quorvel
