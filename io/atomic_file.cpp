#include "io/atomic_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "conversion/error.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Six characters for a fresh file's name. O_EXCL settles any clash; the
// randomness only keeps clashes rare between threads and processes.
std::string NameSuffix() {
    static std::atomic<unsigned long long> counter{0};
    unsigned long long bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        bits = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (static_cast<unsigned long long>(::getpid()) << 32);
    }
    bits += counter.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed);
    static constexpr char kCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix;
    for (int k = 0; k < 6; ++k) {
        suffix += kCharacters[bits % 62];
        bits /= 62;
    }
    return suffix;
}

// Syncs a folder: 0, or the reason it could not be.
int SyncFolderAt(const std::string& folder) {
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    const bool synced = ::fsync(dir) == 0 || errno == EINVAL;
    const int error = synced ? 0 : errno;
    ::close(dir);
    return error;
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
    fs::path target(path_);
    mode_t mode = 0666;  // the umask takes its share when the file is made
    struct stat existing {};
    // lstat first: resolving a link costs a call per folder of the path, and
    // most targets are no link.
    bool exists = ::lstat(path_.c_str(), &existing) == 0;
    const bool link = exists && S_ISLNK(existing.st_mode);
    if (link) exists = ::stat(path_.c_str(), &existing) == 0;
    if (exists) {
        if (S_ISDIR(existing.st_mode)) Fail(EISDIR);
        if (!S_ISREG(existing.st_mode)) {
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd_ < 0) Fail(errno);
            return;
        }
        // A file the user made read-only stays as it is.
        if (::access(path_.c_str(), W_OK) != 0) Fail(errno);
        if (link) {
            std::error_code error;
            if (fs::path resolved = fs::canonical(target, error); !error) target = resolved;
        }
        mode = existing.st_mode & 0777;
        replacing_ = true;
    }
    if (!target.has_filename()) Fail(EISDIR);
    target_ = target.string();

    // Beside the target, so that the rename never crosses file systems;
    // hidden, and short enough for any file system.
    std::string name = ".";
    name += target.filename().string().substr(0, 200);
    name += '.';
    const std::string stem = (target.parent_path() / name).string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = stem + NameSuffix();
        cleanup_.emplace(temporary_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        fd_ = cleanup_->fd();
        if (fd_ >= 0) break;
        const int error = cleanup_->error();
        cleanup_.reset();
        if (error != EEXIST) {
            temporary_.clear();
            Fail(error);
        }
    }
    if (fd_ < 0) {
        temporary_.clear();
        Fail(EEXIST);
    }
    // The mode given to open() is cut by the umask, so a replaced file gets
    // its own back exactly.
    if (replacing_ && ::fchmod(fd_, mode) != 0) {
        const int error = errno;
        // No destructor runs for an object whose constructor throws.
        Close();
        ::unlink(temporary_.c_str());
        cleanup_.reset();
        Fail(error);
    }
}

AtomicFile::~AtomicFile() {
    Close();
    if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

void AtomicFile::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            Fail(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void AtomicFile::Commit() {
    SyncBytes();
    PutInPlace();
    SyncFolder();
}

void AtomicFile::SyncBytes() {
    // The bytes reach the disk before the name points at them: without it a
    // power loss after the rename can leave a replaced table empty on file
    // systems that write the rename first (ext4 with data=writeback, XFS). A
    // device or pipe written in place has nothing to sync (EINVAL).
    if (!temporary_.empty() && ::fsync(fd_) != 0) {
        const int error = errno;
        Close();
        Fail(error);
    }
}

void AtomicFile::SyncAndClose() {
    SyncBytes();
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) Fail(errno);
}

void AtomicFile::Restart() {
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) Fail(errno);
}

void AtomicFile::PutInPlace() { Rename(false); }

void AtomicFile::PutInPlaceInStep() { Rename(true); }

void AtomicFile::Rename(bool inStep) {
    const int fd = fd_;
    fd_ = -1;
    // A file system may report a failed write only when the file is closed
    // (SyncAndClose has closed it already).
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) Fail(errno);
    if (temporary_.empty()) {
        committed_ = true;
        return;
    }
    // The file replaced is freed when its last reference goes, and rename()
    // would drop that reference while it holds the folder's lock; freeing
    // may wait for the disk (ext4 mounted with discard waits for each
    // discard), and every other file made in the folder would wait with
    // it. Holding a reference of our own, the file is freed when it is
    // closed below, outside the lock.
    const int replaced = replacing_ ? ::open(target_.c_str(), O_PATH | O_CLOEXEC) : -1;
    const int error = inStep ? cleanup_->RenameToInStep(target_) : cleanup_->RenameTo(target_);
    if (replaced >= 0) ::close(replaced);
    if (error != 0) Fail(error);
    committed_ = true;
    // Letting go of the registration takes the lock a step holds: there it
    // waits for the destructor (an interrupt meanwhile finds no file).
    if (!inStep) cleanup_.reset();
}

