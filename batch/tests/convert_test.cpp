// Runs the built quorvel-convert on small exports in a scratch folder and
// checks the bytes it leaves behind.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/export_generator.h"
#include "batch/output_files.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// The worked example: times 0.5 and 1, values (5, 9) and (9, 7). Column 2
// peaks first, so the table holds 9 and 7.
ExportSpec ExampleSeries() {
    ExportSpec series;
    series.times = {"0.5", "1"};
    series.values = {{"5", "9"}, {"9", "7"}};
    return series;
}
std::string ExampleExport() { return MakeExport(ExampleSeries()); }
std::string ExampleTable(char separator) {
    return std::string("time         lambda\r\n0") + separator + "5    9\r\n1    7\r\n";
}
// The time of record 2 does not convert.
std::string BadExport() {
    ExportSpec series = ExampleSeries();
    series.times[1] = "1.x";
    return MakeExport(series);
}
constexpr const char* kBadMessage = "'1.x' is not a valid floating point value";  // under LC_ALL=C

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs get only the environment they are given; LC_ALL=C pins '.' unless a
// case is about the regional settings.
const std::vector<std::string> kPlainEnv = {"LC_ALL=C"};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class ConvertTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(testing::TempDir()) / "quorvel-convert-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        work_ = root_ / "work";
        fs::create_directory(work_);
    }
    void TearDown() override {
        // Folders a case made read-only must be opened again to be removed.
        for (const auto& entry : fs::recursive_directory_iterator(root_))
            if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root_);
    }

    fs::path At(const std::string& name) const { return work_ / name; }
    void Write(const std::string& name, const std::string& bytes) const { WriteFile(At(name), bytes); }
    std::string Read(const std::string& name) const { return ReadFile(At(name)); }

    // Every path under the working folder, so that a stray temporary file
    // or a half-written table shows up.
    std::set<std::string> Listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(work_))
            names.insert(entry.path().lexically_relative(work_).string());
        return names;
    }

    // Runs quorvel-convert in the working folder with `env` as its whole
    // environment, `input` on standard input and standard output captured
    // unless `stdoutPath` names where it goes.
    RunResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = kPlainEnv,
                  const std::string& input = "", const std::string& stdoutPath = "") const {
        const fs::path in = root_ / "stdin", out = root_ / "stdout", err = root_ / "stderr";
        WriteFile(in, input);
        const std::string outPath = stdoutPath.empty() ? out.string() : stdoutPath;

        std::vector<std::string> argStrings = {QUORVEL_CONVERT};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (const std::string& arg : argStrings) argv.push_back(const_cast<char*>(arg.c_str()));
        for (const std::string& var : env) envp.push_back(const_cast<char*>(var.c_str()));
        argv.push_back(nullptr);
        envp.push_back(nullptr);

        const pid_t pid = ::fork();
        if (pid == 0) {
            const int inFd = ::open(in.c_str(), O_RDONLY);
            const int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (inFd < 0 || outFd < 0 || errFd < 0 || ::chdir(work_.c_str()) != 0) ::_exit(126);
            if (fileSizeLimit_ != RLIM_INFINITY) {
                // Writes past the limit then fail with EFBIG, like a full disk.
                const rlimit limit{fileSizeLimit_, fileSizeLimit_};
                ::signal(SIGXFSZ, SIG_IGN);
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
            }
            ::dup2(inFd, 0);
            ::dup2(outFd, 1);
            ::dup2(errFd, 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        RunResult result;
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = stdoutPath.empty() ? ReadFile(out) : std::string();
        result.err = ReadFile(err);
        return result;
    }

    fs::path root_;
    fs::path work_;
    rlim_t fileSizeLimit_ = RLIM_INFINITY;  // for the child only
};

// ---- decimal separator ----------------------------------------------------

struct SeparatorCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    char expected;
};
void PrintTo(const SeparatorCase& c, std::ostream* out) { *out << c.name; }

class DecimalSeparator : public ConvertTest, public testing::WithParamInterface<SeparatorCase> {};

