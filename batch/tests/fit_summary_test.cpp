// quorvel-convert --fit ... --summary FILE: its options, and its summary
// rows against the core's fit of the same trace (what the window reports).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "batch/convert_options.h"
#include "conversion/line_list.h"
#include "conversion/peak_trace.h"
#include "fitting/fit_messages.h"
#include "fitting/fit_summary.h"
#include "loader/export_loader.h"
#include "tools/export_generator.h"
#include "test_support/child_signals.h"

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
        {"--append", "a.asc"},
        {"--fit", "exp1", "--append", "a.asc"},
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
// columns 1 and 3 a quarter of it; `baseline` records at the end value
// before the decay starts (a pre-trigger baseline).
std::string KineticExport(int records, double rate, unsigned seed, int baseline = 0) {
    ExportSpec spec;
    std::srand(seed);
    for (int j = 0; j < records; ++j) {
        const double t = 0.25 * j;
        const double noise = 0.02 * (std::rand() / static_cast<double>(RAND_MAX) - 0.5);
        const double y = (j < baseline ? 0 : 3 * std::exp(-rate * (t - 0.25 * baseline))) + 0.5 + noise;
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

// How many flock requests wait for a lock on the file of this inode: the
// kernel's /proc/locks lists each as "N: -> FLOCK ... MAJ:MIN:INODE ...".
int WaitersForLock(ino_t inode) {
    std::ifstream locks("/proc/locks");
    const std::string tail = ":" + std::to_string(inode);
    int waiting = 0;
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, arrow, kind, field;
        fields >> number >> arrow >> kind;
        if (arrow != "->" || kind != "FLOCK") continue;
        for (int i = 0; i < 3 && fields >> field; ++i) {}
        fields >> field;
        if (field.size() > tail.size() && field.compare(field.size() - tail.size(), tail.size(), tail) == 0) ++waiting;
    }
    return waiting;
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
    std::string CoreRow(const std::string& name, FitModel model, std::optional<double> from = std::nullopt) const {
        LineList lines(ExportBytesToText(ReadFile(folder_ / name)));
        LineListSource source(lines);
        const PeakTrace trace = ExtractTrace(source, '.');
        const FitResult fit = FitExponential(trace.times, trace.values, model, from);
        return FitSummaryRow(name, trace.scan.peakColumn, trace.peakLabel, fit, 0);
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
    expected += "broken.asc,,,exp1,,,,,,,,,,,,,,,,,,,,broken.asc:6: Line 6 is missing: the text ends with line 1,0,\n";
    expected += CoreRow("k3.asc", FitModel::Exp1);
    expected += "missing.asc,,,exp1,,,,,,,,,,,,,,,,,,,,"
                "missing.asc: Cannot open file missing.asc: No such file or directory,0,\n";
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
    // One decay fitted with two: the second rate has nothing to stand on,
    // the row says so, and the command says it failed.
    EXPECT_NE(summary.find(",k2 is not determined by these points,0,\n"), std::string::npos) << summary;
    EXPECT_EQ(run.exitCode, 1) << run.err;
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

// The cells of a summary row that quotes nothing.
std::vector<std::string> CellsOf(const std::string& row) {
    std::vector<std::string> cells;
    std::stringstream in(row.substr(0, row.find('\n')));
    for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
    if (!row.empty() && row[row.find('\n') - 1] == ',') cells.emplace_back();
    return cells;
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line + '\n');
    return lines;
}

TEST_F(FitSummaryRun, ARowOverABandSaysItsHalfWidthWhereTheColumnAloneSaysZero) {
    Write("k.asc", KineticExport(40, 0.5, 3));
    struct Case {
        const char* args;
        const char* column;  // the column cell
        const char* band;    // the band cell
    };
    const Case cases[] = {
        {"--column 2 k.asc", "2", "0"},
        {"--column 2 --band 1 k.asc", "2", "1"},
        {"--band 3 k.asc", "2", "3"},  // the peak column's band, clipped at the edges
        {"k.asc", "2", "0"},
        {"--column 2 --band 1 missing.asc", "", "1"},  // a failure names the band asked for
    };
    const std::vector<std::string> header = CellsOf(kFitSummaryHeader);
    ASSERT_EQ(header.end()[-2], "band");
    for (const Case& c : cases) {
        RunConvert(folder_, std::string("--fit exp1 --summary s.csv -o t.dat ") + c.args);
        const std::vector<std::string> lines = LinesOf(ReadFile(folder_ / "s.csv"));
        ASSERT_EQ(lines.size(), 2u) << c.args;
        const std::vector<std::string> cells = CellsOf(lines[1]);
        ASSERT_EQ(cells.size(), header.size()) << lines[1];
        EXPECT_EQ(cells[1], c.column) << c.args;
        EXPECT_EQ(cells.end()[-2], c.band) << c.args;
    }
}

// An export whose records label their columns differently, with the peak
// in record 2: every answer names a column by record 1's label, the
// summary's label cell as the --matrix header and the core's trace.
TEST_F(FitSummaryRun, LabelsAreRecordOnesWhateverRecordHoldsThePeak) {
    ExportSpec first, later;
    for (int j = 0; j < 30; ++j) {
        const double y = j == 0 ? 1.0 : 3 * std::exp(-0.4 * 0.25 * j) + 0.5;
        first.times.push_back(std::to_string(0.25 * j));
        first.values.push_back({std::to_string(y / 4), std::to_string(y), std::to_string(y / 4)});
    }
    later = first;
    first.labels = {"400 nm", "450 nm", "500 nm"};
    later.labels = {"401 nm", "451 nm", "501 nm"};
    // Lines up to record 1's last value line from the one, the rest from
    // the other: V = 3, so record 1's values stand on lines 145 to 147.
    const LineList a(ExportBytesToText(MakeExport(first))), b(ExportBytesToText(MakeExport(later)));
    std::string text;
    for (std::size_t i = 0; i < a.size(); ++i) {
        text += i < 147 ? a[i] : b[i];
        if (i + 1 < a.size()) text += "\r\n";
    }
    Write("k.asc", text);
    {
        LineList lines(ExportBytesToText(text));
        LineListSource source(lines);
        const PeakTrace trace = ExtractTrace(source, '.');
        ASSERT_EQ(trace.scan.peakRecord, 2);
        EXPECT_EQ(trace.peakLabel, "450 nm");
    }

    const CommandRun fit = RunConvert(folder_, "--fit exp1 --summary s.csv -o t.dat k.asc");
    const std::vector<std::string> rows = LinesOf(ReadFile(folder_ / "s.csv"));
    ASSERT_EQ(rows.size(), 2u) << fit.err;
    const std::vector<std::string> cells = CellsOf(rows[1]);
    ASSERT_GT(cells.size(), 2u);
    EXPECT_EQ(cells[1], "2");
    EXPECT_EQ(cells[2], "450 nm");
    for (const char* args : {"--fit exp1 --summary c.csv --column 3 -o t.dat k.asc", "--fit exp1 --summary c.csv --at 451 -o t.dat k.asc"}) {
        RunConvert(folder_, args);
        const std::vector<std::string> chosen = LinesOf(ReadFile(folder_ / "c.csv"));
        ASSERT_EQ(chosen.size(), 2u) << args;
        EXPECT_EQ(CellsOf(chosen[1])[2], std::string(args).find("--at") != std::string::npos ? "450 nm" : "500 nm") << args;
    }
    ASSERT_EQ(RunConvert(folder_, "--matrix -o m.csv k.asc").exitCode, 0);
    EXPECT_TRUE(ReadFile(folder_ / "m.csv").starts_with("time,400 nm,450 nm,500 nm")) << ReadFile(folder_ / "m.csv").substr(0, 80);
}

TEST_F(FitSummaryRun, AppendedCallsShareOneHeaderAndKeepEveryRow) {
    for (int i = 0; i < 3; ++i) Write("k" + std::to_string(i) + ".asc", KineticExport(40, 0.4 + 0.3 * i, 5u + i));
    std::string expected = kFitSummaryHeader;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "k" + std::to_string(i) + ".asc";
        const CommandRun run = RunConvert(folder_, "--fit exp1 --summary s.csv --append -o t.dat " + name);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        expected += CoreRow(name, FitModel::Exp1);
        EXPECT_EQ(ReadFile(folder_ / "s.csv"), expected);
    }
    // An empty file is taken as a new one.
    Write("empty.csv", "");
    EXPECT_EQ(RunConvert(folder_, "--fit exp1 --summary empty.csv --append -o t.dat k0.asc").exitCode, 0);
    EXPECT_EQ(ReadFile(folder_ / "empty.csv"), kFitSummaryHeader + CoreRow("k0.asc", FitModel::Exp1));
    // Without --append the summary is replaced, as ever.
    EXPECT_EQ(RunConvert(folder_, "--fit exp1 --summary s.csv -o t.dat k1.asc").exitCode, 0);
    EXPECT_EQ(ReadFile(folder_ / "s.csv"), kFitSummaryHeader + CoreRow("k1.asc", FitModel::Exp1));
}

TEST_F(FitSummaryRun, NoteCellSaysWhereTheDefaultWindowLeftTheOldRule) {
    // A decay after ten records of pre-trigger baseline: the old rule's
    // window started at record 1, in the baseline; now at the decay's first
    // record, and the note says why. A plain decay's note stays empty.
    Write("late.asc", KineticExport(50, 0.5, 5, 10));
    Write("plain.asc", KineticExport(40, 0.5, 5));
    ASSERT_EQ(RunConvert(folder_, "--fit exp1 --summary s.csv late.asc plain.asc").exitCode, 0);
    const std::string late = CoreRow("late.asc", FitModel::Exp1);
    const std::string plain = CoreRow("plain.asc", FitModel::Exp1);
    EXPECT_EQ(ReadFile(folder_ / "s.csv"), kFitSummaryHeader + late + plain);
    EXPECT_TRUE(late.starts_with("late.asc,2,ch 0002 AU,exp1,40,2.5,12.25,")) << late;
    EXPECT_TRUE(late.ends_with(",ok,0,from: end of the baseline at 2.5\n")) << late;
    EXPECT_TRUE(plain.ends_with(",ok,0,\n")) << plain;
    // A window given by hand has nothing to explain.
    ASSERT_EQ(RunConvert(folder_, "--fit exp1 --fit-from 2.5 --summary s.csv late.asc").exitCode, 0);
    EXPECT_TRUE(ReadFile(folder_ / "s.csv").ends_with(",ok,0,\n"));
}

// The summary cell a table of cells after "status,band": the note.
std::string NoteOf(const std::string& row) {
    return row.substr(row.rfind(',') + 1, row.size() - row.rfind(',') - 2);
}

TEST_F(FitSummaryRun, AFitOfTheSpikesChannelSaysSoFirstInItsNote) {
    // The generator's spike export: its peak column is the spike's channel,
    // whose trace fits well enough to be marked ok. The note says what it
    // is; a column of the bands, and the same series without the spike, say
    // nothing of a spike.
    for (const char* args : {"--kinetics --spike --seed 3 -o spike.asc", "--kinetics --seed 3 -o clean.asc"}) {
        const std::string command = "cd '" + folder_.string() + "' && '" QUORVEL_MAKE_EXPORT "' " + args;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    RunConvert(folder_, "--fit exp1 --summary s.csv -o /dev/null spike.asc");
    const std::string spike = ReadFile(folder_ / "s.csv");
    EXPECT_TRUE(NoteOf(spike).starts_with("peak column is a spike")) << spike;
    // The spike is column 90 alone: a band holds it up to its edge, from
    // either side, and not a channel past it; a column far off never does.
    // A CSV matrix of the same series, which the command reads whole for
    // its table, says the same.
    RunConvert(folder_, "--matrix -o spike.csv spike.asc");
    for (const auto& [args, spiky] : std::vector<std::pair<std::string, bool>>{{"--column 94 --band 4 spike.asc", true},
                                                                              {"--column 86 --band 4 spike.asc", true},
                                                                              {"--column 95 --band 4 spike.asc", false},
                                                                              {"--column 85 --band 4 spike.asc", false},
                                                                              {"--column 61 spike.asc", false},
                                                                              {"spike.csv", true},
                                                                              {"--column 94 --band 4 spike.csv", true},
                                                                              {"--column 95 --band 4 spike.csv", false}}) {
        ASSERT_EQ(RunConvert(folder_, "--fit exp1 --summary s.csv -o /dev/null " + args).exitCode, 0) << args;
        const std::string summary = ReadFile(folder_ / "s.csv");
        EXPECT_NE(summary.find(",ok,"), std::string::npos) << args << ": " << summary;
        EXPECT_EQ(NoteOf(summary).starts_with("peak column is a spike"), spiky) << args << ": " << summary;
    }
    RunConvert(folder_, "--fit exp1 --summary s.csv -o /dev/null clean.asc");
    EXPECT_EQ(NoteOf(ReadFile(folder_ / "s.csv")).find("spike"), std::string::npos) << ReadFile(folder_ / "s.csv");
}

TEST_F(FitSummaryRun, ARateBiasedByAnOverlappingBandIsSaidAndOneRateEverywhereIsNot) {
    // At 490 nm the generator's decaying band has a rising band's edge
    // beneath it: at low noise exp1's k there is several σ high with
    // nothing wrong in the trace alone. Its neighbours' rates differ, and the
    // row says so; with both bands at one rate no row does.
    std::string files;
    for (const char* rates : {"2,0.5", "2,2"}) {
        for (int seed = 1; seed <= 3; ++seed) {
            const std::string name = std::string(rates[2] == '0' ? "leak" : "same") + std::to_string(seed) + ".asc";
            const std::string command = "cd '" + folder_.string() + "' && '" QUORVEL_MAKE_EXPORT
                                        "' --kinetics --noise 0.0005 --rates " + rates + " --seed " +
                                        std::to_string(seed) + " -o " + name;
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            files += " " + name;
        }
    }
    ASSERT_EQ(RunConvert(folder_, "--at 490 --fit exp1 --summary s.csv --output-dir ." + files).exitCode, 0);
    std::istringstream rows(ReadFile(folder_ / "s.csv"));
    std::string row;
    std::getline(rows, row);
    int leaks = 0, same = 0;
    while (std::getline(rows, row)) {
        const bool said = row.find(FitRateChangesAcrossColumnsNote()) != std::string::npos;
        if (row.starts_with("leak")) {
            ++leaks;
            EXPECT_TRUE(said) << row;
        } else {
            ++same;
            EXPECT_FALSE(said) << row;
        }
    }
    EXPECT_EQ(leaks, 3);
    EXPECT_EQ(same, 3);
}

TEST_F(FitSummaryRun, AppendRefusesASummaryWithAnotherHeaderOrACutLastLineAndChangesNothing) {
    Write("k.asc", KineticExport(40, 0.5, 3));
    std::string header = kFitSummaryHeader;
    const std::string older = header.substr(0, header.rfind(",band")) + "\n";  // before the band cell
    const std::string beforeNote = header.substr(0, header.rfind(",note")) + "\n";  // before the note cell
    const std::string crlf = header.substr(0, header.size() - 1) + "\r\n";
    const std::string cutShort = header + "a.asc,1,412 nm,exp1,24";  // no line end: a row would run into it
    for (const std::string& text :
         {older + "a.asc,1\n", beforeNote + "a.asc,1\n", std::string("time,value\n"), crlf, header.substr(0, 10), cutShort}) {
        Write("s.csv", text);
        const CommandRun run = RunConvert(folder_, "--fit exp1 --summary s.csv --append -o t.dat k.asc");
        EXPECT_EQ(run.exitCode, 1) << text;
        EXPECT_TRUE(run.err.starts_with(text == cutShort
                                            ? "quorvel-convert: Cannot append to s.csv: its last line does not end"
                                            : "quorvel-convert: Cannot append to s.csv: its first line is not this "
                                              "summary's header"))
            << run.err;
        EXPECT_EQ(ReadFile(folder_ / "s.csv"), text);
        EXPECT_FALSE(fs::exists(folder_ / "t.dat")) << "refused before any work";
    }
}

TEST_F(FitSummaryRun, AnAppendThatCannotBeWrittenWholeLeavesTheSummaryAsItWas) {
    // A file size limit lets the rows go in only in part (SIGXFSZ ignored,
    // so write() says "File too large"): the summary is cut back to its old
    // length and the call says why.
    Write("k.asc", KineticExport(40, 0.5, 3));
    std::string old = kFitSummaryHeader;
    while (old.size() < 1900) old += CoreRow("k.asc", FitModel::Exp1);
    old = old.substr(0, old.rfind('\n', 2000) + 1);
    ASSERT_LT(old.size(), 2048u);
    ASSERT_GT(old.size() + CoreRow("k.asc", FitModel::Exp1).size(), 2048u);
    Write("s.csv", old);
    const std::string command = "cd '" + folder_.string() + "' && LC_ALL=C bash -c \"trap '' XFSZ; ulimit -f 2; '" QUORVEL_CONVERT
                                "' --fit exp1 --summary s.csv --append -o /dev/null k.asc\" 2>stderr.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFile(folder_ / "stderr.txt"), "quorvel-convert: Cannot append to s.csv: File too large\n");
    EXPECT_EQ(ReadFile(folder_ / "s.csv"), old);
}

TEST_F(FitSummaryRun, CallsAppendingAtOnceLoseNoRowAndInterleaveNone) {
    // 8 calls started together, each with its own 4 exports: every row
    // once, under one header, each call's rows together and in its order.
    constexpr int kCalls = 8;
    constexpr int kPerCall = 4;
    std::string commands;
    std::vector<std::vector<std::string>> rows(kCalls);
    for (int c = 0; c < kCalls; ++c) {
        std::string names;
        for (int e = 0; e < kPerCall; ++e) {
            const std::string name = "c" + std::to_string(c) + "e" + std::to_string(e) + ".asc";
            Write(name, KineticExport(200, 0.2 + 0.05 * (c * kPerCall + e), static_cast<unsigned>(c * 10 + e)));
            rows[static_cast<std::size_t>(c)].push_back(CoreRow(name, FitModel::Exp1));
            names += " " + name;
        }
        commands += "'" QUORVEL_CONVERT "' -j 1 --fit exp1 --summary s.csv --append --output-dir t" +
                    std::to_string(c) + names + " 2>>stderr.txt & ";
    }
    // The test holds the summary's lock while the calls run, so they all
    // reach their append before any may write, and then write at once. A
    // call that wrote without the lock shows while it is held (a slow
    // machine may only let that pass unseen, never fail a sound run).
    const int held = ::open((folder_ / "s.csv").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::string command = "cd '" + folder_.string() + "' || exit 1; export LC_ALL=C; " + commands + "wait";
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t shell = 0;
    const test::DefaultSignalsSpawn defaults;
    ASSERT_EQ(::posix_spawn(&shell, "/bin/sh", nullptr, defaults.get(), const_cast<char* const*>(argv), environ), 0);
    // Every call waiting for the lock, as the kernel lists them.
    struct stat summary {};
    ASSERT_EQ(::fstat(held, &summary), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int waiting = 0;
    while ((waiting = WaitersForLock(summary.st_ino)) < kCalls && std::chrono::steady_clock::now() < deadline &&
           ::waitpid(shell, nullptr, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(waiting, kCalls) << "calls waiting for the summary's lock";
    EXPECT_EQ(ReadFile(folder_ / "s.csv"), "") << "a call appended while another held the lock";
    ::flock(held, LOCK_UN);
    ::close(held);
    int status = 0;
    ASSERT_EQ(::waitpid(shell, &status, 0), shell);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadFile(folder_ / "stderr.txt"), "");
    const std::vector<std::string> lines = LinesOf(ReadFile(folder_ / "s.csv"));
    ASSERT_EQ(lines.size(), 1u + kCalls * kPerCall);
    EXPECT_EQ(lines[0], kFitSummaryHeader);
    std::vector<bool> seen(kCalls, false);
    for (std::size_t at = 1; at < lines.size(); at += kPerCall) {
        const auto call = std::find(rows.begin(), rows.end(),
                                    std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(at),
                                                             lines.begin() + static_cast<std::ptrdiff_t>(at + kPerCall)));
        ASSERT_NE(call, rows.end()) << "rows " << at << " to " << at + kPerCall - 1 << " are not one call's";
        const auto index = static_cast<std::size_t>(call - rows.begin());
        EXPECT_FALSE(seen[index]);
        seen[index] = true;
    }
}

}  // namespace
}  // namespace quorvel
