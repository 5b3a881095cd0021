#include "loader/export_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "conversion/error.h"

namespace quorvel {
namespace {

[[noreturn]] void ThrowReadFailure(int errorNumber)
{
    throw Error::WithSystemError(ErrorKind::CannotRead, "Failed to Load Stream", errorNumber);
}

}  // namespace

ExportFileReader::ExportFileReader(const std::string& path)
{
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        throw Error::WithSystemError(ErrorKind::CannotOpen, "Cannot open file " + path, errno);
    struct stat info {};
    int failure = 0;
    if (::fstat(fd_, &info) != 0)
        failure = errno;
    else if (S_ISDIR(info.st_mode))
        failure = EISDIR;
    if (failure != 0) {
        ::close(fd_);
        throw Error::WithSystemError(ErrorKind::CannotOpen, "Cannot open file " + path, failure);
    }
    regular_ = S_ISREG(info.st_mode);
    size_ = regular_ && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

ExportFileReader::~ExportFileReader() { ::close(fd_); }

std::size_t ExportFileReader::Read(char* into, std::size_t size)
{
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

}  // namespace quorvel
