// quorvel-convert with one system call failing (fault_preload.cpp): a write,
// fsync, rename or open of the outputs with ENOSPC or EIO leaves each output
// as it was or whole, no temporary file, exit 1 and a message that says what
// failed; a read failing after the first pass leaves standard output empty,
// or, for a --matrix stream, says that it got only the first part.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/export_generator.h"
#include "test_support/child_signals.h"
#include "tools/kinetics.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A decay in column 2 that exp1 fits, columns 1 and 3 a quarter of it.
std::string DecayExport(int records, double rate) {
    ExportSpec spec;
    for (int j = 0; j < records; ++j) {
        const double y = 3 * std::exp(-rate * 0.25 * j) + 0.5 + 0.01 * ((j * 7) % 5 - 2);
        spec.times.push_back(std::to_string(0.25 * j));
        spec.values.push_back({std::to_string(y / 4), std::to_string(y), std::to_string(y / 4)});
    }
    return MakeExport(spec);
}

struct Result {
    int exitCode = -1;
    std::string out, err;
};

// Runs the command in `folder` with `env` added to LC_ALL=C; standard output
// and error are kept beside the folder.
Result RunIn(const fs::path& folder, const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argStrings = {QUORVEL_CONVERT};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings = {"LC_ALL=C"};
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    std::vector<char*> argv, envp;
    for (std::string& arg : argStrings) argv.push_back(arg.data());
    for (std::string& var : envStrings) envp.push_back(var.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const fs::path out = folder.parent_path() / (folder.filename().string() + ".out");
    const fs::path err = folder.parent_path() / (folder.filename().string() + ".err");
    const pid_t pid = ::fork();
    if (pid == 0) {
        quorvel::test::DefaultSignalsInChild();
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (outFd < 0 || errFd < 0 || ::chdir(folder.c_str()) != 0) ::_exit(126);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    Result result;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
}

// Every file under `folder` with its bytes, and every folder (as "name/").
std::map<std::string, std::string> Contents(const fs::path& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        if (entry.is_directory()) contents[name + "/"] = fs::is_empty(entry.path()) ? "empty" : "";
        else contents[name] = ReadFile(entry.path());
    }
    return contents;
}

class Scratch : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(testing::TempDir()) / "quorvel-faults-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

// ---- the write-fault table ------------------------------------------------

struct RunCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> outputs;  // each holds an old file before the run
    // Which fsync() calls sync a folder after its renames (counted from 1):
    // one failing says the table was written. The calls before the first
    // sync the tables, and one failing leaves every table old.
    std::vector<int> folderSyncs = {2};
};
struct FaultCase {
    const char* call;
    const char* error;  // "ENOSPC" or "EIO"
    int nth;
};

const RunCase kRuns[] = {
    {"Single", {"-o", "out/a.dat", "in/a.asc"}, {"out/a.dat"}},
    // Two tables go in place together: the file system's syncfs() (1), each
    // table's bytes checked (2, 3), the two renames, the folder's fsync() (4).
    {"TwoJobs", {"-j", "2", "--output-dir", "out", "in/a.asc", "in/b.asc"}, {"out/a.dat", "out/b.dat"}, {4}},
    {"Matrix", {"--matrix", "-o", "out/a.csv", "in/a.asc"}, {"out/a.csv"}},
    {"FitSummary", {"--fit", "exp1", "--summary", "out/s.csv", "-o", "out/a.dat", "in/a.asc"}, {"out/a.dat", "out/s.csv"}},
    {"Tree", {"--output-dir", "out", "--tree", "in", "in/x/y/a.asc"}, {}},
};

const FaultCase kFaults[] = {
    {"write", "ENOSPC", 1}, {"write", "EIO", 1},   {"fsync", "ENOSPC", 1}, {"fsync", "EIO", 1},
    {"fsync", "EIO", 2},  // the folder's, after the rename
    {"rename", "ENOSPC", 1}, {"rename", "EIO", 1}, {"open", "ENOSPC", 1}, {"open", "EIO", 1},
};

