// The order of the system calls that make a replaced table last through a
// power loss: the file's bytes synced before the rename, the folder synced
// after it. This binary puts its own fsync() and rename() in front of the C
// library's (an executable's symbols come first), records each call and
// passes it on.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/atomic_file.h"
#include "test_support/worked_example.h"

namespace {

std::vector<std::string>* gCalls = nullptr;  // set while a test records

std::string What(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return "?";
    return S_ISDIR(info.st_mode) ? "folder" : "file";
}

}  // namespace

extern "C" int fsync(int fd) {
    using Real = int (*)(int);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fsync"));
    if (gCalls != nullptr) gCalls->push_back("fsync " + What(fd));
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    using Real = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "rename"));
    if (gCalls != nullptr) gCalls->push_back("rename");
    return real(from, to);
}

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(AtomicFileSync, SyncsTheFileBeforeTheRenameAndTheFolderAfterIt) {
    const fs::path dir = fs::temp_directory_path() / ("quorvel-sync-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing a file" : "a new file");
        const fs::path target = dir / "run7.dat";
        if (replacing) {
            std::ofstream(target) << "old\r\n";
        } else {
            fs::remove(target);
        }
        std::vector<std::string> calls;
        gCalls = &calls;
        {
            AtomicFile file(target.string());
            file.Write("time         lambda\r\n");
            file.Commit();
        }
        gCalls = nullptr;
        EXPECT_EQ(calls, (std::vector<std::string>{"fsync file", "rename", "fsync folder"}));
        EXPECT_EQ(ReadFile(target), "time         lambda\r\n");
    }
    // A device is written in place: nothing to rename, nothing to sync.
    std::vector<std::string> calls;
    gCalls = &calls;
    {
        AtomicFile file("/dev/null");
        file.Write("x");
        file.Commit();
    }
    gCalls = nullptr;
    EXPECT_TRUE(calls.empty());
    fs::remove_all(dir);
}

}  // namespace
}  // namespace quorvel
