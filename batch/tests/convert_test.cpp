// Runs the built quorvel-convert on small exports in a scratch folder and
// checks the bytes it leaves behind.

#include <algorithm>
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support/worked_example.h"
#include "tools/export_generator.h"
#include "batch/convert_options.h"
#include "batch/output_files.h"
#include "test_support/child_signals.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

ExportSpec ExampleSeries() { return WorkedExample(); }
std::string ExampleExport() { return MakeExport(ExampleSeries()); }
std::string ExampleTable(char separator, const std::string& lineEnd = "\r\n") {
    return "time         lambda" + lineEnd + "0" + separator + "5    9" + lineEnd + "1    7" + lineEnd;
}
// The time of record 2 (line 160) does not convert.
std::string BadExport() {
    ExportSpec series = ExampleSeries();
    series.times[1] = "1.x";
    return MakeExport(series);
}
constexpr const char* kBadMessage = "160: '1.x' is not a valid floating point value";  // under LC_ALL=C

// The example with line `line` (counted from 1) made `text`.
std::string ExampleWithLine(long long line, const std::string& text) { return WithLine(ExampleExport(), line - 1, text); }

ExportSpec WithTime(int record, const char* field) {
    ExportSpec series = ExampleSeries();
    series.times[static_cast<std::size_t>(record - 1)] = field;
    return series;
}
ExportSpec WithValue(int record, int column, const char* field) {
    ExportSpec series = ExampleSeries();
    series.values[static_cast<std::size_t>(record - 1)][static_cast<std::size_t>(column - 1)] = field;
    return series;
}
ExportSpec WithRecordCount(const char* field) {
    ExportSpec series = ExampleSeries();
    series.recordCountField = field;
    return series;
}

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    long peakKb = 0;  // the command's peak resident memory
};

// Runs get only the environment they are given; LC_ALL=C pins '.' unless a
// case is about the regional settings.
const std::vector<std::string> kPlainEnv = {"LC_ALL=C"};

void WriteFile(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// What a child runs as: root's children may switch to this user, so that
// permissions hold for them as for anybody (the classic "nobody").
constexpr uid_t kUnprivilegedUser = 65534;
constexpr gid_t kUnprivilegedGroup = 65534;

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
        for (const fs::path& place : {root_, smallPlace_}) {
            if (place.empty() || !fs::exists(place)) continue;
            for (const auto& entry : fs::recursive_directory_iterator(place))
                if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
            fs::remove_all(place);
        }
    }

    fs::path At(const std::string& name) const { return work_ / name; }
    void Write(const std::string& name, const std::string& bytes) const { WriteFile(At(name), bytes); }
    std::string Read(const std::string& name) const { return ReadFile(At(name)); }

    // Every path under the working folder (and inside folders it links
    // to), so that a stray temporary file or a half-written table shows up.
    std::set<std::string> Listing() const {
        std::set<std::string> names;
        for (const auto& entry :
             fs::recursive_directory_iterator(work_, fs::directory_options::follow_directory_symlink))
            names.insert(entry.path().lexically_relative(work_).string());
        return names;
    }
    // The bytes of every file in Listing().
    std::map<std::string, std::string> Contents() const {
        std::map<std::string, std::string> contents;
        for (const std::string& name : Listing())
            if (fs::is_regular_file(At(name))) contents[name] = Read(name);
        return contents;
    }

    // From here on the command runs as an unprivileged user, and the
    // working folder is that user's. Only root switches; anybody else is
    // unprivileged already.
    void RunUnprivileged() {
        if (::geteuid() != 0) return;
        // The build folder may be closed to that user: the command runs
        // from a copy (linked statically, or against system libraries only).
        const fs::path copy = root_ / "quorvel-convert";
        fs::copy_file(QUORVEL_CONVERT, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms(0755));
        program_ = copy.string();
        fs::permissions(root_, fs::perms(0711));
        ASSERT_EQ(::lchown(work_.c_str(), kUnprivilegedUser, kUnprivilegedGroup), 0);
        for (const auto& entry : fs::recursive_directory_iterator(work_))
            ASSERT_EQ(::lchown(entry.path().c_str(), kUnprivilegedUser, kUnprivilegedGroup), 0);
        switchUser_ = true;
    }

    // Starts quorvel-convert in the working folder with `env` as its whole
    // environment, `input` on standard input and standard output captured
    // unless `stdoutPath` names where it goes.
    pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& env = kPlainEnv,
                const std::string& input = "", const std::string& stdoutPath = "") const {
        const fs::path in = root_ / "stdin", out = root_ / "stdout", err = root_ / "stderr";
        WriteFile(in, input);
        const std::string outPath = stdoutPath.empty() ? out.string() : stdoutPath;

        std::vector<std::string> argStrings = {program_};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (const std::string& arg : argStrings) argv.push_back(const_cast<char*>(arg.c_str()));
        for (const std::string& var : env) envp.push_back(const_cast<char*>(var.c_str()));
        argv.push_back(nullptr);
        envp.push_back(nullptr);

        const pid_t pid = ::fork();
        if (pid == 0) {
            test::DefaultSignalsInChild();
            const int inFd = ::open(stdinPath_.empty() ? in.c_str() : stdinPath_.c_str(), O_RDONLY);
            const int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (inFd < 0 || outFd < 0 || errFd < 0) ::_exit(126);
            if (switchUser_ && (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedGroup) != 0 ||
                                ::setuid(kUnprivilegedUser) != 0))
                ::_exit(125);
            if (::chdir(work_.c_str()) != 0) ::_exit(126);
            if (fileSizeLimit_ != RLIM_INFINITY) {
                // Writes past the limit then fail with EFBIG, like a full disk.
                const rlimit limit{fileSizeLimit_, fileSizeLimit_};
                ::signal(SIGXFSZ, SIG_IGN);
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
            }
            if (addressSpaceLimit_ != RLIM_INFINITY) {
                const rlimit limit{addressSpaceLimit_, addressSpaceLimit_};
                if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
            }
            if (closeStdin_) {
                ::close(0);
            } else {
                ::dup2(inFd, 0);
            }
            ::dup2(errFd, 2);
            if (closeStdout_) {
                ::close(1);
            } else {
                ::dup2(outFd, 1);
            }
            ::close(inFd);
            ::close(outFd);
            ::close(errFd);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        return pid;
    }

    // Waits for the command Start() started and collects what it left.
    RunResult Finish(pid_t pid, bool capturedStdout = true) const {
        RunResult result;
        int status = 0;
        rusage usage{};
        if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return result;
        result.peakKb = usage.ru_maxrss;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = capturedStdout ? ReadFile(root_ / "stdout") : std::string();
        result.err = ReadFile(root_ / "stderr");
        return result;
    }

    RunResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = kPlainEnv,
                  const std::string& input = "", const std::string& stdoutPath = "") const {
        return Finish(Start(args, env, input, stdoutPath), stdoutPath.empty());
    }

    // A folder of its own on the small file system QUORVEL_SMALL_FS names,
    // reachable as "small" in the working folder; empty when there is none.
    fs::path SmallFolder() {
        const char* small = std::getenv("QUORVEL_SMALL_FS");
        if (small == nullptr || *small == '\0') return {};
        std::string pattern = (fs::path(small) / "quorvel-convert-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return {};
        smallPlace_ = pattern;
        fs::create_directory_symlink(smallPlace_, At("small"));
        return smallPlace_;
    }

    fs::path root_;
    fs::path work_;
    fs::path smallPlace_;
    std::string program_ = QUORVEL_CONVERT;
    // For the child only:
    rlim_t fileSizeLimit_ = RLIM_INFINITY;
    rlim_t addressSpaceLimit_ = RLIM_INFINITY;
    std::string stdinPath_;  // opened as standard input instead of `input`
    bool closeStdin_ = false;
    bool closeStdout_ = false;
    bool switchUser_ = false;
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
        SeparatorCase{"OptionWithEquals", {"--decimal-separator=/"}, {}, '/'},
        SeparatorCase{"LcAllGerman", {}, {"LC_ALL=de_DE.UTF-8"}, ','},
        SeparatorCase{"LcAllC", {}, {"LC_ALL=C"}, '.'},
        SeparatorCase{"LangGerman", {}, {"LANG=de_DE.UTF-8"}, ','},
        SeparatorCase{"LcNumericBeatsLang", {}, {"LC_NUMERIC=fr_FR.UTF-8", "LANG=en_US.UTF-8"}, ','},
        SeparatorCase{"LcAllBeatsLang", {}, {"LC_ALL=C", "LANG=de_DE.UTF-8"}, '.'},
        // The Arabic decimal point is not ASCII.
        SeparatorCase{"NonAsciiPointFallsBack", {}, {"LANG=ar_EG.UTF-8"}, '.'},
        SeparatorCase{"UnknownLocale", {}, {"LANG=xx_YY"}, '.'},
        SeparatorCase{"NoLocaleAtAll", {}, {}, '.'}),
    [](const testing::TestParamInfo<SeparatorCase>& c) { return std::string(c.param.name); });