class WriteFaults : public Scratch, public testing::WithParamInterface<std::tuple<RunCase, FaultCase>> {
protected:
    // The exports and the old outputs of a run, in a folder of its own.
    fs::path Prepare(const std::string& name) const {
        const fs::path folder = root_ / name;
        WriteFile(folder / "in/a.asc", DecayExport(40, 0.5));
        WriteFile(folder / "in/b.asc", DecayExport(40, 0.8));
        WriteFile(folder / "in/x/y/a.asc", DecayExport(40, 0.5));
        fs::create_directories(folder / "out");
        for (const std::string& output : std::get<0>(GetParam()).outputs)
            WriteFile(folder / output, "precious " + output + "\r\n");
        return folder;
    }
};

TEST_P(WriteFaults, OldOutputOrTheWholeNewOneNoTemporaryFileExitOne) {
    const auto& [run, fault] = GetParam();
    const fs::path clean = Prepare("clean");
    const Result reference = RunIn(clean, run.args);
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    const std::map<std::string, std::string> whole = Contents(clean);

    const fs::path folder = Prepare("faulty");
    const std::map<std::string, std::string> before = Contents(folder);
    const Result result = RunIn(folder, run.args,
                                {std::string("LD_PRELOAD=") + QUORVEL_FAULT_PRELOAD,
                                 std::string("QUORVEL_FAULT=") + fault.call + ':' + fault.error + ':' +
                                     std::to_string(fault.nth)});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    const std::string reason = std::strerror(std::string(fault.error) == "EIO" ? EIO : ENOSPC);
    EXPECT_NE(result.err.find(": " + reason + "\n"), std::string::npos) << result.err;
    const bool fsync = std::string(fault.call) == "fsync";
    const bool folderSync = fsync && std::find(run.folderSyncs.begin(), run.folderSyncs.end(), fault.nth) != run.folderSyncs.end();
    const bool tableSync = fsync && fault.nth < run.folderSyncs.front();
    if (folderSync) {
        EXPECT_NE(result.err.find("the table was written, but the folder could not be synced: " + reason),
                  std::string::npos)
            << result.err;
    } else {
        EXPECT_NE(result.err.find("Cannot create file"), std::string::npos) << result.err;
    }

    for (const auto& [name, bytes] : Contents(folder)) {
        SCOPED_TRACE(name);
        EXPECT_NE(fs::path(name).filename().string()[0], '.') << "a temporary file stayed";
        // No folder stays empty that the run made for a table it failed.
        if (name.ends_with('/') && name != "out/") {
            EXPECT_EQ(bytes, "") << "an empty folder stayed";
        }
        if (name.ends_with('/') || name.starts_with("in/")) continue;
        if (name == "out/s.csv" && bytes != before.at(name)) {
            // The summary is written whole in either case; a failed table
            // makes its row a failure's.
            EXPECT_TRUE(bytes.starts_with(whole.at(name).substr(0, whole.at(name).find('\n') + 1)) && bytes.ends_with('\n'))
                << bytes;
            continue;
        }
        const bool old = before.contains(name) && bytes == before.at(name);
        EXPECT_TRUE(old || (whole.contains(name) && bytes == whole.at(name))) << "neither the old file nor the new one whole";
        if (tableSync) {
            EXPECT_TRUE(old) << "a table in place though the tables' sync failed";
        }
    }
}

std::string FaultName(const testing::TestParamInfo<std::tuple<RunCase, FaultCase>>& info) {
    const RunCase& run = std::get<0>(info.param);
    const FaultCase& fault = std::get<1>(info.param);
    std::string name = std::string(run.name) + '_' + fault.call + '_' + fault.error;
    if (fault.nth != 1) name += "_" + std::to_string(fault.nth);
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, WriteFaults, testing::Combine(testing::ValuesIn(kRuns), testing::ValuesIn(kFaults)),
                         FaultName);

// Three tables put in place together on one thread, one of them into a
// folder --tree makes: the file system's syncfs() (1), each table's bytes
// checked (2-4), the renames, then out/ (5) and out/x/y/ (6). A fault in the
// group's sync leaves every table old; a rename failing concerns its own
// table.
const RunCase kGroupRuns[] = {
    {"Group",
     {"-j", "1", "--output-dir", "out", "--tree", "in", "in/a.asc", "in/b.asc", "in/x/y/a.asc"},
     {"out/a.dat", "out/b.dat"},
     {5, 6}},
};
const FaultCase kGroupFaults[] = {
    {"fsync", "EIO", 1}, {"fsync", "ENOSPC", 2}, {"fsync", "EIO", 3}, {"fsync", "EIO", 4},
    {"fsync", "EIO", 5}, {"fsync", "EIO", 6},    {"rename", "EIO", 2}, {"write", "ENOSPC", 3},
};
INSTANTIATE_TEST_SUITE_P(Grouped, WriteFaults,
                         testing::Combine(testing::ValuesIn(kGroupRuns), testing::ValuesIn(kGroupFaults)), FaultName);

