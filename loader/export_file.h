#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <time.h>

namespace quorvel {

// An export file open for reading, closed when this goes. The failures are
// the loader's two messages, each with the system's reason (errno).
class ExportFileReader {
public:
    // Throws Error("Cannot open file <path>") when `path` cannot be opened
    // or is a folder (which opens for reading on Linux but is no file to
    // load); <path> is `path` exactly as given. A FIFO that no program
    // writes to fails at once ("Cannot open file <path>: no program is
    // writing to it") instead of waiting for one.
    explicit ExportFileReader(const std::string& path);
    // The process's standard input, read once from where it stands (never
    // regular()) and left open. A failure to read it is a read failure.
    struct StandardInput {};
    explicit ExportFileReader(StandardInput);
    ~ExportFileReader();
    ExportFileReader(const ExportFileReader&) = delete;
    ExportFileReader& operator=(const ExportFileReader&) = delete;

    // A regular file can be read again from any offset; pipes and devices
    // only once, in order.
    bool regular() const { return regular_; }
    // The size the system gives a regular file (standard input too, when
    // it is one); 0 for anything else.
    std::uint64_t size() const { return size_; }

    // Reads up to `size` bytes at the current position; 0 at the end.
    // Throws Error("Failed to Load Stream") when reading fails.
    std::size_t Read(char* into, std::size_t size);
    // Reads up to `size` bytes at `offset` of a regular file, fewer only at
    // the end; throws as Read does.
    std::size_t ReadAt(std::uint64_t offset, char* into, std::size_t size);

    // A regular file whose size, modification time or change time is no
    // longer what it was at open: its bytes may differ from those read.
    // The change time cannot be set back, so an edit that keeps the size
    // and restores the modification time shows too. False for the rest.
    bool ChangedSinceOpen() const;

private:
    int fd_ = -1;
    bool owned_ = true;
    bool regular_ = false;
    std::uint64_t size_ = 0;
    struct timespec modified_ {}, changed_ {};  // a regular file's, at open
    // The byte read from a FIFO to learn whether a program writes to it.
    char pending_ = 0;
    bool hasPending_ = false;
};

// The most read from what can be read only once (a pipe, a device,
// standard input), which is read into memory whole: an endless stream
// (/dev/urandom, a FIFO fed without end) stops here with an error instead of
// filling memory. A regular file is read piece by piece and ends with its
// size, so no limit applies to it.
inline constexpr std::size_t kMaxReadOnceBytes = std::size_t{128} << 20;

namespace detail {

// Throws the error for a stream longer than kMaxReadOnceBytes.
[[noreturn]] void ThrowReadOnceTooLong();

// For what is read once, whole (a pipe, a device, standard input): throws
// ThrowLineTooLong's error when a line of the `used` bytes read so far is
// longer than the loader takes; the bytes before `from` were checked, and
// the line in hand starts at `lineStart`, which moves on with the breaks.
void CheckLineLengths(const char* data, std::size_t from, std::size_t used, std::size_t& lineStart);

}  // namespace detail

// Reads the rest of `file` into memory that `grow(used, size)` hands out: a
// buffer of `size` bytes whose first `used` bytes hold what was read so far.
// Returns how many bytes were read. Throws as ExportFileReader::Read does,
// and, for what is not regular(), when a line is longer than kMaxLineBytes
// or the bytes more than kMaxReadOnceBytes: an endless stream stops there
// instead of filling memory.
// Every "read it all" of the loader and the batch command comes here.
template <class Grow>
std::size_t ReadWhole(ExportFileReader& file, Grow grow)
{
    // Sized from the file so one read usually does it; the spare byte lets
    // the end show without growing. Pipes and devices grow as they go.
    std::size_t size = file.size() > 0 ? static_cast<std::size_t>(file.size()) + 1 : std::size_t{64} * 1024;
    char* data = grow(0, size);
    std::size_t used = 0;
    std::size_t lineStart = 0;
    // What is read once takes one byte past the limit at most: that byte
    // shows the stream is longer.
    const std::size_t most = file.regular() ? SIZE_MAX : kMaxReadOnceBytes + 1;
    for (;;) {
        if (used == size) {
            if (size >= most)
                detail::ThrowReadOnceTooLong();
            size = size >= most / 2 ? most : size * 2;
            data = grow(used, size);
        }
        const std::size_t got = file.Read(data + used, size - used);
        if (got == 0)
            break;
        used += got;
        if (!file.regular())
            detail::CheckLineLengths(data, used - got, used, lineStart);
    }
    return used;
}

// ReadWhole into a string.
std::string ReadWholeString(ExportFileReader& file);

// ReadWhole of the file at `path`; throws as ExportFileReader does.
template <class Grow>
std::size_t ReadWholeExport(const std::string& path, Grow grow)
{
    ExportFileReader file(path);
    return ReadWhole(file, grow);
}

}  // namespace quorvel