std::string AtomicFile::Folder() const { return fs::path(target_).parent_path().string(); }

void AtomicFile::SyncFolder() const {
    if (temporary_.empty()) return;
    // The rename itself lasts once the folder is synced. The table is in
    // place by now; a folder that cannot be synced is reported all the same,
    // since the table may not survive a power loss (a file system that
    // cannot sync folders at all says EINVAL, and has nothing to lose).
    if (const int error = SyncFolderAt(Folder()); error != 0) FailFolderSync(error);
}

void AtomicFile::Abandon() {
    Close();
    if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
    cleanup_.reset();
    temporary_.clear();
}

std::vector<std::exception_ptr> CommitTogether(const std::vector<AtomicFile*>& files) {
    std::vector<std::exception_ptr> failures(files.size());
    // One syncfs() for each file system they are on makes every file's
    // bytes last, with one journal commit and one flush of the disk's cache.
    // An fsync() for each file would flush that cache once per file, which
    // cost 0.1 ms a file on this machine's virtual disk when it was quiet
    // and 1.5-2.4 ms when other programs wrote to it (3-5 s for 2000 small
    // tables, against 0.3-0.6 s so). syncfs() writes other programs' files
    // of the file system too: the price of one call.
    std::vector<dev_t> synced;
    int groupError = 0;
    for (AtomicFile* file : files) {
        struct stat info {};
        if (!file->renames() || ::fstat(file->fd(), &info) != 0) continue;
        if (std::find(synced.begin(), synced.end(), info.st_dev) != synced.end()) continue;
        synced.push_back(info.st_dev);
        if (::syncfs(file->fd()) != 0) {
            groupError = errno;
            break;
        }
    }
    // syncfs() reports a failed write anywhere on the file system only
    // since Linux 5.8; asking each file's descriptor, which it was written
    // through, reports one of its own bytes on any version, whenever the
    // disk failed it. That asks nothing of the disk once syncfs() is done;
    // where the call is missing, fsync() does both.
    for (std::size_t i = 0; i < files.size() && groupError == 0; ++i) {
        if (!files[i]->renames()) continue;
        constexpr unsigned kWritten = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
        if (::sync_file_range(files[i]->fd(), 0, 0, kWritten) == 0) continue;
        if (errno != EINVAL && errno != ENOSYS) {
            groupError = errno;
            continue;
        }
        try {
            files[i]->SyncBytes();
        } catch (const Error& error) {
            failures[i] = std::current_exception();
            groupError = error.errorNumber() != 0 ? error.errorNumber() : EIO;
        }
    }
    if (groupError != 0) {
        // Each file says it in its own name.
        for (std::size_t i = 0; i < files.size(); ++i) {
            files[i]->Abandon();
            if (failures[i]) continue;
            try {
                files[i]->Fail(groupError);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
        return failures;
    }
    std::vector<std::string> folders;
    for (std::size_t i = 0; i < files.size(); ++i) {
        try {
            files[i]->PutInPlace();
        } catch (...) {
            failures[i] = std::current_exception();
            files[i]->Abandon();
            continue;
        }
        const std::string folder = files[i]->Folder();
        if (files[i]->renames() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    // Each folder once, after the last rename into it.
    for (const std::string& folder : folders) {
        const int error = SyncFolderAt(folder);
        if (error == 0) continue;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (failures[i] || !files[i]->renames() || files[i]->Folder() != folder) continue;
            try {
                files[i]->FailFolderSync(error);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    }
    return failures;
}

void AtomicFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void AtomicFile::Fail(int errorNumber) const {
    throw Error::WithSystemError(ErrorKind::CannotCreate, "Cannot create file " + path_, errorNumber);
}

void AtomicFile::FailFolderSync(int errorNumber) const {
    // "Cannot create file" would deny a table that stands in place.
    throw Error::WithSystemError(ErrorKind::CannotCreate,
                                 path_ + ": the table was written, but the folder could not be synced", errorNumber);
}

}  // namespace quorvel
