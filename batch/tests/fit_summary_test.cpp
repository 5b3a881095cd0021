// quorvel-convert --fit ... --summary FILE: its options, and its summary
// rows against the core's fit of the same trace (what the window reports).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "batch/convert_options.h"
#include "conversion/line_list.h"
#include "conversion/peak_trace.h"
#include "fitting/fit_summary.h"
#include "loader/export_loader.h"
#include "tools/export_generator.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(FitOptions, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"--fit", "exp1", "a.asc"},
        {"--summary", "s.csv", "a.asc"},
        {"--fit", "exp3", "--summary", "s.csv", "a.asc"},
        {"--fit", "exp1", "--summary", "-", "a.asc"},
        {"--fit", "exp1", "--summary", "s.csv", "--fit-from", "1,5", "a.asc"},
        {"--fit", "exp1", "--summary", "s.csv", "--fit-to=nan", "a.asc"},
        {"--fit", "exp1", "--summary", "s.csv", "--fit-to", "1e999", "a.asc"},
        {"--fit-from", "1", "a.asc"},
        {"--fit", "exp1", "--summary"},
    };
    for (const auto& args : cases) {
        std::string line;
        for (const auto& a : args) line += a + ' ';
        EXPECT_THROW(ParseConvertArguments(args), UsageError) << line;
    }
    const ConvertOptions options = ParseConvertArguments(
        {"--fit=exp2", "--fit-from", "-0.5", "--fit-to=12", "--summary", "runs.csv", "a.asc", "b.asc"});
    ASSERT_TRUE(options.fit.model);
    EXPECT_EQ(*options.fit.model, FitModel::Exp2);
    EXPECT_EQ(options.fit.from, -0.5);
    EXPECT_EQ(options.fit.to, 12);
    EXPECT_EQ(options.fit.summary, "runs.csv");
    EXPECT_EQ(options.files, (std::vector<std::string>{"a.asc", "b.asc"}));
}

// An export whose column 2 holds a decay with noise (so it peaks there),
// columns 1 and 3 a quarter of it.
std::string KineticExport(int records, double rate, unsigned seed) {
    ExportSpec spec;
    std::srand(seed);
    for (int j = 0; j < records; ++j) {
        const double t = 0.25 * j;
        const double noise = 0.02 * (std::rand() / static_cast<double>(RAND_MAX) - 0.5);
        const double y = 3 * std::exp(-rate * t) + 0.5 + noise;
        std::ostringstream time, value, side;
        time.precision(17);
        value.precision(17);
        side.precision(17);
        time << t;
        value << y;
        side << y / 4;
        spec.times.push_back(time.str());
        spec.values.push_back({side.str(), value.str(), side.str()});
    }
    return MakeExport(spec);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct CommandRun {
    int exitCode = -1;
    std::string err;
};

CommandRun RunConvert(const fs::path& folder, const std::string& args) {
    const std::string command = "cd '" + folder.string() + "' && LC_ALL=C '" QUORVEL_CONVERT "' " + args +
                                " >/dev/null 2>stderr.txt";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(folder / "stderr.txt")};
}

class FitSummaryRun : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(testing::TempDir()) / "quorvel-fit-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }
    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
    }
    // The row the core gives for the export's peak-column trace, as the
    // window's fit report makes it.
    std::string CoreRow(const std::string& name, FitModel model, std::optional<double> from = std::nullopt) {
        LineList lines(ExportBytesToText(ReadFile(folder_ / name)));
        LineListSource source(lines);
        const PeakTrace trace = ExtractTrace(source, '.');
        const FitResult fit = FitExponential(trace.times, trace.values, model, from);
        return FitSummaryRow(name, trace.scan.peakColumn, trace.peakLabel, fit);
    }
    fs::path folder_;
};

TEST_F(FitSummaryRun, RowsInArgumentOrderEqualTheCoresAndFailuresGetTheirReasons) {
    for (int i = 0; i < 6; ++i) Write("k" + std::to_string(i) + ".asc", KineticExport(40, 0.3 + 0.2 * i, 7u + i));
    Write("short.asc", KineticExport(3, 1, 1));
    Write("broken.asc", "not an export\r\n");
    const CommandRun run = RunConvert(folder_, "-j 3 --fit exp1 --summary s.csv k0.asc k1.asc short.asc k2.asc broken.asc "
                                        "k3.asc missing.asc k4.asc k5.asc");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "short.asc: The fit window holds 3 points; exp1 needs at least 5\n"
              "broken.asc:6: Line 6 is missing: the text ends with line 1\n"
              "missing.asc: Cannot open file missing.asc: No such file or directory\n");
    std::string expected = kFitSummaryHeader;
    for (const char* name : {"k0.asc", "k1.asc", "short.asc", "k2.asc"}) expected += CoreRow(name, FitModel::Exp1);
    expected += "broken.asc,,,exp1,,,,,,,,,,,,,,,,,,,,broken.asc:6: Line 6 is missing: the text ends with line 1\n";
    expected += CoreRow("k3.asc", FitModel::Exp1);
    expected += "missing.asc,,,exp1,,,,,,,,,,,,,,,,,,,,"
                "missing.asc: Cannot open file missing.asc: No such file or directory\n";
    for (const char* name : {"k4.asc", "k5.asc"}) expected += CoreRow(name, FitModel::Exp1);
    EXPECT_EQ(ReadFile(folder_ / "s.csv"), expected);
    // The fits are made: column 2 and its rate, within reason.
    EXPECT_NE(expected.find("k0.asc,2,ch 0002 AU,exp1,40,0,9.75,0.3"), std::string::npos) << expected;
    // The tables are there as without --fit.
    EXPECT_TRUE(fs::exists(folder_ / "k5.dat"));
    EXPECT_TRUE(fs::exists(folder_ / "short.dat"));
}

TEST_F(FitSummaryRun, WindowAndModelFromTheCommandLine) {
    Write("k.asc", KineticExport(60, 0.5, 3));
    const CommandRun run = RunConvert(folder_, "--fit exp2 --fit-from 1.5 --summary s.csv k.asc");
    const std::string summary = ReadFile(folder_ / "s.csv");
    EXPECT_EQ(summary, kFitSummaryHeader + CoreRow("k.asc", FitModel::Exp2, 1.5));
    EXPECT_EQ(run.exitCode, summary.ends_with(",ok\n") ? 0 : 1) << run.err;
}

TEST_F(FitSummaryRun, SummaryIsWrittenWholeOrNotAtAll) {
    Write("k.asc", KineticExport(20, 0.5, 3));
    Write("s.csv", "old summary\n");
    fs::create_directory(folder_ / "s.csv.d");
    // A folder where the summary should go: the command says so, exits 1,
    // and leaves no file behind; the tables are still made.
    CommandRun run = RunConvert(folder_, "--fit exp1 --summary s.csv.d k.asc");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("quorvel-convert: Cannot create file s.csv.d"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_directory(folder_ / "s.csv.d"));
    EXPECT_TRUE(fs::is_empty(folder_ / "s.csv.d"));
    run = RunConvert(folder_, "--fit exp1 --summary missing-folder/s.csv k.asc");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(fs::exists(folder_ / "missing-folder"));
    // A usage error leaves the old summary as it was.
    run = RunConvert(folder_, "--fit exp4 --summary s.csv k.asc");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(ReadFile(folder_ / "s.csv"), "old summary\n");
    run = RunConvert(folder_, "--fit exp1 --summary s.csv k.asc");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ReadFile(folder_ / "s.csv").starts_with(kFitSummaryHeader));
}

}  // namespace
}  // namespace quorvel
