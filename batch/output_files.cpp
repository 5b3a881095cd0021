#include "batch/output_files.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "conversion/error.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The name a path is known by across this run, whatever way it was spelt.
std::string NormalisedPath(const std::string& path) {
    std::error_code error;
    fs::path normal = fs::weakly_canonical(fs::path(path), error);
    if (error) normal = fs::absolute(fs::path(path), error).lexically_normal();
    return normal.string();
}

}  // namespace

std::string OutputPathFor(const std::string& file, const std::string& outputDir) {
    const fs::path input(file);
    fs::path name = input.filename();
    name.replace_extension(".dat");
    return ((outputDir.empty() ? input.parent_path() : fs::path(outputDir)) / name).string();
}

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
    const Error failure("Cannot create file " + path);

    fs::path target(path);
    mode_t mode = 0;
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) throw failure;
        if (!S_ISREG(existing.st_mode)) {
            // A device or pipe (/dev/null, /dev/stdout) cannot be renamed
            // over; it is written in place.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) throw failure;
            const bool written = WriteAll(fd, bytes);
            if (::close(fd) != 0 || !written) throw failure;
            return;
        }
        // A file the user made read-only stays as it is.
        if (::access(path.c_str(), W_OK) != 0) throw failure;
        std::error_code error;
        if (fs::path resolved = fs::canonical(target, error); !error) target = resolved;
        mode = existing.st_mode & 0777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (!target.has_filename()) throw failure;

    // The temporary file sits in the target's folder so that the rename
    // never crosses file systems; its name is hidden and kept short.
    std::string name = ".";
    name += target.filename().string().substr(0, 200);
    name += ".XXXXXX";
    std::string temporary = (target.parent_path() / name).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) throw failure;
    bool complete = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes);
    complete = ::close(fd) == 0 && complete;
    if (complete && ::rename(temporary.c_str(), target.c_str()) == 0) return;
    ::unlink(temporary.c_str());
    throw failure;
}

OutputGuard::OutputGuard(const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs) {
        struct stat info {};
        if (input != "-" && ::stat(input.c_str(), &info) == 0) inputs_.emplace(info.st_dev, info.st_ino);
    }
}

void OutputGuard::Check(const std::string& output) const {
    struct stat info {};
    if (::stat(output.c_str(), &info) == 0 && inputs_.contains({info.st_dev, info.st_ino}))
        throw Error("Cannot create file " + output + ": it is an input file");
    if (auto earlier = written_.find(NormalisedPath(output)); earlier != written_.end())
        throw Error("Cannot create file " + output + ": it already holds the table of " + earlier->second);
}

void OutputGuard::Written(const std::string& output, const std::string& input) {
    written_.emplace(NormalisedPath(output), input);
}

}  // namespace quorvel