// ---- command line -----------------------------------------------------------

constexpr const char* kUsageLine =
    "Usage: quorvel-convert [-o OUT | --output-dir DIR [--tree ROOT]] [--decimal-separator C] [--lf] "
    "[--column C | --at X] [--band K] [--matrix [--matrix-format F]] [-j N] "
    "[--fit MODEL [--fit-from T] [--fit-to T] --summary FILE [--append]] FILE...\n";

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
    EXPECT_TRUE(run.err.ends_with(kUsageLine)) << run.err;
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
                    UsageCase{"TreeWithoutOutputDir", {"--tree", ".", "a.asc", "b.asc"}},
                    UsageCase{"TreeWithOutput", {"--tree", ".", "-o", "x.dat", "a.asc"}},
                    // Nothing is made, not even DIR, for an export outside ROOT.
                    UsageCase{"ExportOutsideTree", {"--output-dir", "out", "--tree", "sub", "sub/a.asc", "a.asc"}},
                    UsageCase{"ExportBesideTree", {"--output-dir", "out", "--tree", "sub", "subway/a.asc"}},
                    UsageCase{"SeparatorTwoCharacters", {"--decimal-separator", ",,", "a.asc"}},
                    UsageCase{"SeparatorEmpty", {"--decimal-separator", "", "a.asc"}},
                    UsageCase{"SeparatorDigit", {"--decimal-separator", "5", "a.asc"}},
                    UsageCase{"SeparatorMinus", {"--decimal-separator", "-", "a.asc"}},
                    UsageCase{"SeparatorPlus", {"--decimal-separator", "+", "a.asc"}},
                    UsageCase{"SeparatorExponent", {"--decimal-separator", "E", "a.asc"}},
                    UsageCase{"SeparatorSmallExponent", {"--decimal-separator=e", "a.asc"}},
                    UsageCase{"SeparatorLetter", {"--decimal-separator", "a", "a.asc"}},
                    // ';' and '#' end the fields a separator would stand in.
                    UsageCase{"SeparatorSemicolon", {"--decimal-separator", ";", "a.asc"}},
                    UsageCase{"SeparatorHash", {"--decimal-separator", "#", "a.asc"}},
                    UsageCase{"SeparatorSpace", {"--decimal-separator", " ", "a.asc"}},
                    UsageCase{"SeparatorTab", {"--decimal-separator", "\t", "a.asc"}},
                    UsageCase{"SeparatorNonAscii", {"--decimal-separator", "\xC2\xB7", "a.asc"}},
                    UsageCase{"JobsZero", {"-j", "0", "a.asc", "b.asc"}},
                    UsageCase{"JobsNotANumber", {"--jobs=two", "a.asc", "b.asc"}},
                    UsageCase{"JobsNegative", {"-j-1", "a.asc", "b.asc"}},
                    UsageCase{"JobsWithoutValue", {"a.asc", "b.asc", "--jobs"}}),
    [](const testing::TestParamInfo<UsageCase>& c) { return std::string(c.param.name); });

// --global and its options: nothing is read, no summary or spectra folder made.
std::vector<std::string> Global(std::vector<std::string> args) {
    std::vector<std::string> line = {"--global", "2", "--summary", "s.csv", "--spectra", "das"};
    line.insert(line.end(), args.begin(), args.end());
    line.push_back("a.asc");
    return line;
}
INSTANTIATE_TEST_SUITE_P(
    GlobalCommandLines, UsageErrors,
    testing::Values(UsageCase{"WithoutSummary", {"--global", "2", "a.asc"}},
                    UsageCase{"SummaryWithoutFitOrGlobal", {"--summary", "s.csv", "--spectra", "das", "a.asc"}},
                    UsageCase{"WithFit", Global({"--fit", "exp1"})},
                    UsageCase{"WithFitWindow", Global({"--fit-from", "1"})},
                    UsageCase{"WithMatrix", Global({"--matrix"})},
                    UsageCase{"WithColumn", Global({"--column", "3"})},
                    UsageCase{"WithBand", Global({"--band", "1"})},
                    UsageCase{"WithOutput", Global({"-o", "x.csv"})},
                    UsageCase{"WithOutputDir", Global({"--output-dir", "out"})},
                    UsageCase{"WithLf", Global({"--lf"})},
                    UsageCase{"ComponentsZero", {"--global", "0", "--summary", "s.csv", "a.asc"}},
                    UsageCase{"ComponentsSeven", {"--global=7", "--summary", "s.csv", "a.asc"}},
                    UsageCase{"ComponentsFraction", {"--global", "2.5", "--summary", "s.csv", "a.asc"}},
                    UsageCase{"ComponentsWord", {"--global", "two", "--summary", "s.csv", "a.asc"}},
                    UsageCase{"ComponentsEmpty", {"--global=", "--summary", "s.csv", "a.asc"}},
                    UsageCase{"ComponentsWithoutValue", {"--summary", "s.csv", "a.asc", "--global"}},
                    UsageCase{"ModelUnknown", Global({"--model", "serial"})},
                    UsageCase{"ModelEmpty", Global({"--model="})},
                    UsageCase{"FixedRateZero", Global({"--fixed-rates", "0"})},
                    UsageCase{"FixedRateNegative", Global({"--fixed-rates", "0.5,-2"})},
                    UsageCase{"FixedRateDecimalComma", Global({"--fixed-rates", "0,5"})},
                    UsageCase{"FixedRatesEmptyPiece", Global({"--fixed-rates", "0.5,,2"})},
                    UsageCase{"FixedRatesTrailingComma", Global({"--fixed-rates", "0.5,"})},
                    UsageCase{"FixedRateInfinite", Global({"--fixed-rates", "1e999"})},
                    UsageCase{"FixedRateNan", Global({"--fixed-rates", "nan"})},
                    UsageCase{"IrfOneNumber", Global({"--irf", "0.1"})},
                    UsageCase{"IrfThreeNumbers", Global({"--irf", "0.1,0.2,0.3"})},
                    UsageCase{"IrfWidthZero", Global({"--irf", "0.1,0"})},
                    UsageCase{"IrfWidthNegative", Global({"--irf", "0.1,-0.05"})},
                    UsageCase{"IrfCentreWord", Global({"--irf", "mu,0.05"})},
                    UsageCase{"FixIrfWithoutIrf", Global({"--fix-irf"})},
                    UsageCase{"TimeFromDecimalComma", Global({"--time-from", "1,5"})},
                    UsageCase{"TimeToNan", Global({"--time-to=nan"})},
                    UsageCase{"TimesReversed", Global({"--time-from", "5", "--time-to", "1"})},
                    UsageCase{"ColumnFromZero", Global({"--column-from", "0"})},
                    UsageCase{"ColumnToWord", Global({"--column-to", "x"})},
                    UsageCase{"ColumnsReversed", Global({"--column-from", "9", "--column-to", "3"})},
                    UsageCase{"SpectraEmpty", {"--global", "2", "--summary", "s.csv", "--spectra=", "a.asc"}},
                    UsageCase{"StdinWithSpectra", {"--global", "2", "--summary", "s.csv", "--spectra", "das", "-"}},
                    UsageCase{"StdinAmongSeveral", {"--global", "2", "--summary", "s.csv", "-", "a.asc"}},
                    UsageCase{"OffsetWithoutGlobal", {"--offset", "a.asc"}},
                    UsageCase{"ModelWithoutGlobal", {"--model", "parallel", "a.asc"}},
                    UsageCase{"SpectraWithoutGlobal", {"--spectra", "das", "a.asc"}},
                    UsageCase{"TimeFromWithFitNotGlobal", {"--fit", "exp1", "--summary", "s.csv", "--time-from", "1", "a.asc"}},
                    UsageCase{"ColumnToWithoutGlobal", {"--column-to", "4", "a.asc"}},
                    UsageCase{"WeightWithoutGlobal", {"--weight", "400:450:0.5", "a.asc"}},
                    UsageCase{"ExcludeWithoutGlobal", {"--exclude", "520:540", "a.asc"}},
                    UsageCase{"WeightWithoutWeight", Global({"--weight", "400:450"})},
                    UsageCase{"WeightZero", Global({"--weight", "400:450:0"})},
                    UsageCase{"WeightNegative", Global({"--weight=400:450:-1"})},
                    UsageCase{"WeightDecimalComma", Global({"--weight", "400:450:0,5"})},
                    UsageCase{"WeightReversed", Global({"--weight", "450:400:2"})},
                    UsageCase{"ExcludeThreeNumbers", Global({"--exclude", "520:540:1"})},
                    UsageCase{"ExcludeOneNumber", Global({"--exclude", "520"})},
                    UsageCase{"ExcludeEmptyPiece", Global({"--exclude", "520:"})},
                    UsageCase{"ExcludeNan", Global({"--exclude", "nan:540"})},
                    UsageCase{"ExcludeReversed", Global({"--exclude", "540:520"})},
                    // The usage line shown names the option that was wrong.
                    UsageCase{"ColumnZero", {"--column", "0", "a.asc"}},
                    UsageCase{"FlagWithValue", {"--lf=yes", "a.asc"}},
                    UsageCase{"ShortJobsGlued", {"-j0", "a.asc"}}),
    [](const testing::TestParamInfo<UsageCase>& c) { return std::string(c.param.name); });

