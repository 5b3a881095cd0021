/*
 * Works out where each table goes, and keeps a run from writing over its inputs or over a table it
 * has already written. Inputs are matched by device and inode; outputs, which may not exist yet,
 * are matched by resolved path text. The OutputGuard constructor finds once which file indices
 * share an output. Claim then waits on those indices until Finished has recorded how each ended,
 * with finished_ and written_ shared under one mutex. A claim waits only on lower indices, so
 * waits cannot form a circle.
 */
#include "batch/output_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "batch/messages.h"
#include "batch/usage_error.h"
#include "conversion/error.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// The name a path is known by across this run, whatever way it was spelt.
std::string NormalisedPath(const std::string& path) {
    std::error_code error;
    fs::path normal = fs::weakly_canonical(fs::path(path), error);
    // When the links cannot be resolved, the path is compared as text alone, with ".." cut out
    // without following links.
    if (error) normal = fs::absolute(fs::path(path), error).lexically_normal();
    return normal.string();
}

// NormalisedPath for many outputs, which mostly share a folder or a few:
// each folder is resolved once, as resolving costs a call per folder of the
// path, and the names are cut apart as plain text, as std::filesystem took
// longer than the call. An output that is itself a link is resolved whole.
class PathNormaliser {
public:
    std::string operator()(const std::string& path) {
        const std::size_t slash = path.rfind('/');
        const std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                                 : std::string_view(path).substr(slash + 1);
        // lstat, not stat: the link itself has to be seen. An empty name, "." or ".." cannot
        // simply be put after a resolved folder either.
        struct stat info {};
        if (name.empty() || name == "." || name == ".." ||
            (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)))
            return NormalisedPath(path);
        // "run.dat" gives ".", "/run.dat" gives "/" and "out/run.dat" gives "out"; without the
        // middle case the root would come out as an empty text.
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        auto known = folders_.find(folder);
        if (known == folders_.end()) {
            std::string resolved = NormalisedPath(folder);
            // The root already ends in '/', and a second one would make "//run.dat" differ from
            // "/run.dat".
            if (!resolved.ends_with('/')) resolved += '/';
            known = folders_.emplace(folder, std::move(resolved)).first;
        }
        std::string normal = known->second;
        normal += name;
        return normal;
    }

private:
    // From a folder as spelt to its resolved form ending in '/'; two spellings of one folder are
    // two entries with equal values.
    std::unordered_map<std::string, std::string> folders_;
};

}  // namespace

std::string OutputPathFor(const std::string& file, const std::string& outputDir, const std::string& tree) {
    const fs::path input(file);
    fs::path name = input.filename();
    // Only the last extension is replaced, so "a.asc" and "a.csv" in one folder both become
    // "a.dat"; OutputGuard settles such clashes.
    name.replace_extension(".dat");
    if (outputDir.empty()) return (input.parent_path() / name).string();
    if (tree.empty()) return (fs::path(outputDir) / name).string();
    // Both sides are made absolute first, so a relative FILE can be measured against an absolute
    // ROOT. From /w, ROOT "data" and "data/a/x.asc" give "a" below.
    const fs::path folder = fs::absolute(input).lexically_normal().parent_path();
    const fs::path below = folder.lexically_relative(fs::absolute(fs::path(tree)).lexically_normal());
    // The first component is compared whole, so a folder named "..a" still counts as below ROOT.
    if (below.empty() || *below.begin() == "..") return {};
    fs::path output(outputDir);
    if (below != ".") output /= below;
    return (output / name).string();
}

std::string PrepareOutputFolder(const std::string& dir) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode))
            return "Cannot use " + PrintableName(dir) + " as the output folder: " + std::strerror(ENOTDIR);
    } else {
        std::error_code error;
        fs::create_directories(fs::path(dir), error);
        if (error) return "Cannot create folder " + PrintableName(dir) + ": " + std::strerror(error.value());
    }
    // Each table would fail alike in a folder that takes no files.
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
        return "Cannot write into folder " + PrintableName(dir) + ": " + std::strerror(errno);
    return {};
}

