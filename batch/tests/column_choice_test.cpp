// quorvel-convert's --column, --at, --band and --matrix, run as built on
// small exports: the bytes must be those the window makes from the whole
// series (TraceAt, the series' CSV) for the same choice.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "conversion/line_list.h"
#include "conversion/line_source.h"
#include "conversion/series.h"
#include "conversion/series_csv.h"
#include "conversion/table_writer.h"
#include "tools/export_generator.h"
#include "tools/kinetics.h"
#include "test_support/child_signals.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Starts the built quorvel-convert in a child process and compares its exit code, output and
// messages with what the tests expect. A fixture gives each test a fresh folder with three small
// exports. Run starts the program there, while SeriesOf reads the same export inside the test
// process, and the library's text functions turn that series into the expected bytes. Run keeps
// its capture files in the same folder until it returns, so folder listings are taken only before
// or after it. The tests go from valid choices, through choices an export cannot meet, to bad
// command lines and the help text.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Nine columns labelled 400 ... 700 nm, with a spike in column 4.
std::string KineticsExport() {
    KineticsOptions options;
    options.records = 12;
    options.values = 9;
    options.spike = true;
    return MakeExport(MakeKineticsSpec(options).spec);
}

// Labels with numbers 410, 420, 420, 430: a tie between columns 2 and 3.
std::string TiedExport() {
    ExportSpec spec = RandomExportSpec(4, 4, 5);
    spec.labels = {"410 nm", "420 nm", "420 nm", "430 nm"};
    return MakeExport(spec);
}

// The range messages in the tests depend on the widths of these exports: kin.asc has 9 values per
// record, tied.asc 4 and plain.asc 5.
class ColumnChoiceTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(testing::TempDir()) / "quorvel-choice-XXXXXX").string();
        // mkdtemp replaces the X's inside the string's own buffer, so pattern names the real
        // folder only after this call, and work_ must be set from it afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        work_ = pattern;
        Write("kin.asc", KineticsExport());
        Write("tied.asc", TiedExport());
        Write("plain.asc", MakeExport(RandomExportSpec(6, 5, 2)));  // labels "ch 0001 AU" ...
    }
    void TearDown() override { fs::remove_all(work_); }

    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a later Run starts the program.
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(work_ / name, std::ios::binary) << bytes;
    }
    std::string Read(const std::string& name) const { return ReadFile(work_ / name); }
    // Lists folders as well as files, by path relative to work_. Equal listings before and after a
    // run show that no name was added or removed; the contents are not compared.
    std::set<std::string> Listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(work_)) names.insert(fs::relative(entry.path(), work_));
        return names;
    }

    // The window's result for the same export: the whole series read at once.
    Series SeriesOf(const std::string& name, char sep) const {
        const LineList lines(Read(name));
        LineListSource source(lines);
        return ReadSeries(source, sep);
    }

    // The child sends its output to two files and becomes the program; the parent waits, then
    // reads and deletes them, so they never show up in Listing(). A child that cannot be set up or
    // cannot start the program ends with 127, a code that matches none of the expected 0, 1 and 2.
    Outcome Run(const std::vector<std::string>& args) const {
        const fs::path out = work_ / ".out";
        const fs::path err = work_ / ".err";
        const pid_t child = ::fork();
        // This branch must end in execve or _exit; falling through would run the parent's half of
        // the method, and then the rest of the test, a second time.
        if (child == 0) {
            test::DefaultSignalsInChild();
            // Entering the folder lets the tests pass bare names such as kin.asc, which the
            // messages then repeat as given.
            if (::chdir(work_.c_str()) != 0) ::_exit(127);
            if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) ::_exit(127);
            std::vector<char*> argv{const_cast<char*>(QUORVEL_CONVERT)};
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            char lcAll[] = "LC_ALL=C";
            // This is the program's whole environment, so the tester's regional settings cannot
            // change the decimal separator; a case that wants ',' has to ask for it by option.
            char* env[] = {lcAll, nullptr};
            ::execve(QUORVEL_CONVERT, argv.data(), env);
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A program ended by a signal has no exit status and is reported as -1. The files are read
        // only after waitpid, when nothing more can be written to them.
        Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
        fs::remove(out);
        fs::remove(err);
        return outcome;
    }

    fs::path work_;
};

