#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

// Where the table of `file` goes when it does not go to standard output or
// -o: NAME.dat beside it ("data/run7.asc" -> "data/run7.dat", "run7" ->
// "run7.dat"), or DIR/NAME.dat when `outputDir` is not empty.
std::string OutputPathFor(const std::string& file, const std::string& outputDir);

// Replaces `path` with `bytes` as a whole or not at all: the bytes go to a
// fresh file beside it, which is renamed over `path` only once it is
// complete, so a failure leaves `path` as it was and no stray file behind.
// A replaced file keeps its permissions; a new one gets 0666 less the umask.
// A symbolic link is followed, so the file it names is replaced.
// Throws Error("Cannot create file <path>").
void WriteFileAtomically(const std::string& path, std::string_view bytes);

// Keeps one run from writing a table over one of its own input files or
// over another table it has written.
class OutputGuard {
public:
    explicit OutputGuard(const std::vector<std::string>& inputs);

    // Throws Error("Cannot create file <output>: ...") when `output` is an
    // input file or received a table earlier in this run.
    void Check(const std::string& output) const;
    // Notes that `output` now holds the table of `input`.
    void Written(const std::string& output, const std::string& input);

private:
    std::set<std::pair<unsigned long long, unsigned long long>> inputs_;  // (device, inode)
    std::map<std::string, std::string> written_;  // normalised output path -> input as given
};

}  // namespace quorvel