// An option added to the list without a piece of a usage line, or named in
// a piece by another form than the one it is parsed by, shows here.
TEST(OptionList, EveryOptionStandsInHelpAndInAUsageLine) {
    const std::string& help = ConvertHelp();
    const std::string usageLines = help.substr(0, help.find("\nConvert instrument"));
    for (const ConvertOption& option : ConvertOptionList()) {
        const std::string name(option.name);
        EXPECT_NE(help.find(name + (option.value.empty() ? " " : "=" + std::string(option.value) + " ")),
                  std::string::npos)
            << name;
        if (name == "--help" || name == "--version") continue;
        // The usage lines name the form a user types ("-o OUT", "[--lf]"),
        // and may spell the value out ("--model parallel|sequential").
        const std::string shown(option.shortName.empty() ? option.name : option.shortName);
        EXPECT_TRUE(usageLines.find(shown + ' ') != std::string::npos ||
                    usageLines.find(shown + ']') != std::string::npos)
            << shown;
    }
}

TEST_F(ConvertTest, HelpAndVersion) {
    const RunResult help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.starts_with(kUsageLine)) << help.out;
    // What a manual page made from it must hold.
    for (const char* part : {"\n  -o, --output=OUT ", "\n      --output-dir=DIR ", "\n      --tree=ROOT ", "\n      --decimal-separator=C ",
                             "\n      --lf ", "\n  -j, --jobs=N ", "\n  -h, --help ", "\n      --version ",
                             "\nExit status:\n", "\nEnvironment:\n", "LC_ALL", "LC_NUMERIC", "LANG",
                             "\nExamples:\n  $ quorvel-convert ",
                             // --global and its options, the synopsis's second form.
                             "\n  or:  quorvel-convert --global N [--model parallel|sequential] [--offset] "
                             "[--fixed-rates K[,K...]] [--irf MU,SIGMA [--fix-irf]] [--time-from T] [--time-to T] "
                             "[--column-from C] [--column-to C] [--noise-weights] [--weight FROM:TO:W]... "
                             "[--exclude FROM:TO]... --summary FILE [--spectra DIR] FILE...\n",
                             "\nGlobal analysis:\n", "\n      --global=N ", "\n      --model=MODEL ", "\n      --offset ",
                             "\n      --fixed-rates=K,... ", "\n      --irf=MU,SIGMA ", "\n      --fix-irf ",
                             "\n      --time-from=T ", "\n      --time-to=T ", "\n      --column-from=C ",
                             "\n      --noise-weights ", "\n      --weight=FROM:TO:W ", "\n      --exclude=FROM:TO ",
                             "\n      --column-to=C ", "\n      --spectra=DIR ", "\n  $ quorvel-convert --global "}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }

    const RunResult version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "quorvel-convert " QUORVEL_VERSION "\n");
}

TEST_F(ConvertTest, MakeExportVersion) {
    program_ = QUORVEL_MAKE_EXPORT;
    const RunResult version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "quorvel-make-export " QUORVEL_VERSION "\n");
    EXPECT_EQ(version.err, "");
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
    bool unprivileged = false;   // run as a user whom permissions bind
    std::string file = "x.asc";  // the FILE argument
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class FailingFile : public ConvertTest, public testing::WithParamInterface<FailureCase> {};

// Nothing reaches standard output: the table is complete or absent.
TEST_P(FailingFile, ReportsFileLineAndMessageAndExitsOne) {
    GetParam().make(At("x.asc"));
    if (GetParam().unprivileged) RunUnprivileged();
    const RunResult run = Run({GetParam().file});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FailingFile,
    testing::Values(
        FailureCase{"Missing", [](const fs::path&) {}, "x.asc: Cannot open file x.asc: No such file or directory\n"},
        FailureCase{"Folder", [](const fs::path& f) { fs::create_directory(f); },
                    "x.asc: Cannot open file x.asc: Is a directory\n"},
        FailureCase{"FileWhereAFolderShouldBe", [](const fs::path& f) { WriteFile(f, ExampleExport()); },
                    "x.asc/y.asc: Cannot open file x.asc/y.asc: Not a directory\n", false, "x.asc/y.asc"},
        FailureCase{"Unreadable",
                    [](const fs::path& f) {
                        WriteFile(f, ExampleExport());
                        fs::permissions(f, fs::perms::none);
                    },
                    "x.asc: Cannot open file x.asc: Permission denied\n", true},
        FailureCase{"BadRecordCount", [](const fs::path& f) { WriteFile(f, MakeExport(WithRecordCount("3.0"))); },
                    "x.asc:6: '3.0' is not a valid integer value\n"},
        FailureCase{"BadTime", [](const fs::path& f) { WriteFile(f, BadExport()); },
                    "x.asc:160: '1.x' is not a valid floating point value\n"},
        FailureCase{"BadValue", [](const fs::path& f) { WriteFile(f, MakeExport(WithValue(2, 2, "7,x"))); },
                    "x.asc:193: '7,x' is not a valid floating point value\n"},
        FailureCase{"ValueBeyondDouble", [](const fs::path& f) { WriteFile(f, MakeExport(WithValue(1, 1, "1E400"))); },
                    "x.asc:144: Floating point overflow\n"},
        // Record 3's time would stand on line 48 · 3 + 64 = 208.
        FailureCase{"RecordsPastTheEnd", [](const fs::path& f) { WriteFile(f, MakeExport(WithRecordCount("4"))); },
                    "x.asc:208: Line 208 is missing: the text ends with line 193\n"},
        FailureCase{"Empty", [](const fs::path& f) { WriteFile(f, ""); },
                    "x.asc:6: Line 6 is missing: the file is empty\n"},
        FailureCase{"TimeWithoutSemicolon", [](const fs::path& f) { WriteFile(f, ExampleWithLine(112, "0.5 time")); },
                    "x.asc:112: Line 112 has no ';'\n"},
        FailureCase{"ValueWithoutHash", [](const fs::path& f) { WriteFile(f, ExampleWithLine(145, "9 ch 2")); },
                    "x.asc:145: Line 145 has no '#'\n"},
        // Cut as `head -n 143` cuts: line 144 is the empty line after the final break.
        FailureCase{"CutAfterALineBreak",
                    [](const fs::path& f) {
                        const std::string text = ExampleExport();
                        std::size_t end = 0;
                        for (int k = 0; k < 143; ++k) end = text.find('\n', end) + 1;
                        WriteFile(f, text.substr(0, end));
                    },
                    "x.asc:144: Line 144 has no '#': it is the empty line after the text's final line break\n"}),
    [](const testing::TestParamInfo<FailureCase>& c) { return std::string(c.param.name); });