TEST_F(ColumnChoiceTest, TheTableAtAChosenColumnIsTheWindowsTable) {
    // The labels of kin.asc are 37.5 nm apart, so 625 is column 7 (400 + 6 · 37.5), and 560 goes
    // to column 5 because 550 is 10 away and 587.5 is 27.5 away. The band 99999999999 does not fit
    // a 32-bit int; it must give the same table as 1 << 30, as both reach past all nine columns.
    const struct {
        const char* name;
        const char* file;
        std::vector<std::string> args;
        long long column;  // 0: the peak column
        int band;
        char separator;
        const char* lineEnd;
    } cases[] = {
        {"column", "kin.asc", {"--column", "6"}, 6, 0, '.', "\r\n"},
        {"column with '='", "kin.asc", {"--column=1"}, 1, 0, '.', "\r\n"},
        {"band inside", "kin.asc", {"--column", "6", "--band", "2"}, 6, 2, '.', "\r\n"},
        {"band clipped at the first column", "kin.asc", {"--column", "1", "--band", "3"}, 1, 3, ',', "\r\n"},
        {"band clipped at the last column", "kin.asc", {"--column=9", "--band=1", "--lf"}, 9, 1, '.', "\n"},
        {"band wider than the export", "kin.asc", {"--band", "99999999999"}, 0, 1 << 30, '.', "\r\n"},
        {"band around the peak column", "kin.asc", {"--band", "1"}, 0, 1, '.', "\r\n"},
        {"no band", "plain.asc", {"--band", "0"}, 0, 0, '.', "\r\n"},
        {"at a label's number", "kin.asc", {"--at", "625"}, 7, 0, '.', "\r\n"},
        {"at the nearest label", "kin.asc", {"--at", "560", "--band", "1"}, 5, 1, '.', "\r\n"},
        {"at two equal labels: the lower column", "tied.asc", {"--at", "421"}, 2, 0, '.', "\r\n"},
        {"at halfway between columns 1 and 2", "tied.asc", {"--at=415"}, 1, 0, '.', "\r\n"},
        {"at, regional separator", "kin.asc", {"--at", "437.5", "--decimal-separator", ","}, 2, 0, ',', "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        // Cases expecting ',' get the option added here, except the one that already passes it, so
        // it is never given twice.
        if (c.separator == ',' && std::find(args.begin(), args.end(), "--decimal-separator") == args.end()) {
            args.push_back("--decimal-separator");
            args.push_back(",");
        }
        args.push_back(c.file);
        const Outcome run = Run(args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
        // The separator is used both to read the export and, below, to write the expected table,
        // as one option governs both in the program.
        const Series series = SeriesOf(c.file, c.separator);
        const long long column = c.column != 0 ? c.column : PeakColumnOf(series);
        const ColumnTrace trace = TraceAt(series, column, c.band);
        EXPECT_EQ(run.out, TableText(trace.times, trace.values, c.separator, c.lineEnd));
    }
    // With no choice, or a band of none, the peak column's table as ever.
    EXPECT_EQ(Run({"--band", "0", "kin.asc"}).out, Run({"kin.asc"}).out);
}

TEST_F(ColumnChoiceTest, MatrixIsTheSeriesCsv) {
    const Outcome run = Run({"--matrix", "kin.asc"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, SeriesCsvText(SeriesOf("kin.asc", '.'), "\r\n"));
    // Checked against literal text, since the comparison above would miss a header that the
    // program and SeriesCsvText got wrong in the same way. The second label is 400 + 300 / 8 =
    // 437.5.
    EXPECT_TRUE(run.out.starts_with("time,400 nm,437.5 nm,")) << run.out.substr(0, 40);
    EXPECT_EQ(Run({"--matrix", "--lf", "plain.asc"}).out, SeriesCsvText(SeriesOf("plain.asc", '.'), "\n"));

    // '.' in the CSV whatever the separator of the table would be.
    EXPECT_EQ(Run({"--matrix", "--decimal-separator", ",", "kin.asc"}).out, run.out);

    // Several files: NAME.csv beside each, or in --output-dir; -o as given.
    EXPECT_EQ(Run({"--matrix", "kin.asc", "tied.asc"}).exitCode, 0);
    EXPECT_EQ(Read("kin.csv"), run.out);
    // No line end is passed here, so the default of SeriesCsvText must match the CR LF that the
    // program writes without --lf.
    EXPECT_EQ(Read("tied.csv"), SeriesCsvText(SeriesOf("tied.asc", '.')));
    EXPECT_EQ(Run({"--matrix", "--output-dir", "out", "kin.asc", "plain.asc"}).exitCode, 0);
    EXPECT_EQ(Read("out/kin.csv"), run.out);
    EXPECT_TRUE(fs::exists(work_ / "out/plain.csv"));
    EXPECT_EQ(Run({"--matrix", "-o", "all.txt", "kin.asc"}).exitCode, 0);
    EXPECT_EQ(Read("all.txt"), run.out);

    // Without records: the header alone.
    Write("empty.asc", MakeExport(ExportSpec{}));
    EXPECT_EQ(Run({"--matrix", "empty.asc"}).out, "time\r\n");
}

TEST_F(ColumnChoiceTest, AChoiceTheExportCannotMeetFailsThatFileOnly) {
    // Each err is the complete standard error, so an additional message would fail the case. The
    // labels of plain.asc contain digits, as in 'ch 0001 AU', and still count as having no
    // wavelength.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"column past the last", {"--column", "10", "kin.asc"},
         "kin.asc: Column 10 is out of range: the export has 9 values per record\n"},
        {"band at a column past the last", {"--column", "6", "--band", "1", "plain.asc"},
         "plain.asc: Column 6 is out of range: the export has 5 values per record\n"},
        // Record 1's first value line is line (5 + 46) + 95 + 1.
        {"a label without a number", {"--at", "412.5", "plain.asc"},
         "plain.asc:147: The label 'ch 0001 AU' has no wavelength to match --at\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::set<std::string> before = Listing();
        const Outcome run = Run(c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(Listing(), before);
    }

    // A later label without a number fails too, at its own line.
    ExportSpec spec = RandomExportSpec(2, 3, 1);
    spec.labels = {"410 nm", "reference", "430 nm"};
    Write("ref.asc", MakeExport(spec));
    EXPECT_EQ(Run({"--at", "410", "ref.asc"}).err,
              "ref.asc:146: The label 'reference' has no wavelength to match --at\n");

    // The other files are converted, their tables left in place.
    const Outcome several = Run({"--column", "7", "kin.asc", "plain.asc", "tied.asc"});
    // One failed file is enough for exit code 1, even though kin.asc, with its 9 columns, was
    // converted.
    EXPECT_EQ(several.exitCode, 1);
    EXPECT_EQ(several.err, "plain.asc: Column 7 is out of range: the export has 5 values per record\n"
                           "tied.asc: Column 7 is out of range: the export has 4 values per record\n");
    const ColumnTrace trace = TraceAt(SeriesOf("kin.asc", '.'), 7);
    EXPECT_EQ(Read("kin.dat"), TableText(trace.times, trace.values, '.'));
    EXPECT_FALSE(fs::exists(work_ / "plain.dat"));

    // A field error still comes first, as without a choice.
    ExportSpec bad = RandomExportSpec(2, 3, 1);
    bad.times[1] = "1.x";
    Write("bad.asc", MakeExport(bad));
    // Column 99 is also out of range for these three columns, so equal messages show that the bad
    // time of record 2 is reported in its place.
    EXPECT_EQ(Run({"--column", "99", "bad.asc"}).err, Run({"bad.asc"}).err);

    // Without records there is nothing to choose from: the header alone.
    Write("empty.asc", MakeExport(ExportSpec{}));
    EXPECT_EQ(Run({"--column", "99", "empty.asc"}).out, std::string(kTraceHeader) + "\r\n");
}

TEST_F(ColumnChoiceTest, BadValuesAreUsageErrors) {
    // Besides malformed numbers, the rows cover options that exclude each other, an option missing
    // its value, and a column number too large for 64 bits. Unlike an oversized band, which is
    // clipped, an oversized column is refused.
    const std::vector<std::vector<std::string>> commandLines = {
        {"--column", "0", "kin.asc"},       {"--column", "x", "kin.asc"},     {"--column", "-3", "kin.asc"},
        {"--column=", "kin.asc"},           {"--column", "1.5", "kin.asc"},   {"--band", "-1", "kin.asc"},
        {"--band", "two", "kin.asc"},       {"--at", "nm", "kin.asc"},        {"--at=", "kin.asc"},
        {"--at", "inf", "kin.asc"},         {"--at", "412,5", "kin.asc"},     {"--column", "2", "--at", "400", "kin.asc"},
        {"--matrix", "--column", "2", "kin.asc"}, {"--matrix", "--band", "1", "kin.asc"}, {"kin.asc", "--column"},
        {"--column", "99999999999999999999", "kin.asc"},
    };
    for (const auto& args : commandLines) {
        // Indexing args[1] requires every row above to hold at least two arguments.
        SCOPED_TRACE(args[0] + " " + args[1]);
        const std::set<std::string> before = Listing();
        const Outcome run = Run(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.starts_with("quorvel-convert: ")) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;  // the message and the usage
        EXPECT_EQ(Listing(), before);
    }
}

TEST_F(ColumnChoiceTest, HelpShowsTheChoices) {
    const Outcome help = Run({"--help"});
    // The leading line break and indent, with the space after the value name, tie each option to
    // the start of its own help line, so a mention in running text does not count.
    for (const char* part : {"\n      --column=C ", "\n      --at=X ", "\n      --band=K ", "\n      --matrix ",
                             "Column C is out of range", "has no wavelength to match --at", "NAME.csv"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace quorvel