// ---- --global --spectra --------------------------------------------------------

// How many calls of `call` a clean run made.
long CallsOf(const fs::path& counts, const std::string& call);

// The summary's rows and every spectra file of a --global run go in place in
// one step after the fits: a fault before it leaves every one of them old;
// a spectra folder that cannot be synced after its renames keeps each
// export's rates, their rows saying so; a fault while the summary goes in
// place after them leaves the spectra new.
TEST_F(Scratch, GlobalSpectraAndSummaryLandTogether) {
    const auto prepare = [&](const std::string& name) {
        const fs::path folder = root_ / name;
        KineticsOptions options;
        options.records = 40;
        options.values = 12;
        WriteFile(folder / "a.asc", MakeExport(MakeKineticsSpec(options).spec));
        options.rates = {3, 0.4};
        WriteFile(folder / "b.asc", MakeExport(MakeKineticsSpec(options).spec));
        WriteFile(folder / "s.csv", "old summary\n");
        WriteFile(folder / "das/a.spectra.csv", "old a\n");
        WriteFile(folder / "das/b.spectra.csv", "old b\n");
        return folder;
    };
    const std::vector<std::string> args = {"-j", "1", "--global", "2", "--offset", "--summary", "s.csv",
                                           "--spectra", "das", "a.asc", "b.asc"};
    const fs::path clean = prepare("clean");
    const fs::path counts = root_ / "counts";
    const Result reference = RunIn(clean, args, {std::string("LD_PRELOAD=") + QUORVEL_FAULT_PRELOAD,
                                                 "QUORVEL_FAULT_COUNT=" + counts.string()});
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    const std::map<std::string, std::string> whole = Contents(clean);
    ASSERT_NE(whole.at("s.csv"), "old summary\n");
    // Each spectra file's bytes (1, 2), the summary's (3), the spectra
    // folder (4) after the renames, the summary's folder (5).
    ASSERT_EQ(CallsOf(counts, "fsync"), 5);

    struct Case {
        const char* call;
        int nth;
        enum { AllOld, RatesKeptWithANote, SpectraNewSummaryOld } outcome;
    };
    for (const Case& c : {Case{"fsync", 3, Case::AllOld},
                          Case{"write", 3, Case::AllOld}, Case{"open", 3, Case::AllOld},
                          Case{"fsync", 4, Case::RatesKeptWithANote}, Case{"rename", 3, Case::SpectraNewSummaryOld}}) {
        SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.nth));
        const fs::path folder = prepare(std::string(c.call) + std::to_string(c.nth));
        const std::map<std::string, std::string> before = Contents(folder);
        const Result result = RunIn(folder, args, {std::string("LD_PRELOAD=") + QUORVEL_FAULT_PRELOAD,
                                                   std::string("QUORVEL_FAULT=") + c.call + ":EIO:" + std::to_string(c.nth)});
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_NE(result.err.find(std::strerror(EIO)), std::string::npos) << result.err;
        const std::map<std::string, std::string> after = Contents(folder);
        for (const auto& [name, bytes] : after)
            EXPECT_NE(fs::path(name).filename().string()[0], '.') << "a temporary file stayed: " << name;
        switch (c.outcome) {
            case Case::AllOld:
                EXPECT_EQ(after, before);
                break;
            case Case::SpectraNewSummaryOld:
                EXPECT_EQ(after.at("das/a.spectra.csv"), whole.at("das/a.spectra.csv"));
                EXPECT_EQ(after.at("das/b.spectra.csv"), whole.at("das/b.spectra.csv"));
                EXPECT_EQ(after.at("s.csv"), "old summary\n");
                break;
            case Case::RatesKeptWithANote: {
                EXPECT_EQ(after.at("das/a.spectra.csv"), whole.at("das/a.spectra.csv"));
                EXPECT_EQ(after.at("das/b.spectra.csv"), whole.at("das/b.spectra.csv"));
                const std::string note = "the spectra were written, but their folder could not be synced: " +
                                         std::string(std::strerror(EIO));
                EXPECT_EQ(result.err, "a.asc: " + note + "\nb.asc: " + note + "\n");
                // Every row as the clean run has it, the note at its end.
                std::istringstream rows(after.at("s.csv")), cleanRows(whole.at("s.csv"));
                std::string row, cleanRow;
                int count = 0;
                while (std::getline(cleanRows, cleanRow)) {
                    ASSERT_TRUE(std::getline(rows, row));
                    if (count++ == 0) {
                        EXPECT_EQ(row, cleanRow);
                    } else {
                        // The cells up to the status are the clean run's.
                        const std::size_t status = cleanRow.find(",ok,");
                        ASSERT_NE(status, std::string::npos) << cleanRow;
                        EXPECT_EQ(row.substr(0, status + 4), cleanRow.substr(0, status + 4));
                        EXPECT_NE(row.find(note), std::string::npos) << row;
                    }
                }
                EXPECT_EQ(count, 7);  // the header and three rows each
                break;
            }
        }
    }
}

