#include "loader/export_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <string>

#include "conversion/error.h"
#include "loader/encoding.h"
#include "loader/line_splitter.h"

namespace quorvel {
namespace {

[[noreturn]] void ThrowReadFailure(int errorNumber)
{
    throw Error::WithSystemError(ErrorKind::CannotRead, "Failed to Load Stream", errorNumber);
}

}  // namespace

ExportFileReader::ExportFileReader(const std::string& path)
{
    // Without blocking: a FIFO that no program writes to would hold the
    // open (and a whole run of files) forever.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0)
        throw Error::WithSystemError(ErrorKind::CannotOpen, "Cannot open file " + path, errno);
    struct stat info {};
    int failure = 0;
    if (::fstat(fd_, &info) != 0)
        failure = errno;
    else if (S_ISDIR(info.st_mode))
        failure = EISDIR;
    bool noWriter = false;
    if (failure == 0 && S_ISFIFO(info.st_mode)) {
        // A FIFO with a writer gives its first byte or EAGAIN; with none, the
        // end at once. The byte read is kept for the first Read.
        ssize_t got = -1;
        do {
            got = ::read(fd_, &pending_, 1);
        } while (got < 0 && errno == EINTR);
        if (got == 1)
            hasPending_ = true;
        else if (got == 0)
            noWriter = true;
        else if (errno != EAGAIN)
            failure = errno;
    }
    if (failure == 0 && !noWriter) {
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0)
            failure = errno;
    }
    if (failure != 0 || noWriter) {
        ::close(fd_);
        if (noWriter)
            throw Error(ErrorKind::CannotOpen, "Cannot open file " + path + ": no program is writing to it");
        throw Error::WithSystemError(ErrorKind::CannotOpen, "Cannot open file " + path, failure);
    }
    regular_ = S_ISREG(info.st_mode);
    size_ = regular_ && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    modified_ = info.st_mtim;
    changed_ = info.st_ctim;
}

bool ExportFileReader::ChangedSinceOpen() const
{
    if (!regular_ || !owned_)
        return false;
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        return false;  // the read itself says what is wrong
    const auto same = [](const struct timespec& a, const struct timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    const std::uint64_t size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    return size != size_ || !same(info.st_mtim, modified_) || !same(info.st_ctim, changed_);
}

ExportFileReader::ExportFileReader(StandardInput) : fd_(STDIN_FILENO), owned_(false)
{
    // Read once, in order, whatever it is; a redirected file's size serves
    // as the hint ReadWhole sizes its buffer by. A closed descriptor fails
    // at the first read.
    struct stat info {};
    if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        size_ = static_cast<std::uint64_t>(info.st_size);
}

ExportFileReader::~ExportFileReader()
{
    if (owned_)
        ::close(fd_);
}

std::size_t ExportFileReader::Read(char* into, std::size_t size)
{
    if (hasPending_ && size > 0) {
        hasPending_ = false;
        into[0] = pending_;
        return 1;
    }
    for (;;) {
        const ssize_t got = ::read(fd_, into, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            ThrowReadFailure(errno);
    }
}

std::size_t ExportFileReader::ReadAt(std::uint64_t offset, char* into, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd_, into + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ThrowReadFailure(errno);
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

namespace detail {

namespace {

bool IsBreak(char c) { return c == '\n' || c == '\r'; }

}  // namespace

void ThrowReadOnceTooLong()
{
    throw Error(ErrorKind::Other, "The input is longer than " + std::to_string(kMaxReadOnceBytes >> 20) +
                                           " MiB, the most read from a pipe or device; save it to a file to read it");
}

void CheckLineLengths(const char* data, std::size_t from, std::size_t used, std::size_t& lineStart)
{
    // A line is too long when it runs from lineStart past the limit; the
    // new bytes end the line in hand at their first break and start the
    // last at their last. A read no longer than the limit holds no long
    // line in between, so only a longer read is looked at whole.
    const std::optional<Encoding> mark = MarkedEncoding(std::string_view(data, std::min<std::size_t>(used, kMarkBytes)));
    const bool utf16 = mark == Encoding::Utf16LE || mark == Encoding::Utf16BE;
    // UTF-16 takes two bytes for each of an ASCII line, as the streamed
    // reader counts it after decoding; one more, as a line here starts at
    // the byte after a break's 0A, which is half of the break's unit.
    const std::uint64_t limit = utf16 ? 2 * kMaxLineBytes + 1 : kMaxLineBytes;
    const bool small = used - from <= limit;
    const std::size_t end = small ? std::min(used, lineStart + limit + 1) : used;
    bool tooLong = false;
    bool found = false;
    for (std::size_t k = from; k < end; ++k) {
        if (!IsBreak(data[k]))
            continue;
        if (k - lineStart > limit) {
            tooLong = true;
            break;
        }
        lineStart = k + 1;
        found = true;
        if (small)
            break;
    }
    if (!tooLong) {
        if (small && found) {
            for (std::size_t back = used; back > lineStart; --back) {
                if (IsBreak(data[back - 1])) {
                    lineStart = back;
                    break;
                }
            }
        }
        if (used - lineStart <= limit)
            return;
    }
    // Rare, so counted only now: the breaks before the long line, a CR LF
    // as one; in UTF-16, in its two-byte units.
    const std::size_t step = utf16 ? 2 : 1;
    const std::size_t low = mark == Encoding::Utf16BE ? 1 : 0;  // the byte of a unit that holds an ASCII code
    long long line = 1;
    for (std::size_t at = utf16 ? MarkLength(*mark) : 0; at + step <= lineStart; at += step) {
        const bool ascii = !utf16 || data[at + 1 - low] == 0;
        const char c = data[at + low];
        if (ascii && (c == '\n' || (c == '\r' && !(at + 2 * step <= lineStart && data[at + step + low] == '\n'))))
            ++line;
    }
    ThrowLineTooLong(line);
}

}  // namespace detail

std::string ReadWholeString(ExportFileReader& file)
{
    std::string bytes;
    bytes.resize(ReadWhole(file, [&bytes](std::size_t /*used*/, std::size_t size) {
        bytes.resize(size);
        return bytes.data();
    }));
    return bytes;
}

}  // namespace quorvel