// An export big enough to be streamed, cut right after a line break (and
// after the CR of a CR LF) before a value line: the empty line there is
// named as what it is; cut inside the line, the message stays as it was.
TEST_F(ConvertTest, StreamedExportCutAfterALineBreak) {
    ExportSpec series;
    for (int k = 0; k < 2000; ++k) {
        series.times.push_back(std::to_string(k));
        series.values.push_back({"5", "9"});
    }
    const std::string text = MakeExport(series);
    ASSERT_GT(text.size(), std::size_t{1} << 20);  // past the command's read buffer
    const std::size_t value = text.find("\r\n5# ch 0001 AU", text.size() / 2) + 2;
    const std::string line = std::to_string(1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(value), '\n'));
    const std::string named = "x.asc:" + line + ": Line " + line +
                              " has no '#': it is the empty line after the text's final line break\n";
    const struct {
        std::size_t cut;
        std::string err;
    } cases[] = {
        {value, named},
        {value - 1, named},
        {value + 1, "x.asc:" + line + ": Line " + line + " has no '#'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cut - value);
        WriteFile(At("x.asc"), text.substr(0, c.cut));
        const RunResult run = Run({"x.asc"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
}

// A line longer than 1 MB is an error located on it, found without holding
// the line: from a file read piece by piece, and from what is read once
// (standard input, a device), a stream of NUL bytes or an endless one.
TEST_F(ConvertTest, LineLongerThanOneMegabyte) {
    const std::string head = "Instrument export;\r\nFormat;2.4\r\nSample;blank\r\nOperator;lab\r\nDate;today\r\n";
    const std::string twoMb(std::size_t{2} << 20, 'x');
    WriteFile(At("long.asc"), head + twoMb + "\r\n");
    // A line of exactly 1 MB is read, and fails as any other line 6 without ';'.
    WriteFile(At("edge.asc"), head + std::string(std::size_t{1} << 20, 'x') + "\r\n");
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::string err;
    } cases[] = {
        {{"long.asc"}, "", "long.asc:6: Line 6 is longer than 1 MB\n"},
        {{"-"}, head + twoMb, "-:6: Line 6 is longer than 1 MB\n"},
        {{"edge.asc"}, "", "edge.asc:6: Line 6 has no ';'\n"},
        {{"-"}, head + std::string(std::size_t{1} << 20, 'x') + "\r\n", "-:6: Line 6 has no ';'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.err);
        const RunResult run = Run(c.args, kPlainEnv, c.input);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
}

TEST_F(ConvertTest, StreamOfZerosEndsWithTheLongLineError) {
    // 64 MB of NUL bytes in a file (read piece by piece), and /dev/zero as
    // the FILE and as standard input (read once, never ending). Under a
    // 256 MB address space where the build allows one (AddressSanitizer
    // reserves far more for itself); the peak memory is held to it anyway.
    {
        std::ofstream zeros(At("zeros.asc"), std::ios::binary);
        const std::string block(std::size_t{1} << 20, '\0');
        for (int k = 0; k < 64; ++k) zeros << block;
    }
#if !defined(__SANITIZE_ADDRESS__)
    addressSpaceLimit_ = rlim_t{256} << 20;
#endif
    const struct {
        std::vector<std::string> args;
        std::string stdinPath;
        std::string err;
    } cases[] = {
        {{"zeros.asc"}, "", "zeros.asc:1: Line 1 is longer than 1 MB\n"},
        {{"/dev/zero"}, "", "/dev/zero:1: Line 1 is longer than 1 MB\n"},
        {{"-"}, "/dev/zero", "-:1: Line 1 is longer than 1 MB\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        stdinPath_ = c.stdinPath;
        const RunResult run = Run(c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        EXPECT_LT(run.peakKb, 256 * 1024);
    }
}

// Input without end or with a count it cannot hold ends with its error in
// bounded memory: random bytes from a device and rows of a matrix fed
// without end through a FIFO stop at the 128 MiB read once; a Glotaran file
// of 20 MB whose Intervalnr claims 2147483647 numbers is refused before any
// is kept.
TEST_F(ConvertTest, EndlessOrLyingInputEndsWithItsErrorInBoundedMemory) {
    {
        std::ofstream lie(At("lie.ascii"), std::ios::binary);
        lie << "title\ncomment\nWavelength explicit\nIntervalnr 2147483647\n";
        std::string line;
        for (int k = 0; k < 25000; ++k) line += "0.5 ";
        line += '\n';
        for (int k = 0; k < 200; ++k) lie << line;
    }
    ASSERT_EQ(::mkfifo(At("rows.csv").c_str(), 0600), 0);
    // The bytes read once grow by doubling, so the last step holds the old
    // 64 MiB and the new 128 MiB buffers in the address space at once, and
    // the command's writing thread reserves its own; the address space is
    // held to 512 MiB, and what is resident to 256 MB.
#if !defined(__SANITIZE_ADDRESS__)
    addressSpaceLimit_ = rlim_t{512} << 20;
    const long peakLimitKb = 256 * 1024;
#else
    // AddressSanitizer's shadow and quarantine come on top (about 330 MB
    // seen): still bounded, far below the gigabyte an unbounded read takes.
    const long peakLimitKb = 512 * 1024;
#endif
    const std::string tooLong =
        "The input is longer than 128 MiB, the most read from a pipe or device; save it to a file to read it\n";
    const struct {
        std::vector<std::string> args;
        std::string stdinPath;
        bool feed;  // a writer feeds rows into the FIFO without end
        std::string err;
    } cases[] = {
        {{"--matrix", "/dev/urandom"}, "", false, "/dev/urandom: " + tooLong},
        {{"--matrix", "-"}, At("rows.csv").string(), true, "-: " + tooLong},
        {{"--matrix", "lie.ascii"}, "", false,
         "lie.ascii: Intervalnr says 2147483647 wavelengths; lines 5-204 hold 5000000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        pid_t writer = -1;
        if (c.feed) {
            writer = ::fork();
            if (writer == 0) {
                ::signal(SIGPIPE, SIG_DFL);
                ::alarm(60);  // never outlives a stuck test
                const int fd = ::open(c.stdinPath.c_str(), O_WRONLY);
                std::string rows = "time,1,2\n";
                for (int k = 0; k < 8192; ++k) rows += "0.5,1,2\n";
                while (fd >= 0 && ::write(fd, rows.data(), rows.size()) > 0) {
                }
                ::_exit(0);
            }
            ASSERT_GT(writer, 0);
        }
        stdinPath_ = c.stdinPath;
        const RunResult run = Run(c.args);
        if (writer > 0) {
            int status = 0;
            ::kill(writer, SIGKILL);
            ::waitpid(writer, &status, 0);
        }
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        EXPECT_LT(run.peakKb, peakLimitKb);
    }
}

// A FIFO that no program writes to fails at once with the reason, and the
// files after it in an --output-dir run are converted.
TEST_F(ConvertTest, FifoWithoutWriterDoesNotStallTheRun) {
    ASSERT_EQ(::mkfifo(At("fifo.asc").c_str(), 0600), 0);
    WriteFile(At("a.asc"), ExampleExport());
    const RunResult run = Run({"--output-dir", "out", "fifo.asc", "a.asc"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "fifo.asc: Cannot open file fifo.asc: no program is writing to it\n");
    EXPECT_EQ(ReadFile(At("out/a.dat")), ExampleTable('.'));
}

// ---- the decimal separator note -------------------------------------------

struct NoteCase {
    const char* name;
    std::vector<std::string> env;
    std::vector<std::string> options;
    ExportSpec series;
    std::string err;  // "" when the export converts
};
void PrintTo(const NoteCase& c, std::ostream* out) { *out << c.name; }

class SeparatorNote : public ConvertTest, public testing::WithParamInterface<NoteCase> {};

TEST_P(SeparatorNote, FollowsAFailureTheOtherSeparatorWouldMend) {
    Write("x.asc", MakeExport(GetParam().series));
    std::vector<std::string> args = GetParam().options;
    args.push_back("x.asc");
    const RunResult run = Run(args, GetParam().env);
    EXPECT_EQ(run.err, GetParam().err);
    EXPECT_EQ(run.exitCode, GetParam().err.empty() ? 0 : 1);
}

const std::string kCommaNote = "note: the export seems to use ',' as its decimal separator; try --decimal-separator ,\n";

INSTANTIATE_TEST_SUITE_P(
    Separators, SeparatorNote,
    testing::Values(
        // A ',' export read with '.', as under cron's LANG=C.UTF-8.
        NoteCase{"CommaTimeUnderDotLocale", {"LANG=C.UTF-8"}, {}, WithTime(1, "0,5"),
                 "x.asc:112: '0,5' is not a valid floating point value\nx.asc:112: " + kCommaNote},
        NoteCase{"CommaValueUnderDotOption", {"LC_ALL=de_DE.UTF-8"}, {"--decimal-separator", "."},
                 WithValue(2, 1, "9,25"),
                 "x.asc:192: '9,25' is not a valid floating point value\nx.asc:192: " + kCommaNote},
        NoteCase{"CommaValueUnderOtherSeparator", {"LC_ALL=C"}, {"--decimal-separator", "/"}, WithValue(1, 2, "-9,5E3"),
                 "x.asc:145: '-9,5E3' is not a valid floating point value\nx.asc:145: " + kCommaNote},
        // '.' always reads as a decimal point, so under ',' a '.' export
        // converts and there is nothing to note.
        NoteCase{"DotExportUnderCommaLocale", {"LC_ALL=de_DE.UTF-8"}, {}, ExampleSeries(), ""},
        NoteCase{"BadUnderCommaLocale", {"LC_ALL=de_DE.UTF-8"}, {}, WithTime(2, "1.x"),
                 "x.asc:160: '1,x' is not a valid floating point value\n"},
        // Neither separator mends these.
        NoteCase{"NotANumberUnderDot", {"LC_ALL=C"}, {}, WithTime(2, "1,x"),
                 "x.asc:160: '1,x' is not a valid floating point value\n"},
        NoteCase{"TwoCommas", {"LC_ALL=C"}, {}, WithValue(1, 1, "1,5,0"),
                 "x.asc:144: '1,5,0' is not a valid floating point value\n"},
        NoteCase{"CommaAndDot", {"LC_ALL=C"}, {}, WithValue(1, 1, "1,5.0"),
                 "x.asc:144: '1,5.0' is not a valid floating point value\n"},
        NoteCase{"CommaValueBeyondDouble", {"LC_ALL=C"}, {}, WithValue(1, 1, "1,5E400"),
                 "x.asc:144: '1,5E400' is not a valid floating point value\n"},
        // A count is a whole number under any separator.
        NoteCase{"CommaCount", {"LC_ALL=C"}, {}, WithRecordCount("3,0"),
                 "x.asc:6: '3,0' is not a valid integer value\n"}),
    [](const testing::TestParamInfo<NoteCase>& c) { return std::string(c.param.name); });

// One note per file, whatever else in it would not read either.
TEST_F(ConvertTest, OneNotePerFile) {
    ExportSpec comma = ExampleSeries();
    comma.times = {"0,5", "1,5"};
    comma.values = {{"5,5", "9,5"}, {"9,5", "7,5"}};
    Write("a.asc", MakeExport(comma));
    Write("b.asc", ExampleExport());
    Write("c.asc", MakeExport(comma));
    const RunResult run = Run({"a.asc", "b.asc", "c.asc"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "a.asc:112: '0,5' is not a valid floating point value\na.asc:112: " + kCommaNote +
                  "c.asc:112: '0,5' is not a valid floating point value\nc.asc:112: " + kCommaNote);
}

// ---- file names holding control characters --------------------------------

struct NameCase {
    const char* name;
    std::string file;     // as the system has it
    std::string printed;  // as every message prints it
};
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class ControlCharactersInName : public ConvertTest, public testing::WithParamInterface<NameCase> {};

// Each message stays one "FILE:LINE: MESSAGE" line: the name is escaped where
// it leads the line and where the message itself names it.
TEST_P(ControlCharactersInName, EscapedSoEachMessageIsOneLine) {
    const std::string& file = GetParam().file;
    const std::string& printed = GetParam().printed;
    Write(file, MakeExport(WithTime(1, "0,5")));
    const RunResult bad = Run({file}, {"LANG=C.UTF-8"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.err, printed + ":112: '0,5' is not a valid floating point value\n" + printed + ":112: " + kCommaNote);

    const RunResult missing = Run({"gone/" + file});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "gone/" + printed + ": Cannot open file gone/" + printed + ": No such file or directory\n");

    Write("x.asc", ExampleExport());
    const RunResult output = Run({"-o", "gone/" + file, "x.asc"});
    EXPECT_EQ(output.exitCode, 1);
    EXPECT_EQ(output.err, "x.asc: Cannot create file gone/" + printed + ": No such file or directory\n");

    const RunResult folder = Run({"--output-dir", file, "x.asc"});
    EXPECT_EQ(folder.exitCode, 2);
    EXPECT_EQ(folder.err, "quorvel-convert: Cannot use " + printed + " as the output folder: Not a directory\n");
}

INSTANTIATE_TEST_SUITE_P(
    Names, ControlCharactersInName,
    testing::Values(NameCase{"LineBreak", "a\nb.asc", "a\\nb.asc"},
                    NameCase{"CrLf", "a\r\n.asc", "a\\r\\n.asc"},
                    NameCase{"Tab", "a\tb.asc", "a\\tb.asc"},
                    NameCase{"EscapeAndDelete", "a\x1b[31m\x7f.asc", "a\\x1b[31m\\x7f.asc"},
                    // A backslash is doubled, so that this name cannot pass for the first one.
                    NameCase{"Backslash", "a\\nb.asc", "a\\\\nb.asc"},
                    NameCase{"PlainUtf8", "Messung 412 nm \xc2\xb5s.asc", "Messung 412 nm \xc2\xb5s.asc"}),
    [](const testing::TestParamInfo<NameCase>& c) { return std::string(c.param.name); });

// ---- where tables go -------------------------------------------------------

struct PlacementCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> tables;  // files that must hold the table afterwards
    std::vector<std::string> folders = {};  // folders the run makes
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
    expected.insert(GetParam().folders.begin(), GetParam().folders.end());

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
        PlacementCase{"OutputDirMadeWithItsParents",
                      {"--output-dir", "new/tables", "run7.asc", "run8"},
                      {"new/tables/run7.dat", "new/tables/run8.dat"},
                      {"new", "new/tables"}},
        PlacementCase{"OneFileToOut", {"-o", "sub/table.dat", "run8"}, {"sub/table.dat"}},
        // --tree keeps the folders below ROOT, making those missing.
        PlacementCase{"TreeFromHere",
                      {"--output-dir", "out", "--tree", ".", "run7.asc", "sub/run9.txt"},
                      {"out/run7.dat", "out/sub/run9.dat"},
                      {"out/sub"}},
        PlacementCase{"TreeFromAFolder",
                      {"--output-dir", "new", "--tree=sub/", "./sub/../sub/run9.txt"},
                      {"new/run9.dat"},
                      {"new"}}),
    [](const testing::TestParamInfo<PlacementCase>& c) { return std::string(c.param.name); });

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
    EXPECT_EQ(bad.err, std::string("-:") + kBadMessage + "\n");
}

// A closed standard input fails as a read, not as an empty export.
TEST_F(ConvertTest, ClosedStandardInput) {
    closeStdin_ = true;
    const RunResult run = Run({"-"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "-: Failed to Load Stream: Bad file descriptor\n");
}

TEST_F(ConvertTest, BadFileAmongGoodOnesIsSkipped) {
    Write("a.asc", ExampleExport());
    Write("b.asc", BadExport());
    Write("c.asc", ExampleExport());
    const RunResult run = Run({"a.asc", "b.asc", "c.asc", "missing.asc"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, std::string("b.asc:") + kBadMessage +
                           "\nmissing.asc: Cannot open file missing.asc: No such file or directory\n");
    EXPECT_EQ(Listing(), (std::set<std::string>{"a.asc", "a.dat", "b.asc", "c.asc", "c.dat"}));
    EXPECT_EQ(Read("a.dat"), ExampleTable('.'));
    EXPECT_EQ(Read("c.dat"), ExampleTable('.'));
}

// --lf changes the line ends and nothing else, wherever the table goes.
TEST_F(ConvertTest, LfEndsTheTableLinesWithLf) {
    const std::string lfTable = ExampleTable('.', "\n");
    Write("a.asc", ExampleExport());
    Write("b.asc", ExampleExport());

    const RunResult toStdout = Run({"--lf", "a.asc"});
    EXPECT_EQ(toStdout.exitCode, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out, lfTable);

    const RunResult fromStdin = Run({"-", "--lf"}, kPlainEnv, ExampleExport());
    EXPECT_EQ(fromStdin.out, lfTable);

    const RunResult toFile = Run({"--lf", "-o", "a.dat", "a.asc"});
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_EQ(Read("a.dat"), lfTable);

    const RunResult toFolder = Run({"--lf", "--decimal-separator", ",", "--output-dir", "out", "a.asc", "b.asc"});
    EXPECT_EQ(toFolder.exitCode, 0) << toFolder.err;
    EXPECT_EQ(Read("out/a.dat"), ExampleTable(',', "\n"));
    EXPECT_EQ(Read("out/b.dat"), ExampleTable(',', "\n"));
}

// An export written by a Windows program in UTF-16, behind its byte order
// mark, gives the table of its UTF-8 twin, from a file or standard input.
std::string Utf16(const std::string& ascii, bool bigEndian) {
    std::string out = bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
    for (const char c : ascii) {
        if (bigEndian) out += '\0';
        out += c;
        if (!bigEndian) out += '\0';
    }
    return out;
}

TEST_F(ConvertTest, Utf16ExportsReadAsTheirUtf8Twins) {
    const std::string utf8 = ExampleExport();
    ASSERT_TRUE(std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "UTF-16 BE" : "UTF-16 LE");
        Write("wide.asc", Utf16(utf8, bigEndian));
        const RunResult fromFile = Run({"wide.asc"});
        EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
        EXPECT_EQ(fromFile.out, ExampleTable('.'));
        const RunResult fromStdin = Run({"-"}, kPlainEnv, Utf16(utf8, bigEndian));
        EXPECT_EQ(fromStdin.out, ExampleTable('.'));
    }
}

// ---- --output-dir that cannot be used ----------------------------------------

struct OutputDirCase {
    const char* name;
    std::function<void(const fs::path& work)> make;
    std::string dir;
    std::string err;
    bool unprivileged = false;
};
void PrintTo(const OutputDirCase& c, std::ostream* out) { *out << c.name; }

class OutputDirRefused : public ConvertTest, public testing::WithParamInterface<OutputDirCase> {};

// One message for the run, not one per file, and nothing converted.
TEST_P(OutputDirRefused, OneMessageExitTwoNothingConverted) {
    Write("a.asc", ExampleExport());
    Write("b.asc", ExampleExport());
    GetParam().make(work_);
    if (GetParam().unprivileged) RunUnprivileged();
    const std::map<std::string, std::string> before = Contents();
    const std::set<std::string> names = Listing();
    const RunResult run = Run({"--output-dir", GetParam().dir, "a.asc", "b.asc"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, GetParam().err);
    EXPECT_EQ(Listing(), names);
    EXPECT_EQ(Contents(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, OutputDirRefused,
    testing::Values(
        OutputDirCase{"IsAFile", [](const fs::path& w) { WriteFile(w / "out", "a file"); }, "out",
                      "quorvel-convert: Cannot use out as the output folder: Not a directory\n"},
        OutputDirCase{"UnderAFile", [](const fs::path& w) { WriteFile(w / "out", "a file"); }, "out/tables",
                      "quorvel-convert: Cannot create folder out/tables: Not a directory\n"},
        OutputDirCase{"CannotBeMade",
                      [](const fs::path& w) {
                          fs::create_directory(w / "locked");
                          fs::permissions(w / "locked", fs::perms::owner_read | fs::perms::owner_exec);
                      },
                      "locked/tables", "quorvel-convert: Cannot create folder locked/tables: Permission denied\n",
                      true},
        OutputDirCase{"NotWritable",
                      [](const fs::path& w) {
                          fs::create_directory(w / "locked");
                          fs::permissions(w / "locked", fs::perms::owner_read | fs::perms::owner_exec);
                      },
                      "locked", "quorvel-convert: Cannot write into folder locked: Permission denied\n", true}),
    [](const testing::TestParamInfo<OutputDirCase>& c) { return std::string(c.param.name); });

// ---- all or nothing --------------------------------------------------------

struct KeepCase {
    const char* name;
    std::function<void(const fs::path& work)> make;
    std::vector<std::string> args;
    std::string err;
    bool unprivileged = false;  // root writes anyway
    rlim_t fileSizeLimit = RLIM_INFINITY;
};
void PrintTo(const KeepCase& c, std::ostream* out) { *out << c.name; }

class KeepsExisting : public ConvertTest, public testing::WithParamInterface<KeepCase> {};

// Every case starts with an existing out.dat and good.asc; a failed run must
// leave every byte as it was and no file behind.
TEST_P(KeepsExisting, FailedRunChangesNothing) {
    Write("good.asc", ExampleExport());
    Write("bad.asc", BadExport());
    Write("out.dat", "precious\r\n");
    GetParam().make(work_);
    if (GetParam().unprivileged) RunUnprivileged();
    const std::set<std::string> before = Listing();
    const std::map<std::string, std::string> contents = Contents();

    fileSizeLimit_ = GetParam().fileSizeLimit;
    const RunResult run = Run(GetParam().args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, GetParam().err);
    EXPECT_EQ(Listing(), before);
    EXPECT_EQ(Contents(), contents);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, KeepsExisting,
    testing::Values(
        KeepCase{"ConversionFails", [](const fs::path&) {}, {"-o", "out.dat", "bad.asc"},
                 std::string("bad.asc:") + kBadMessage + "\n"},
        KeepCase{"MissingFolder", [](const fs::path&) {}, {"-o", "missing/out.dat", "good.asc"},
                 "good.asc: Cannot create file missing/out.dat: No such file or directory\n"},
        KeepCase{"FileWhereAFolderShouldBe", [](const fs::path&) {}, {"-o", "good.asc/out.dat", "good.asc"},
                 "good.asc: Cannot create file good.asc/out.dat: Not a directory\n"},
        KeepCase{"OutIsAFolder", [](const fs::path& w) { WriteFile(w / "folder/keep.txt", "keep"); },
                 {"-o", "folder", "good.asc"}, "good.asc: Cannot create file folder: Is a directory\n"},
        // The table of 200 records outgrows a 1000-byte limit halfway.
        KeepCase{"WriteFails", [](const fs::path& w) { WriteFile(w / "big.asc", MakeExport(RandomExportSpec(200, 3, 1))); },
                 {"-o", "out.dat", "big.asc"}, "big.asc: Cannot create file out.dat: File too large\n", false, 1000},
        KeepCase{"FolderNotWritable",
                 [](const fs::path& w) {
                     WriteFile(w / "locked/out.dat", "precious\r\n");
                     fs::permissions(w / "locked", fs::perms::owner_read | fs::perms::owner_exec);
                 },
                 {"-o", "locked/out.dat", "good.asc"}, "good.asc: Cannot create file locked/out.dat: Permission denied\n",
                 true},
        KeepCase{"FileReadOnly",
                 [](const fs::path& w) { fs::permissions(w / "out.dat", fs::perms::owner_read); },
                 {"-o", "out.dat", "good.asc"}, "good.asc: Cannot create file out.dat: Permission denied\n", true}),
    [](const testing::TestParamInfo<KeepCase>& c) { return std::string(c.param.name); });

// Every kind of output against every way a path can name an input: the
// same name given as a FILE too, another spelling of it, a symbolic link
// and a hard link to the export. Each is a usage error naming both, before
// any work, and every file stays as it was.
TEST_F(ConvertTest, NoOutputEverReplacesAnInput) {
    struct OutputKind {
        const char* name;
        std::string path;  // where the output goes, as the message names it
        std::string what;  // what the message says it holds, the first FILE's name after " of "
        std::vector<std::string> args;  // the options; the FILEs follow
        bool oneFile = false;  // -o takes one FILE: the output given as a FILE stands alone
    };
    const std::vector<OutputKind> outputs = {
        {"Table", "in.dat", "the table of ", {"-o", "in.dat"}, true},
        {"TableBeside", "./in.dat", "the table of in.asc", {"--output-dir", "."}},
        {"Matrix", "in.csv", "the matrix of ", {"--matrix", "-o", "in.csv"}, true},
        {"FitSummary", "s.csv", "--summary", {"--fit", "exp1", "--summary", "s.csv", "-o", "t.dat"}, true},
        {"AppendedSummary", "s.csv", "--summary", {"--fit", "exp1", "--summary", "s.csv", "--append", "-o", "t.dat"}, true},
        {"GlobalSummary", "s.csv", "--summary", {"--global", "2", "--summary", "s.csv"}},
        {"Spectra", "das/in.spectra.csv", "the spectra of in.asc", {"--global", "2", "--summary", "g.csv", "--spectra", "das"}},
    };
    enum class Link { Same, OtherSpelling, Symbolic, Hard };
    const std::vector<std::pair<const char*, Link>> links = {
        {"Same", Link::Same}, {"OtherSpelling", Link::OtherSpelling}, {"Symbolic", Link::Symbolic}, {"Hard", Link::Hard}};
    for (const OutputKind& output : outputs) {
        for (const auto& [linkName, link] : links) {
            SCOPED_TRACE(std::string(output.name) + " over " + linkName);
            fs::remove_all(work_);
            fs::create_directories(At("das"));
            fs::create_directories(At("sub"));
            Write("in.asc", ExampleExport());
            const fs::path target = At(fs::path(output.path).lexically_normal().string());
            std::vector<std::string> args = output.args;
            args.push_back("in.asc");
            std::string input = "in.asc";
            switch (link) {
                case Link::Same:
                case Link::OtherSpelling:
                    WriteFile(target, ExampleExport());
                    input = link == Link::Same ? output.path : "sub/../" + fs::path(output.path).lexically_normal().string();
                    if (output.oneFile) args.pop_back();
                    args.push_back(input);
                    break;
                case Link::Symbolic:
                    fs::create_symlink(At("in.asc"), target);
                    break;
                case Link::Hard:
                    fs::create_hard_link(At("in.asc"), target);
                    break;
            }
            const std::set<std::string> before = Listing();
            const std::map<std::string, std::string> contents = Contents();
            const RunResult run = Run(args);
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(run.out, "");
            const std::string what = output.what.ends_with(" of ") ? output.what + args[output.args.size()] : output.what;
            EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
                      "quorvel-convert: cannot write " + what + " to " + output.path + ": it is the input file " +
                          input + "\n");
            EXPECT_EQ(Listing(), before);
            EXPECT_EQ(Contents(), contents);
        }
    }
}

// A file system that fills up halfway through the table; it needs one of
// its own (scripts/test.sh mounts a small tmpfs when run as root).
TEST_F(ConvertTest, FullFileSystem) {
    const fs::path small = SmallFolder();
    if (small.empty()) GTEST_SKIP() << "set QUORVEL_SMALL_FS to a folder on a small file system";
    WriteFile(small / "out.dat", "precious\r\n");
    struct statvfs space {};
    ASSERT_EQ(::statvfs(small.c_str(), &space), 0);
    const unsigned long long freeBytes = static_cast<unsigned long long>(space.f_bavail) * space.f_frsize;
    if (freeBytes > 1024 * 1024) GTEST_SKIP() << "QUORVEL_SMALL_FS has more than 1 MB free";
    // A table row takes 10 bytes and more.
    Write("big.asc", MakeExport(RandomExportSpec(static_cast<int>(freeBytes / 10 + 100), 1, 7)));
    const std::set<std::string> before = Listing();
    const std::map<std::string, std::string> contents = Contents();

    const RunResult run = Run({"-o", "small/out.dat", "big.asc"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "big.asc: Cannot create file small/out.dat: No space left on device\n");
    EXPECT_EQ(Listing(), before);
    EXPECT_EQ(Contents(), contents);
}

TEST_F(ConvertTest, TwoInputsNeverShareOneTable) {
    Write("x/a.asc", ExampleExport());
    Write("y/a.asc", ExampleExport());
    fs::create_directory(At("out"));
    const RunResult run = Run({"--output-dir", "out", "x/a.asc", "y/a.asc"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "y/a.asc: Cannot create file out/a.dat: it already holds the table of x/a.asc (--tree ROOT keeps the "
              "tables of each folder below ROOT apart)\n");
    EXPECT_EQ(Read("out/a.dat"), ExampleTable('.'));
}

// Instrument software writes the same names in each day's folder, and xargs
// may split the list over several calls: with --tree no call's table
// replaces another's, and a failed export makes no folder.
TEST_F(ConvertTest, TreeKeepsEachFoldersTablesAcrossCalls) {
    Write("runs/day1/scan_01.asc", ExampleExport());
    Write("runs/day2/scan_01.asc", MakeExport(RandomExportSpec(5, 3, 7)));
    Write("runs/day3/scan_01.asc", BadExport());
    for (const char* file : {"runs/day1/scan_01.asc", "runs/day2/scan_01.asc", "runs/day3/scan_01.asc"}) {
        const RunResult run = Run({"--output-dir", "tables", "--tree", "runs", file});
        EXPECT_EQ(run.exitCode, std::string(file).find("day3") == std::string::npos ? 0 : 1) << run.err;
    }
    EXPECT_EQ(Read("tables/day1/scan_01.dat"), ExampleTable('.'));
    EXPECT_EQ(Read("tables/day2/scan_01.dat"), Run({"runs/day2/scan_01.asc"}).out);
    EXPECT_FALSE(fs::exists(At("tables/day3")));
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

// ---- standard output ----------------------------------------------------------

// Standard output cannot be taken back: a table goes out once it is whole,
// and a failure to write there ends the run with a message and exit 1,
// leaving what was written. (A read failing first: write_faults_test.cpp.)
struct StdoutCase {
    const char* name;
    std::string stdoutPath;  // where standard output goes; empty: closed
    rlim_t fileSizeLimit;
    std::string reason;
};
void PrintTo(const StdoutCase& c, std::ostream* out) { *out << c.name; }

class StandardOutputFails : public ConvertTest, public testing::WithParamInterface<StdoutCase> {};

TEST_P(StandardOutputFails, MessageAndExitOneAfterWhatWasWritten) {
    if (GetParam().stdoutPath.starts_with("/dev/") && !fs::exists(GetParam().stdoutPath))
        GTEST_SKIP() << "no " << GetParam().stdoutPath;
    // A table of some 300 KB, written in several pieces.
    Write("big.asc", MakeExport(RandomExportSpec(15000, 1, 3)));
    const RunResult whole = Run({"big.asc"});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    ASSERT_GT(whole.out.size(), 200000u);

    const std::string outPath = GetParam().stdoutPath == "file" ? (root_ / "partial").string() : GetParam().stdoutPath;
    closeStdout_ = outPath.empty();
    fileSizeLimit_ = GetParam().fileSizeLimit;
    const RunResult run = Run({"big.asc"}, kPlainEnv, "", outPath.empty() ? "/dev/null" : outPath);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "big.asc: Cannot write to standard output: " + GetParam().reason + "\n");
    if (GetParam().stdoutPath == "file") {
        const std::string partial = ReadFile(outPath);
        EXPECT_EQ(partial.size(), GetParam().fileSizeLimit);
        EXPECT_TRUE(whole.out.starts_with(partial));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, StandardOutputFails,
    testing::Values(StdoutCase{"Full", "/dev/full", RLIM_INFINITY, "No space left on device"},
                    StdoutCase{"Closed", "", RLIM_INFINITY, "Bad file descriptor"},
                    // The first rows go out; the write past 100 000 bytes fails.
                    StdoutCase{"FillsUpAfterTheFirstRows", "file", 100000, "File too large"}),
    [](const testing::TestParamInfo<StdoutCase>& c) { return std::string(c.param.name); });

// ---- an export that changes while it is read ------------------------------------

// QUORVEL_CONVERT_TEST_STOP=between-passes stops the test build after the
// first pass; the export is changed there and the command let go. Whatever
// the change and wherever the result goes, the message says what happened
// (never a line count that contradicts the first pass's), exit 1, and
// nothing is written: an old output stays, standard output stays empty.
TEST_F(ConvertTest, AnExportChangedBetweenThePassesIsAnErrorOfItsOwn) {
    program_ = QUORVEL_CONVERT_TEST;
    // Larger than the reader's buffer, so it is read again on the second pass.
    const std::string text = MakeExport(RandomExportSpec(3000, 3, 11));
    ASSERT_GT(text.size(), std::size_t{1} << 20);
    struct Change {
        const char* name;
        std::function<void(const fs::path&)> apply;
    };
    const Change changes[] = {
        {"cut after a line break", [&](const fs::path& path) {
             fs::resize_file(path, text.rfind('\n', text.size() / 2) + 1);
         }},
        {"cut inside a line", [&](const fs::path& path) { fs::resize_file(path, text.size() / 2 + 3); }},
        {"grown", [](const fs::path& path) { std::ofstream(path, std::ios::binary | std::ios::app) << "0.5\r\n"; }},
        {"same size and modification time", [&](const fs::path& path) {
             struct stat before {};
             ASSERT_EQ(::stat(path.c_str(), &before), 0);
             std::string other = text;
             const std::size_t digit = other.find_first_of("123456789", other.size() / 2);
             other[digit] = other[digit] == '9' ? '1' : static_cast<char>(other[digit] + 1);
             std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out) << other;
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         }},
    };
    const std::vector<std::vector<std::string>> runs = {
        {"-o", "out.dat", "run7.asc"}, {"run7.asc"}, {"--matrix", "run7.asc"}, {"--column", "2", "run7.asc"}};
    std::vector<std::string> env = kPlainEnv;
    env.push_back("QUORVEL_CONVERT_TEST_STOP=between-passes");
    for (const Change& change : changes) {
        for (const std::vector<std::string>& args : runs) {
            SCOPED_TRACE(std::string(change.name) + ", " + args[0]);
            Write("run7.asc", text);
            Write("out.dat", "precious\r\n");
            const pid_t pid = Start(args, env);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
            ASSERT_TRUE(WIFSTOPPED(status)) << ReadFile(root_ / "stderr");
            change.apply(At("run7.asc"));
            ::kill(pid, SIGCONT);
            const RunResult run = Finish(pid);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, "run7.asc: run7.asc changed while it was read\n");
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(Read("out.dat"), "precious\r\n");
        }
    }
}

// ---- several files at once -----------------------------------------------------

// A run over many files gives the same files, messages and exit code
// whatever the number of jobs, with the messages in the order of the files.
TEST_F(ConvertTest, JobsChangeNothingButTheSpeed) {
    std::vector<std::string> args = {"--output-dir", "out"};
    for (int k = 0; k < 12; ++k) {
        const std::string name = "in/run" + std::to_string(k) + ".asc";
        Write(name, MakeExport(RandomExportSpec(20 + k, 5 + k, static_cast<std::uint32_t>(k))));
        args.push_back(name);
        if (k % 4 == 1) {
            const std::string bad = "in/bad" + std::to_string(k) + ".asc";
            Write(bad, MakeExport(WithTime(k % 2 + 1, k % 8 == 1 ? "0,5" : "1.x")));
            args.push_back(bad);
        }
    }
    // Three files bound for out/dup.dat: the first fails, so the second
    // writes it and the third is refused, as one after another.
    Write("x/dup.asc", BadExport());
    Write("y/dup.asc", ExampleExport());
    Write("z/dup.asc", ExampleExport());
    args.insert(args.end(), {"x/dup.asc", "missing.asc", "y/dup.asc", "z/dup.asc"});

    std::optional<RunResult> first;
    std::map<std::string, std::string> firstTables;
    for (const char* jobs : {"1", "2", "5", "2", "2"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        fs::remove_all(At("out"));
        std::vector<std::string> jobArgs = {"-j", jobs};
        jobArgs.insert(jobArgs.end(), args.begin(), args.end());
        const RunResult run = Run(jobArgs);
        std::map<std::string, std::string> tables;
        for (const auto& [name, bytes] : Contents())
            if (name.starts_with("out/")) tables[name] = bytes;
        if (!first) {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(tables.size(), 13u);
            EXPECT_NE(run.err.find("y/dup.asc"), std::string::npos) << run.err;
            first = run;
            firstTables = tables;
            continue;
        }
        EXPECT_EQ(run.exitCode, first->exitCode);
        EXPECT_EQ(run.err, first->err);
        EXPECT_EQ(tables, firstTables);
    }
    EXPECT_EQ(firstTables["out/dup.dat"], ExampleTable('.'));
    EXPECT_EQ(first->err.substr(first->err.rfind('\n', first->err.size() - 2) + 1),
              "z/dup.asc: Cannot create file out/dup.dat: it already holds the table of y/dup.asc (--tree ROOT keeps "
              "the tables of each folder below ROOT apart)\n");
}

// ---- interrupted runs -------------------------------------------------------------

struct InterruptCase {
    const char* name;
    int signal;
    std::vector<std::string> args;
    std::vector<std::string> outputs;  // each exists before the run
    // With several jobs the others run on while the signal is on its way: a
    // table one of them completes before the handler runs may replace its
    // output whole. Never a part of one, and never a temporary file left.
    bool othersMayFinish = false;
};
void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }

class Interrupted : public ConvertTest, public testing::WithParamInterface<InterruptCase> {};

// QUORVEL_CONVERT_TEST_STOP makes the command's test build stop itself
// right after it made a temporary output file; the signal arrives while it
// is stopped.
TEST_P(Interrupted, LeavesNoTemporaryFileAndTheOldOutputs) {
    program_ = QUORVEL_CONVERT_TEST;
    Write("a.asc", MakeExport(RandomExportSpec(300, 20, 1)));
    Write("b.asc", MakeExport(RandomExportSpec(300, 20, 2)));
    for (const std::string& output : GetParam().outputs) Write(output, "precious " + output + "\r\n");
    const std::set<std::string> before = Listing();
    const std::map<std::string, std::string> contents = Contents();
    std::vector<std::string> env = kPlainEnv;
    env.push_back("QUORVEL_CONVERT_TEST_STOP=1");

    const pid_t pid = Start(GetParam().args, env);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << "exited before it stopped: " << ReadFile(root_ / "stderr");
    bool temporary = false;
    for (const std::string& name : Listing()) temporary = temporary || fs::path(name).filename().string()[0] == '.';
    EXPECT_TRUE(temporary) << "no temporary file while stopped";

    ::kill(pid, GetParam().signal);
    // Another thread may stop the process again before the signal ends it.
    do {
        ::kill(pid, SIGCONT);
        ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    } while (WIFSTOPPED(status));
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status) << ": " << ReadFile(root_ / "stderr");
    EXPECT_EQ(WTERMSIG(status), GetParam().signal);
    EXPECT_EQ(Listing(), before);
    if (!GetParam().othersMayFinish) {
        EXPECT_EQ(Contents(), contents);
        return;
    }
    // Each output is the old file or the whole table of its export.
    const RunResult a = Run({"a.asc"});
    const RunResult b = Run({"b.asc"});
    const std::map<std::string, std::string> complete = {{"out/a.dat", a.out}, {"out/b.dat", b.out}};
    for (const auto& [name, text] : Contents()) {
        SCOPED_TRACE(name);
        if (!complete.contains(name)) {
            EXPECT_EQ(text, contents.at(name));
        } else if (text != contents.at(name)) {
            EXPECT_TRUE(text == complete.at(name)) << "neither the old file nor the whole table";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, Interrupted,
    testing::Values(InterruptCase{"Term", SIGTERM, {"-o", "out/a.dat", "a.asc"}, {"out/a.dat"}},
                    InterruptCase{"Int", SIGINT, {"-o", "out/a.dat", "a.asc"}, {"out/a.dat"}},
                    InterruptCase{"TermTwoJobs", SIGTERM, {"-j", "2", "--output-dir", "out", "a.asc", "b.asc"},
                                  {"out/a.dat", "out/b.dat"}, true}),
    [](const testing::TestParamInfo<InterruptCase>& c) { return std::string(c.param.name); });

// The installed command knows no test hook: it converts and exits.
TEST_F(ConvertTest, TheInstalledCommandHasNoTestHook) {
    Write("a.asc", ExampleExport());
    std::vector<std::string> env = kPlainEnv;
    env.push_back("QUORVEL_CONVERT_TEST_STOP=1");
    const pid_t pid = Start({"-o", "a.dat", "a.asc"}, env);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    if (WIFSTOPPED(status)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the command stopped itself";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Read("a.dat"), ExampleTable('.'));
}

// Signals at random moments of a run with two jobs over many small exports:
// whenever it lands (before the first file, while tables are made, put in
// place or the run is ending), no temporary file stays, and each output is
// its old file or the whole table.
TEST_F(ConvertTest, InterruptedAtRandomMomentsLeavesOldFilesOrWholeTables) {
    constexpr int kExports = 8;
    std::vector<std::string> args = {"-j", "2", "--output-dir", "out"};
    for (int k = 0; k < kExports; ++k) {
        const std::string name = "in/run" + std::to_string(k) + ".asc";
        Write(name, MakeExport(RandomExportSpec(20, 20, static_cast<std::uint32_t>(k))));
        args.push_back(name);
    }
    // The whole tables, and how long a whole run takes: the shortest of
    // three, since the first pays for a cold start that the runs below do
    // not, and signals timed by it would mostly land after the end.
    std::vector<std::string> full = args;
    full[3] = "full";
    auto runTime = std::chrono::microseconds::max();
    for (int run = 0; run < 3; ++run) {
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(Run(full).exitCode, 0);
        runTime = std::min(runTime, std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - started));
    }
    std::map<std::string, std::string> whole;
    for (int k = 0; k < kExports; ++k) {
        const std::string name = "run" + std::to_string(k) + ".dat";
        whole["out/" + name] = Read("full/" + name);
    }
    fs::remove_all(At("full"));
    const auto old = [](const std::string& name) { return "precious " + name + "\r\n"; };

    std::mt19937 random(15);
    std::uniform_int_distribution<long> moment(0, std::max<long>(1000, static_cast<long>(runTime.count())));
    int interrupted = 0;
    for (int round = 0; round < 200; ++round) {
        for (const auto& [name, table] : whole) Write(name, old(name));
        const int signal = round % 2 == 0 ? SIGINT : SIGTERM;
        const pid_t pid = Start(args);
        ::usleep(static_cast<useconds_t>(moment(random)));
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        SCOPED_TRACE("round " + std::to_string(round));
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), signal);
            ++interrupted;
        } else {
            ASSERT_EQ(WEXITSTATUS(status), 0) << ReadFile(root_ / "stderr");
        }
        for (const std::string& name : Listing())
            ASSERT_NE(fs::path(name).filename().string()[0], '.') << "temporary file left: " << name;
        for (const auto& [name, table] : whole) {
            const std::string bytes = Read(name);
            ASSERT_TRUE(bytes == old(name) || bytes == table) << name << " is neither the old file nor the whole table";
        }
    }
    // Most signals must land inside the run, or this tested little.
    EXPECT_GT(interrupted, 100);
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