TEST_P(DecimalSeparator, ReadsAndWritesWithIt) {
    Write("example.asc", ExampleExport());
    std::vector<std::string> args = GetParam().args;
    args.push_back("example.asc");
    const RunResult run = Run(args, GetParam().env);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, ExampleTable(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, DecimalSeparator,
    testing::Values(
        SeparatorCase{"OptionComma", {"--decimal-separator", ","}, {"LC_ALL=C"}, ','},
        SeparatorCase{"OptionDotOverridesLocale", {"--decimal-separator", "."}, {"LC_ALL=de_DE.UTF-8"}, '.'},
        SeparatorCase{"OptionWithEquals", {"--decimal-separator=;"}, {}, ';'},
        SeparatorCase{"LcAllGerman", {}, {"LC_ALL=de_DE.UTF-8"}, ','},
        SeparatorCase{"LcAllC", {}, {"LC_ALL=C"}, '.'},
        SeparatorCase{"LangGerman", {}, {"LANG=de_DE.UTF-8"}, ','},
        SeparatorCase{"LcNumericBeatsLang", {}, {"LC_NUMERIC=fr_FR.UTF-8", "LANG=en_US.UTF-8"}, ','},
        SeparatorCase{"LcAllBeatsLang", {}, {"LC_ALL=C", "LANG=de_DE.UTF-8"}, '.'},
        // The Arabic decimal point is not ASCII.
        SeparatorCase{"NonAsciiPointFallsBack", {}, {"LANG=ar_EG.UTF-8"}, '.'},
        SeparatorCase{"UnknownLocale", {}, {"LANG=xx_YY"}, '.'},
        SeparatorCase{"NoLocaleAtAll", {}, {}, '.'}),
    [](const testing::TestParamInfo<SeparatorCase>& info) { return std::string(info.param.name); });

// ---- command line -----------------------------------------------------------

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
};
void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }

class UsageErrors : public ConvertTest, public testing::WithParamInterface<UsageCase> {};

TEST_P(UsageErrors, ExitTwoAndTouchNothing) {
    Write("a.asc", ExampleExport());
    Write("b.asc", ExampleExport());
    fs::create_directory(At("out"));
    const std::set<std::string> before = Listing();
    const RunResult run = Run(GetParam().args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("quorvel-convert: ")) << run.err;
    EXPECT_TRUE(run.err.ends_with("usage: quorvel-convert [--decimal-separator C] [-o OUT | --output-dir DIR] FILE...\n"))
        << run.err;
    EXPECT_EQ(Listing(), before);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, UsageErrors,
    testing::Values(UsageCase{"NoFile", {}},
                    UsageCase{"UnknownOption", {"--bogus", "a.asc"}},
                    UsageCase{"OutputWithoutValue", {"a.asc", "-o"}},
                    UsageCase{"OutputWithSeveralFiles", {"-o", "x.dat", "a.asc", "b.asc"}},
                    UsageCase{"OutputAndOutputDir", {"-o", "x.dat", "--output-dir", "out", "a.asc"}},
                    UsageCase{"EmptyOutputDir", {"--output-dir=", "a.asc"}},
                    UsageCase{"StdinAmongSeveral", {"-", "a.asc"}},
                    UsageCase{"StdinTwice", {"-", "-"}},
                    UsageCase{"StdinToOutputDir", {"--output-dir", "out", "-"}},
                    UsageCase{"SeparatorTwoCharacters", {"--decimal-separator", ",,", "a.asc"}},
                    UsageCase{"SeparatorEmpty", {"--decimal-separator", "", "a.asc"}},
                    UsageCase{"SeparatorDigit", {"--decimal-separator", "5", "a.asc"}},
                    UsageCase{"SeparatorMinus", {"--decimal-separator", "-", "a.asc"}},
                    UsageCase{"SeparatorPlus", {"--decimal-separator", "+", "a.asc"}},
                    UsageCase{"SeparatorExponent", {"--decimal-separator", "E", "a.asc"}},
                    UsageCase{"SeparatorSpace", {"--decimal-separator", " ", "a.asc"}},
                    UsageCase{"SeparatorNonAscii", {"--decimal-separator", "\xC2\xB7", "a.asc"}}),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

TEST_F(ConvertTest, HelpAndVersion) {
    const RunResult help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.starts_with("usage: quorvel-convert")) << help.out;
    EXPECT_NE(help.out.find("--output-dir"), std::string::npos);

    const RunResult version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "quorvel-convert " QUORVEL_VERSION "\n");
}