InputFiles::InputFiles(const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs) {
        struct stat info {};
        // An input that cannot be examined is left out. When two inputs are the same file, emplace
        // keeps the first spelling.
        if (input != "-" && ::stat(input.c_str(), &info) == 0) byId_.emplace(std::pair<unsigned long long, unsigned long long>(info.st_dev, info.st_ino), input);
    }
}

const std::string* InputFiles::Named(const std::string& path) const {
    struct stat info {};
    // An output that does not exist yet fails stat, and so cannot be an input.
    if (byId_.empty() || path.empty() || path == "-" || ::stat(path.c_str(), &info) != 0) return nullptr;
    const auto found =
        byId_.find(std::pair<unsigned long long, unsigned long long>(info.st_dev, info.st_ino));
    return found == byId_.end() ? nullptr : &found->second;
}

void CheckOutputsSpareInputs(const InputFiles& inputs, const std::vector<RunOutput>& outputs) {
    for (const RunOutput& output : outputs) {
        if (const std::string* input = inputs.Named(output.path))
            throw UsageError("cannot write " + output.what + " to " + PrintableName(output.path) +
                             ": it is the input file " + PrintableName(*input));
    }
}

// Both vectors are kept by reference: the caller must keep them alive and unchanged as long as the
// guard.
OutputGuard::OutputGuard(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                         bool flatFolder, std::string what)
    : inputs_(inputs), outputs_(outputs), earlier_(outputs.size()), sharedWithLater_(outputs.size()), finished_(outputs.size()),
      written_(outputs.size()), flatFolder_(flatFolder), what_(std::move(what)) {
    std::unordered_map<std::string, std::vector<std::size_t>> byPath;
    PathNormaliser normalised;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].empty()) continue;
        std::vector<std::size_t>& same = byPath[normalised(outputs[i])];
        // Copied before i is added, so it holds lower indices only, in ascending order: if 0, 2
        // and 5 share an output, earlier_[5] is {0, 2}.
        earlier_[i] = same;
        if (!same.empty()) sharedWithLater_[same.back()] = true;  // those before it were marked by it
        same.push_back(i);
    }
}

void OutputGuard::Claim(std::size_t index) {
    const std::string& output = outputs_[index];
    // No folder is made meanwhile, so this answer does not depend on what
    // other threads have done. A folder is refused here, before its export
    // is read.
    struct stat info {};
    if (::stat(output.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            // A throw here leaves OutputClaim unbuilt, so its destructor will not report this file
            // and later ones would wait forever. It comes before mutex_ is taken, as Finished
            // locks it too.
            Finished(index, false);
            throw Error::WithSystemError(ErrorKind::CannotCreate, "Cannot create file " + output, EISDIR);
        }
    }
    std::unique_lock lock(mutex_);
    // An earlier file that failed does not block the output: if 0 failed and 1 wrote, file 2
    // passes over 0 and is refused naming 1.
    for (const std::size_t earlier : earlier_[index]) {
        changed_.wait(lock, [&] { return finished_[earlier] != 0; });
        if (written_[earlier]) {
            // Set directly, as calling Finished with the lock held would deadlock; written_ stays
            // false.
            finished_[index] = true;
            changed_.notify_all();
            std::string message = "Cannot create file " + output + ": it already holds the " + what_ + " of " + inputs_[earlier];
            if (flatFolder_) message += " (--tree ROOT keeps the tables of each folder below ROOT apart)";
            throw Error(ErrorKind::CannotCreate, message);
        }
    }
}

void OutputGuard::Finished(std::size_t index, bool written) {
    {
        // Both flags change under one lock, so a waiter that sees finished_ also sees the final
        // written_.
        const std::lock_guard lock(mutex_);
        finished_[index] = true;
        written_[index] = written;
    }
    // Waiters for different files share this condition variable; waking just one could pick a
    // thread whose file is still not done.
    changed_.notify_all();
}

}  // namespace quorvel
