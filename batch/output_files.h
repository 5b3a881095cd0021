#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

// Where the table of `file` goes when it does not go to standard output or
// -o: NAME.dat beside it ("data/run7.asc" -> "data/run7.dat", "run7" ->
// "run7.dat"), or DIR/NAME.dat when `outputDir` is not empty. With a `tree`
// ROOT as well, the folders of `file` below ROOT are kept: ROOT/a/b/x.asc ->
// DIR/a/b/x.dat; empty when `file` does not lie below ROOT (as spelt, links
// not followed).
std::string OutputPathFor(const std::string& file, const std::string& outputDir, const std::string& tree = {});

// Readies --output-dir DIR before anything is converted: creates it, with
// its parents, when it is missing. Returns what stands in the way, for a
// message of its own ("Cannot create folder out/x: Permission denied"), or
// an empty text when DIR can take the tables.
std::string PrepareOutputFolder(const std::string& dir);

// The input files of a run as they are before anything is written, known
// by device and inode: a path names one of them however it is spelt and
// through symbolic and hard links alike. Standard input ("-") is none.
class InputFiles {
public:
    explicit InputFiles(const std::vector<std::string>& inputs);
    // The input (as the command line gave it) that `path` names, or null.
    const std::string* Named(const std::string& path) const;

private:
    std::map<std::pair<unsigned long long, unsigned long long>, std::string> byId_;
};

// One output of a run: where it goes and what it holds, as the refusal
// names it ("--summary", "the table of a.asc", "the spectra of a.asc").
struct RunOutput {
    std::string path;
    std::string what;
};

// Every output (tables, matrices, the summary, the spectra, whatever a run
// writes) passes here before any work: one that would replace an input
// throws UsageError naming both ("cannot write --summary to run1.csv: it is
// the input file run1.csv"). An output given as "" (standard output) or
// "-" is never an input.
void CheckOutputsSpareInputs(const InputFiles& inputs, const std::vector<RunOutput>& outputs);

// Keeps one run from writing a table over another table it has written
// (CheckOutputsSpareInputs has kept it off its inputs). Files may be converted at once on
// several threads and still get the answers of a run that converts them one
// after another in the order given: a file bound for the same output as an
// earlier one waits until the earlier one is done.
class OutputGuard {
public:
    // outputs[i] receives the table of inputs[i]; an empty output is
    // standard output, which is never checked.
    // `flatFolder`: the outputs go into one folder without --tree, which the
    // refusal of a second table for one output then names. `what` names
    // what an output holds in that refusal ("the table of FILE").
    OutputGuard(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                bool flatFolder = false, std::string what = "table");

    // Before file `index` reads its export. Throws Error("Cannot create
    // file <output>...") when the output is a folder or an earlier file has
    // written its table there; file `index` is then done.
    void Claim(std::size_t index);
    // File `index` is done; `written`: its table is now in its output.
    // Every claimed file must call this, whatever became of it.
    void Finished(std::size_t index, bool written);
    // A later file is bound for the output of file `index`, and waits to
    // learn whether its table was written.
    bool SharedWithLater(std::size_t index) const { return sharedWithLater_[index] != 0; }

private:
    const std::vector<std::string>& inputs_;
    const std::vector<std::string>& outputs_;
    // earlier_[i]: the files before i bound for the same output, whatever
    // way it was spelt.
    std::vector<std::vector<std::size_t>> earlier_;
    std::vector<char> sharedWithLater_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<char> finished_;  // by file index
    std::vector<char> written_;
    bool flatFolder_;
    std::string what_;
};

// One file's claim on its output (OutputGuard::Claim, which may throw),
// released however the file's work ends.
class OutputClaim {
public:
    OutputClaim(OutputGuard& guard, std::size_t index) : guard_(guard), index_(index) { guard.Claim(index); }
    ~OutputClaim() { guard_.Finished(index_, written_); }
    OutputClaim(const OutputClaim&) = delete;
    OutputClaim& operator=(const OutputClaim&) = delete;
    // The output is in place.
    void Written() { written_ = true; }

private:
    OutputGuard& guard_;
    std::size_t index_;
    bool written_ = false;
};

}  // namespace quorvel