// ---- standard output ----------------------------------------------------------

// How many calls of `call` a clean run made.
long CallsOf(const fs::path& counts, const std::string& call) {
    std::istringstream in(ReadFile(counts));
    std::string name;
    long count = 0;
    while (in >> name >> count)
        if (name == call) return count;
    return -1;
}

// The export is read in pieces (it is larger than the reader's buffer): the
// last read, in the second pass, fails. A table is held until whole, so
// standard output stays empty; a --matrix stream has begun by then, and
// the message says that standard output got only its first part.
TEST_F(Scratch, AReadFailingAfterTheFirstPassLeavesNoTableOnStandardOutput) {
    WriteFile(root_ / "w/big.asc", MakeExport(RandomExportSpec(9000, 3, 5)));
    ASSERT_GT(fs::file_size(root_ / "w/big.asc"), 1u << 20);
    struct Case {
        std::vector<std::string> args;
        bool streams;
    };
    for (const Case& c : {Case{{"big.asc"}, false}, Case{{"--column", "3", "big.asc"}, false},
                          Case{{"--matrix", "big.asc"}, true}, Case{{"--matrix", "--matrix-format", "glotaran", "big.asc"}, true}}) {
        SCOPED_TRACE(c.args[0]);
        const fs::path counts = root_ / "counts";
        const Result clean = RunIn(root_ / "w", c.args,
                                   {std::string("LD_PRELOAD=") + QUORVEL_FAULT_PRELOAD, "QUORVEL_FAULT_COUNT=" + counts.string()});
        ASSERT_EQ(clean.exitCode, 0) << clean.err;
        // More than one piece of output, so a stream would have begun.
        ASSERT_GT(clean.out.size(), std::size_t{64} << 10);
        const long reads = CallsOf(counts, "pread");
        ASSERT_GT(reads, 4);
        const Result failed = RunIn(root_ / "w", c.args,
                                    {std::string("LD_PRELOAD=") + QUORVEL_FAULT_PRELOAD,
                                     "QUORVEL_FAULT=pread:EIO:" + std::to_string(reads)});
        EXPECT_EQ(failed.exitCode, 1);
        if (!c.streams) {
            EXPECT_EQ(failed.out, "");
            EXPECT_EQ(failed.err, "big.asc: Failed to Load Stream: Input/output error\n");
        } else {
            EXPECT_FALSE(failed.out.empty());
            EXPECT_TRUE(clean.out.starts_with(failed.out));
            EXPECT_LT(failed.out.size(), clean.out.size());
            EXPECT_EQ(failed.err,
                      "big.asc: Failed to Load Stream: Input/output error\n"
                      "big.asc: note: standard output got only the first part of the matrix\n");
        }
        // A read failing in the first pass leaves standard output empty
        // however the result goes out.
        const Result early = RunIn(root_ / "w", c.args,
                                   {std::string("LD_PRELOAD=") + QUORVEL_FAULT_PRELOAD, "QUORVEL_FAULT=pread:EIO:2"});
        EXPECT_EQ(early.exitCode, 1);
        EXPECT_EQ(early.out, "");
        EXPECT_EQ(early.err, "big.asc: Failed to Load Stream: Input/output error\n");
    }
}

}  // namespace
}  // namespace quorvel
