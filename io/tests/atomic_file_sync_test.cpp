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
#include <memory>
#include <string>
#include <vector>

#include "io/atomic_file.h"
#include "test_support/worked_example.h"

namespace {

std::vector<std::string>* gCalls = nullptr;  // set while a test records
int gFailCheck = 0;  // the n-th sync_file_range() from now fails with EIO; 0: none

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

extern "C" int syncfs(int fd) noexcept {
    using Real = int (*)(int);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "syncfs"));
    if (gCalls != nullptr) gCalls->push_back("syncfs");
    return real(fd);
}

extern "C" int sync_file_range(int fd, off64_t offset, off64_t bytes, unsigned int flags) {
    using Real = int (*)(int, off64_t, off64_t, unsigned int);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "sync_file_range"));
    if (gCalls != nullptr) gCalls->push_back("check " + What(fd));
    if (gFailCheck > 0 && --gFailCheck == 0) {
        errno = EIO;
        return -1;
    }
    return real(fd, offset, bytes, flags);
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

// Files put in place together: their file system synced once and every
// file checked for a failed write, before the first rename;
// each folder once after the last rename into it; a file whose sync fails
// leaves every target of the group as it was and no temporary file.
TEST(AtomicFileSync, FilesPutInPlaceTogetherSyncBeforeAnyRenameAndEachFolderOnce) {
    const fs::path dir = fs::temp_directory_path() / ("quorvel-group-" + std::to_string(::getpid()));
    const std::vector<fs::path> targets = {dir / "a/run1.dat", dir / "b/run2.dat", dir / "a/run3.dat"};
    for (const int failing : {0, 2}) {
        SCOPED_TRACE(failing == 0 ? "all well" : "the second file's write failed");
        fs::remove_all(dir);
        fs::create_directories(dir / "a");
        fs::create_directories(dir / "b");
        std::ofstream(targets[1]) << "old\r\n";
        std::vector<std::unique_ptr<AtomicFile>> files;
        std::vector<AtomicFile*> group;
        for (const fs::path& target : targets) {
            files.push_back(std::make_unique<AtomicFile>(target.string()));
            files.back()->Write("new " + target.filename().string());
            group.push_back(files.back().get());
        }
        std::vector<std::string> calls;
        gCalls = &calls;
        gFailCheck = failing;
        const std::vector<std::exception_ptr> failures = CommitTogether(group);
        gCalls = nullptr;
        gFailCheck = 0;
        files.clear();
        ASSERT_EQ(failures.size(), 3u);
        if (failing == 0) {
            EXPECT_EQ(calls, (std::vector<std::string>{"syncfs", "check file", "check file", "check file", "rename",
                                                       "rename", "rename", "fsync folder", "fsync folder"}));
            for (std::size_t i = 0; i < 3; ++i) {
                EXPECT_FALSE(failures[i]);
                EXPECT_EQ(ReadFile(targets[i]), "new " + targets[i].filename().string());
            }
        } else {
            EXPECT_EQ(calls, (std::vector<std::string>{"syncfs", "check file", "check file"}));
            for (std::size_t i = 0; i < 3; ++i) {
                ASSERT_TRUE(failures[i]);
                try {
                    std::rethrow_exception(failures[i]);
                } catch (const std::exception& error) {
                    EXPECT_EQ(std::string(error.what()), "Cannot create file " + targets[i].string()) << i;
                }
            }
            EXPECT_EQ(ReadFile(targets[1]), "old\r\n");
            EXPECT_FALSE(fs::exists(targets[0]));
            EXPECT_FALSE(fs::exists(targets[2]));
        }
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            EXPECT_NE(entry.path().filename().string()[0], '.') << "a temporary file stayed: " << entry.path();
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace quorvel