// A file name that begins with '-' can still be given after "--".
TEST_F(ConvertTest, DoubleDashEndsOptions) {
    Write("-run.asc", ExampleExport());
    const RunResult run = Run({"--", "-run.asc"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, ExampleTable('.'));
}

// ---- failures of one file ------------------------------------------------

struct FailureCase {
    const char* name;
    std::function<void(const fs::path& file)> make;  // puts "x.asc" in place, or not
    std::string err;
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class FailingFile : public ConvertTest, public testing::WithParamInterface<FailureCase> {};

// Nothing reaches standard output: the table is complete or absent.
TEST_P(FailingFile, ReportsFileAndMessageAndExitsOne) {
    GetParam().make(At("x.asc"));
    const RunResult run = Run({"x.asc"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, GetParam().err);
}

ExportSpec WithRecordCount(const char* field) {
    ExportSpec series = ExampleSeries();
    series.recordCountField = field;
    return series;
}

INSTANTIATE_TEST_SUITE_P(
    Files, FailingFile,
    testing::Values(
        FailureCase{"Missing", [](const fs::path&) {}, "x.asc: Cannot open file x.asc\n"},
        FailureCase{"Folder", [](const fs::path& f) { fs::create_directory(f); }, "x.asc: Cannot open file x.asc\n"},
        FailureCase{"BadTime", [](const fs::path& f) { WriteFile(f, BadExport()); },
                    std::string("x.asc: ") + kBadMessage + "\n"},
        // Record 3's time would stand on line 48 * 3 + 63 = 207 (0-based).
        FailureCase{"RecordsPastTheEnd", [](const fs::path& f) { WriteFile(f, MakeExport(WithRecordCount("4"))); },
                    "x.asc: Line 208 is missing\n"},
        FailureCase{"BadRecordCount", [](const fs::path& f) { WriteFile(f, MakeExport(WithRecordCount("3.0"))); },
                    "x.asc: '3.0' is not a valid integer value\n"},
        FailureCase{"ValueBeyondDouble",
                    [](const fs::path& f) {
                        ExportSpec series = ExampleSeries();
                        series.values[0][0] = "1E400";
                        WriteFile(f, MakeExport(series));
                    },
                    "x.asc: Floating point overflow\n"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// ---- where tables go -------------------------------------------------------

struct PlacementCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> tables;  // files that must hold the table afterwards
};
void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

class Placement : public ConvertTest, public testing::WithParamInterface<PlacementCase> {};

TEST_P(Placement, EachTableInItsOwnFile) {
    Write("run7.asc", ExampleExport());
    Write("run8", ExampleExport());
    Write("sub/run9.txt", ExampleExport());
    fs::create_directory(At("out"));
    std::set<std::string> expected = Listing();
    expected.insert(GetParam().tables.begin(), GetParam().tables.end());

    const RunResult run = Run(GetParam().args);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Listing(), expected);
    for (const std::string& table : GetParam().tables) EXPECT_EQ(Read(table), ExampleTable('.')) << table;
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, Placement,
    testing::Values(
        PlacementCase{"Beside", {"run7.asc", "run8", "sub/run9.txt"}, {"run7.dat", "run8.dat", "sub/run9.dat"}},
        PlacementCase{"IntoOutputDir",
                      {"--output-dir", "out", "run7.asc", "run8", "sub/run9.txt"},
                      {"out/run7.dat", "out/run8.dat", "out/run9.dat"}},
        PlacementCase{"OneFileIntoOutputDir", {"--output-dir=out/", "sub/run9.txt"}, {"out/run9.dat"}},
        PlacementCase{"OneFileToOut", {"-o", "sub/table.dat", "run8"}, {"sub/table.dat"}}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST_F(ConvertTest, StandardInput) {
    const RunResult toStdout = Run({"-"}, kPlainEnv, ExampleExport());
    EXPECT_EQ(toStdout.exitCode, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out, ExampleTable('.'));

    const RunResult toFile = Run({"-o", "in.dat", "-"}, kPlainEnv, ExampleExport());
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(Listing(), std::set<std::string>{"in.dat"});
    EXPECT_EQ(Read("in.dat"), ExampleTable('.'));

    const RunResult bad = Run({"-"}, kPlainEnv, BadExport());
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, std::string("-: ") + kBadMessage + "\n");
}

TEST_F(ConvertTest, BadFileAmongGoodOnesIsSkipped) {
    Write("a.asc", ExampleExport());
    Write("b.asc", BadExport());
    Write("c.asc", ExampleExport());
    const RunResult run = Run({"a.asc", "b.asc", "c.asc", "missing.asc"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, std::string("b.asc: ") + kBadMessage + "\nmissing.asc: Cannot open file missing.asc\n");
    EXPECT_EQ(Listing(), (std::set<std::string>{"a.asc", "a.dat", "b.asc", "c.asc", "c.dat"}));
    EXPECT_EQ(Read("a.dat"), ExampleTable('.'));
    EXPECT_EQ(Read("c.dat"), ExampleTable('.'));
}

// ---- all or nothing --------------------------------------------------------

struct KeepCase {
    const char* name;
    std::function<void(const fs::path& work)> make;
    std::vector<std::string> args;
    std::string err;
    bool blockedByPermissions = false;  // root writes anyway
    rlim_t fileSizeLimit = RLIM_INFINITY;
};
void PrintTo(const KeepCase& c, std::ostream* out) { *out << c.name; }

class KeepsExisting : public ConvertTest, public testing::WithParamInterface<KeepCase> {};

// Every case starts with an existing out.dat and good.asc; a failed run must
// leave every byte as it was and no file behind.
TEST_P(KeepsExisting, FailedRunChangesNothing) {
    if (GetParam().blockedByPermissions && ::geteuid() == 0) GTEST_SKIP() << "root ignores permissions";
    Write("good.asc", ExampleExport());
    Write("bad.asc", BadExport());
    Write("out.dat", "precious\r\n");
    GetParam().make(work_);
    const std::set<std::string> before = Listing();
    std::map<std::string, std::string> contents;
    for (const std::string& name : before)
        if (fs::is_regular_file(At(name))) contents[name] = Read(name);

    fileSizeLimit_ = GetParam().fileSizeLimit;
    const RunResult run = Run(GetParam().args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, GetParam().err);
    EXPECT_EQ(Listing(), before);
    for (const auto& [name, bytes] : contents) EXPECT_EQ(Read(name), bytes) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, KeepsExisting,
    testing::Values(
        KeepCase{"ConversionFails", [](const fs::path&) {}, {"-o", "out.dat", "bad.asc"},
                 std::string("bad.asc: ") + kBadMessage + "\n", false},
        KeepCase{"MissingFolder", [](const fs::path&) {}, {"-o", "missing/out.dat", "good.asc"},
                 "good.asc: Cannot create file missing/out.dat\n", false},
        KeepCase{"OutIsAFolder", [](const fs::path& w) { WriteFile(w / "folder/keep.txt", "keep"); },
                 {"-o", "folder", "good.asc"}, "good.asc: Cannot create file folder\n", false},
        KeepCase{"OutIsTheInput", [](const fs::path&) {}, {"-o", "good.asc", "good.asc"},
                 "good.asc: Cannot create file good.asc: it is an input file\n", false},
        // good.dat, the table of good.asc, is itself one of the exports.
        KeepCase{"TableWouldReplaceAnotherInput", [](const fs::path& w) { WriteFile(w / "good.dat", ExampleExport()); },
                 {"good.asc", "good.dat"},
                 "good.asc: Cannot create file good.dat: it is an input file\n"
                 "good.dat: Cannot create file good.dat: it is an input file\n",
                 false},
        // The table of 200 records outgrows a 1000-byte limit halfway.
        KeepCase{"WriteFails", [](const fs::path& w) { WriteFile(w / "big.asc", MakeExport(RandomExportSpec(200, 3, 1))); },
                 {"-o", "out.dat", "big.asc"}, "big.asc: Cannot create file out.dat\n", false, 1000},
        KeepCase{"FolderNotWritable",
                 [](const fs::path& w) {
                     WriteFile(w / "locked/out.dat", "precious\r\n");
                     fs::permissions(w / "locked", fs::perms::owner_read | fs::perms::owner_exec);
                 },
                 {"-o", "locked/out.dat", "good.asc"}, "good.asc: Cannot create file locked/out.dat\n", true},
        KeepCase{"FileReadOnly",
                 [](const fs::path& w) { fs::permissions(w / "out.dat", fs::perms::owner_read); },
                 {"-o", "out.dat", "good.asc"}, "good.asc: Cannot create file out.dat\n", true}),
    [](const testing::TestParamInfo<KeepCase>& info) { return std::string(info.param.name); });

TEST_F(ConvertTest, TwoInputsNeverShareOneTable) {
    Write("x/a.asc", ExampleExport());
    Write("y/a.asc", ExampleExport());
    fs::create_directory(At("out"));
    const RunResult run = Run({"--output-dir", "out", "x/a.asc", "y/a.asc"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "y/a.asc: Cannot create file out/a.dat: it already holds the table of x/a.asc\n");
    EXPECT_EQ(Read("out/a.dat"), ExampleTable('.'));
}

TEST_F(ConvertTest, StandardOutputThatCannotBeWritten) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    Write("example.asc", ExampleExport());
    const RunResult run = Run({"example.asc"}, kPlainEnv, "", "/dev/full");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "example.asc: Cannot write to standard output\n");
}

// mkstemp makes 0600 files; a table must be readable like any file the user
// makes, and a replaced one keeps the permissions it had.
TEST_F(ConvertTest, FileModes) {
    Write("example.asc", ExampleExport());
    Write("kept.dat", "old");
    fs::permissions(At("kept.dat"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    const mode_t saved = ::umask(027);
    const RunResult created = Run({"-o", "new.dat", "example.asc"});
    const RunResult replaced = Run({"-o", "kept.dat", "example.asc"});
    ::umask(saved);
    ASSERT_EQ(created.exitCode, 0) << created.err;
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err;

    struct stat info {};
    ASSERT_EQ(::stat(At("new.dat").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    ASSERT_EQ(::stat(At("kept.dat").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0604u);
    EXPECT_EQ(Read("kept.dat"), ExampleTable('.'));
}

// ---- output naming ----------------------------------------------------------

TEST(OutputPathFor, ReplacesTheExtensionOnly) {
    struct Case {
        const char* file;
        const char* outputDir;
        const char* expected;
    };
    for (const Case& c : {Case{"run7.asc", "", "run7.dat"},
                          Case{"run7", "", "run7.dat"},
                          Case{"data/run7.asc", "", "data/run7.dat"},
                          Case{"data.v2/run7", "", "data.v2/run7.dat"},
                          Case{"run.7.asc", "", "run.7.dat"},
                          Case{".hidden", "", ".hidden.dat"},
                          Case{"/abs/run7.asc", "", "/abs/run7.dat"},
                          Case{"data/run7.asc", "out", "out/run7.dat"},
                          Case{"data/run7.asc", "out/", "out/run7.dat"}}) {
        EXPECT_EQ(OutputPathFor(c.file, c.outputDir), c.expected) << c.file << " in '" << c.outputDir << "'";
    }
}

}  // namespace
}  // namespace quorvel
