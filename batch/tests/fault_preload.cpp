// Loaded into quorvel-convert by the write-fault tests (LD_PRELOAD): one
// system call of the command fails as a full or broken disk makes it fail.
//
// QUORVEL_FAULT=CALL:ERRNO:N makes the N-th call (from 1) of CALL fail with
// ERRNO (ENOSPC or EIO), the calls of every thread counted together. CALL is
// one of
//   write  a write to anything but the standard descriptors
//   fsync  any fsync or fdatasync (a file's or a folder's), syncfs (a
//          file system's) or sync_file_range (a file's bytes)
//   rename any rename
//   open   an open for writing (a new or replaced output)
//   pread  any positioned read (an export's bytes)
// QUORVEL_FAULT_COUNT=PATH writes, at exit, how many calls of each there
// were, one "CALL COUNT" line each, so that a test can aim at the last.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>

namespace {

enum { kWrite, kFsync, kRename, kOpen, kPread, kCalls };
const char* const kNames[kCalls] = {"write", "fsync", "rename", "open", "pread"};

int faultCall = -1;
int faultErrno = 0;
long faultAt = 0;
long counts[kCalls];

__attribute__((constructor)) void ReadFault()
{
    const char* spec = getenv("QUORVEL_FAULT");
    if (spec == nullptr || *spec == '\0')
        return;
    char call[16] = {0}, number[16] = {0};
    long nth = 0;
    if (sscanf(spec, "%15[a-z]:%15[A-Z]:%ld", call, number, &nth) != 3 || nth < 1)
        abort();
    for (int k = 0; k < kCalls; ++k)
        if (strcmp(call, kNames[k]) == 0)
            faultCall = k;
    faultErrno = strcmp(number, "ENOSPC") == 0 ? ENOSPC : strcmp(number, "EIO") == 0 ? EIO : 0;
    if (faultCall < 0 || faultErrno == 0)
        abort();
    faultAt = nth;
}

__attribute__((destructor)) void WriteCounts()
{
    const char* path = getenv("QUORVEL_FAULT_COUNT");
    if (path == nullptr || *path == '\0')
        return;
    FILE* out = fopen(path, "w");
    if (out == nullptr)
        return;
    for (int k = 0; k < kCalls; ++k)
        fprintf(out, "%s %ld\n", kNames[k], __atomic_load_n(&counts[k], __ATOMIC_SEQ_CST));
    fclose(out);
}

// Counts a call of `call`; true when this one is to fail (errno is set).
bool Fails(int call)
{
    const long n = __atomic_add_fetch(&counts[call], 1, __ATOMIC_SEQ_CST);
    if (call != faultCall || n != faultAt)
        return false;
    errno = faultErrno;
    return true;
}

bool Writing(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT)) != 0; }

mode_t ModeOf(int flags, va_list args)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

#define REAL(name, type) \
    static const auto real = reinterpret_cast<type>(::dlsym(RTLD_NEXT, name))

extern "C" {

ssize_t write(int fd, const void* data, size_t size)
{
    REAL("write", ssize_t (*)(int, const void*, size_t));
    if (fd > 2 && Fails(kWrite))
        return -1;
    return real(fd, data, size);
}

int fsync(int fd)
{
    REAL("fsync", int (*)(int));
    return Fails(kFsync) ? -1 : real(fd);
}

int fdatasync(int fd)
{
    REAL("fdatasync", int (*)(int));
    return Fails(kFsync) ? -1 : real(fd);
}

int syncfs(int fd) noexcept
{
    REAL("syncfs", int (*)(int));
    return Fails(kFsync) ? -1 : real(fd);
}

int sync_file_range(int fd, off64_t offset, off64_t bytes, unsigned int flags)
{
    REAL("sync_file_range", int (*)(int, off64_t, off64_t, unsigned int));
    return Fails(kFsync) ? -1 : real(fd, offset, bytes, flags);
}

int rename(const char* from, const char* to) noexcept
{
    REAL("rename", int (*)(const char*, const char*));
    return Fails(kRename) ? -1 : real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept
{
    REAL("renameat", int (*)(int, const char*, int, const char*));
    return Fails(kRename) ? -1 : real(fromDir, from, toDir, to);
}

int open(const char* path, int flags, ...)
{
    REAL("open", int (*)(const char*, int, ...));
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (Writing(flags) && Fails(kOpen))
        return -1;
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    REAL("open64", int (*)(const char*, int, ...));
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (Writing(flags) && Fails(kOpen))
        return -1;
    return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...)
{
    REAL("openat", int (*)(int, const char*, int, ...));
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (Writing(flags) && Fails(kOpen))
        return -1;
    return real(dir, path, flags, mode);
}

ssize_t pread(int fd, void* into, size_t size, off_t offset)
{
    REAL("pread", ssize_t (*)(int, void*, size_t, off_t));
    return Fails(kPread) ? -1 : real(fd, into, size, offset);
}

ssize_t pread64(int fd, void* into, size_t size, off_t offset)
{
    REAL("pread64", ssize_t (*)(int, void*, size_t, off_t));
    return Fails(kPread) ? -1 : real(fd, into, size, offset);
}

}  // extern "C"
