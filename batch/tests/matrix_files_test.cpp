// quorvel-convert on matrix files (delimited and ASCII), run as built: each
// option gives the bytes it gives for the export the matrix was made from.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "tools/export_generator.h"
#include "tools/kinetics.h"
#include "test_support/child_signals.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// These tests drive the built quorvel-convert as a child process and compare the bytes it prints
// or writes. The fixture gives each test a fresh folder holding one generated kinetics export,
// plus the CSV and ASCII matrices that the command itself makes from it. Tests reshape those
// matrices as text, run the command on them, and expect what the export gives, apart from file
// names, labels and heads that a layout cannot keep. Files pass between runs through the shared
// folder, so a later run may read or overwrite what an earlier one wrote.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Binary mode keeps "\r\n" as it stands, which the byte comparisons need. A file that cannot be
// opened reads as an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class MatrixFilesTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the pattern must be a writable string, and work_
        // can take the path only after the call.
        std::string pattern = (fs::path(testing::TempDir()) / "quorvel-matrix-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        work_ = pattern;
        // Nine columns labelled 400 ... 700 nm, with a spike in column 4.
        KineticsOptions options;
        // Nine labels from 400 to 700 lie 300 / 8 = 37.5 nm apart, so 437.5 is the second column
        // and 625 the seventh; the tests' --at values rely on this.
        options.records = 12;
        options.values = 9;
        options.spike = true;
        Write("kin.asc", MakeExport(MakeKineticsSpec(options).spec));
        // An ASSERT failing in SetUp keeps the test body from running, so no test compares against
        // a matrix that was not made.
        ASSERT_EQ(Run({"--matrix", "-o", "kin.csv", "kin.asc"}).exitCode, 0);
        ASSERT_EQ(Run({"--matrix", "--matrix-format", "glotaran", "-o", "kin.ascii", "kin.asc"}).exitCode, 0);
    }
    void TearDown() override { fs::remove_all(work_); }

    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before a following Run starts.
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(work_ / name, std::ios::binary) << bytes;
    }
    std::string Read(const std::string& name) const { return ReadFile(work_ / name); }
    // Names only, folders included, relative to work_: two equal listings show that nothing was
    // added or removed, not that contents are unchanged.
    std::set<std::string> Listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(work_)) names.insert(fs::relative(entry.path(), work_));
        return names;
    }

    // Runs the command with work_ as its current folder, so arguments can be bare file names. Both
    // output streams go to files, not pipes, so the child cannot block on a full pipe while the
    // parent waits.
    Outcome Run(const std::vector<std::string>& args) const {
        const fs::path out = work_ / ".out";
        const fs::path err = work_ / ".err";
        const pid_t child = ::fork();
        // The child leaves by _exit on a failure, because exit would run the test program's own
        // exit handlers and flush its copied buffers. Code 127 then shows up as a mismatch in the
        // caller's check.
        if (child == 0) {
            test::DefaultSignalsInChild();
            if (::chdir(work_.c_str()) != 0) ::_exit(127);
            if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) ::_exit(127);
            // execve wants the program's name first and a null pointer last. The pointers refer to
            // strings owned by args, which live until the call.
            std::vector<char*> argv{const_cast<char*>(QUORVEL_CONVERT)};
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            // This is the whole environment: the caller's locale and other variables cannot change
            // the messages that the tests compare word for word.
            char lcAll[] = "LC_ALL=C";
            char* env[] = {lcAll, nullptr};
            ::execve(QUORVEL_CONVERT, argv.data(), env);
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child ended by a signal gives -1, which no expected exit code equals. The captures are
        // read before they are removed, and removed so that Listing does not see them.
        Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
        fs::remove(out);
        fs::remove(err);
        return outcome;
    }

    fs::path work_;
};

// A written matrix without its head: the lines from the first that starts
// with a digit or a sign after line 1.
std::string Rows(const std::string& text) {
    std::size_t at = text.find('\n') + 1;
    while (at < text.size() && !(std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '-'))
        at = text.find('\n', at) + 1;
    // The ASCII layout's line of wavelengths is not a row.
    if (text.starts_with("Quorvel series")) at = text.find('\n', at) + 1;
    return text.substr(at);
}

TEST_F(MatrixFilesTest, EveryOptionGivesTheExportsBytes) {
    // The CSV again as a spreadsheet in a ',' locale saves it.
    std::string semicolons = Read("kin.csv");
    // Both swaps must happen in one pass over the original characters: "0.5,1.25" becomes
    // "0,5;1,25". Turning dots into commas first would make them indistinguishable from the
    // separators.
    for (char& c : semicolons) c = c == ',' ? ';' : c == '.' ? ',' : c;
    Write("kin-semicolon.csv", semicolons);

    const std::vector<std::vector<std::string>> choices = {
        {},
        {"--column", "6"},
        {"--band", "2"},
        {"--at", "625", "--band", "1"},
        {"--lf", "--decimal-separator", ","},
        {"--matrix"},
        {"--matrix", "--matrix-format", "glotaran"},
        {"--matrix", "--matrix-format=csv", "--lf"},
    };
    for (const auto& choice : choices) {
        std::vector<std::string> args = choice;
        // The file name stays last, so args.back() can swap in each matrix below while the options
        // remain the same.
        args.push_back("kin.asc");
        const Outcome exported = Run(args);
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
        for (const char* matrix : {"kin.csv", "kin.ascii", "kin-semicolon.csv"}) {
            SCOPED_TRACE(std::string(matrix) + (choice.empty() ? "" : " " + choice[0]));
            args.back() = matrix;
            const Outcome run = Run(args);
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.err, "");
            // A matrix's head holds what its layout keeps of the labels and
            // units (the ASCII layout keeps the wavelengths' numbers only,
            // the CSV no time unit): its rows are the export's.
            if (choice.empty() || choice[0] != "--matrix") EXPECT_EQ(run.out, exported.out);
            else EXPECT_EQ(Rows(run.out), Rows(exported.out));
        }
    }
    // The round trips: the matrix written from a matrix is the same file.
    EXPECT_EQ(Run({"--matrix", "kin.csv"}).out, Read("kin.csv"));
    EXPECT_EQ(Run({"--matrix", "--matrix-format", "glotaran", "kin.ascii"}).out, Read("kin.ascii"));
    EXPECT_TRUE(Read("kin.ascii").starts_with("Quorvel series\r\ntime [s] \\ wavelength [nm]\r\n"
                                              "Wavelength explicit\r\nIntervalnr 9\r\n400\t437.5\t"))
        << Read("kin.ascii").substr(0, 120);
}

TEST_F(MatrixFilesTest, TheFitOfAMatrixIsTheFitOfItsExport) {
    for (const char* file : {"kin.asc", "kin.csv", "kin.ascii"}) {
        const std::string summary = std::string(file) + ".summary";
        const Outcome run = Run({"--fit", "exp1", "--at", "437.5", "--summary", summary, "-o", "t.dat", file});
        EXPECT_EQ(run.exitCode, 0) << run.err;
    }
    // The row without the file's name and the column's label (the ASCII
    // layout keeps "437.5" of "437.5 nm").
    const auto withoutName = [&](const std::string& name) {
        std::string text = Read(name + ".summary");
        const std::size_t row = text.find('\n') + 1;
        const std::size_t column = text.find(',', row);
        const std::size_t label = text.find(',', column + 1);
        return text.substr(0, row) + text.substr(column, label - column) + text.substr(text.find(',', label + 1));
    };
    EXPECT_EQ(withoutName("kin.csv"), withoutName("kin.asc"));
    EXPECT_EQ(withoutName("kin.ascii"), withoutName("kin.asc"));
}

// The text between separators `separator` of each line of `text`.
std::vector<std::vector<std::string>> Cells(const std::string& text, char separator) {
    // Quotes have no meaning here. An empty line gives one empty cell, "a,,b" gives three cells,
    // and a newline at the very end adds no further line.
    std::vector<std::vector<std::string>> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.ends_with('\r')) line.pop_back();
        std::vector<std::string> cells;
        std::size_t from = 0;
        for (std::size_t cut; (cut = line.find(separator, from)) != std::string::npos; from = cut + 1)
            cells.push_back(line.substr(from, cut - from));
        // The text after the last separator, or the whole line if it has none.
        cells.push_back(line.substr(from));
        lines.push_back(cells);
        at = end + 1;
    }
    return lines;
}

// --global reads every layout the plain conversion reads, its own --matrix
// output too: each gives the export's rows (the file's name apart).
TEST_F(MatrixFilesTest, TheGlobalFitOfAMatrixIsTheGlobalFitOfItsExport) {
    KineticsOptions options;
    options.records = 40;
    options.values = 12;
    Write("clean.asc", MakeExport(MakeKineticsSpec(options).spec));
    ASSERT_EQ(Run({"--matrix", "-o", "clean.csv", "clean.asc"}).exitCode, 0);
    ASSERT_EQ(Run({"--matrix", "--matrix-format", "glotaran", "-o", "clean.ascii", "clean.asc"}).exitCode, 0);
    const std::string csv = Read("clean.csv");
    std::string tabs = csv, semicolons = csv;
    for (char& c : tabs) c = c == ',' ? '\t' : c;
    for (char& c : semicolons) c = c == ',' ? ';' : c == '.' ? ',' : c;
    Write("clean-tab.txt", tabs);
    Write("clean-semicolon.csv", semicolons);
    // The ASCII layout's other orientation: one line per wavelength.
    const std::vector<std::vector<std::string>> ascii = Cells(Read("clean.ascii"), '\t');
    // Four head lines, the wavelengths at index 4, and at least one row from index 5 on; the
    // indexing below needs them all.
    ASSERT_GE(ascii.size(), 6u);
    // Intervalnr counts the times in this orientation, so it is the number of records, 40, and not
    // the 12 wavelengths.
    std::string timeExplicit = "t\r\nc\r\nTime explicit\r\nIntervalnr " + std::to_string(options.records) + "\r\n";
    for (std::size_t row = 5; row < ascii.size(); ++row) timeExplicit += ascii[row][0] + (row + 1 < ascii.size() ? " " : "\r\n");
    // Transposes the table: each output line is a wavelength followed by its value at every time.
    // Cell 0 of a row is the time, hence column + 1 for the value.
    for (std::size_t column = 0; column < ascii[4].size(); ++column) {
        timeExplicit += ascii[4][column];
        for (std::size_t row = 5; row < ascii.size(); ++row) timeExplicit += " " + ascii[row][column + 1];
        timeExplicit += "\r\n";
    }
    Write("clean-time.ascii", timeExplicit);

    // The rows without the file's name, each a line.
    const auto rowsOf = [&](const std::string& file) {
        // Each call overwrites s.csv, so its rows are read before the next run.
        const Outcome run = Run({"--global", "2", "--offset", "--summary", "s.csv", file});
        EXPECT_EQ(run.exitCode, 0) << file << ": " << run.err;
        EXPECT_EQ(run.err, "") << file;
        std::string rows;
        for (const std::vector<std::string>& cells : Cells(Read("s.csv"), ',')) {
            // Starting at 1 drops the file's name from each row, and the first heading with it.
            for (std::size_t i = 1; i < cells.size(); ++i) rows += cells[i] + ',';
            rows += '\n';
        }
        return rows;
    };
    const std::string exported = rowsOf("clean.asc");
    // Without a fit that succeeded, matching failure rows could pass as agreement.
    EXPECT_NE(exported.find(",ok,"), std::string::npos) << exported;
    for (const char* file : {"clean.csv", "clean.ascii", "clean-tab.txt", "clean-semicolon.csv", "clean-time.ascii"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(rowsOf(file), exported);
    }
}

TEST_F(MatrixFilesTest, ABadMatrixFailsAloneWithItsLocatedMessage) {
    Write("ragged.csv", "time,400,500\r\n0,1,2\r\n1,1\r\n");
    Write("bad.ascii", "t\nc\nWavelength explicit\nIntervalnr 2\n400 500\n0 1 x\n");
    Write("short.ascii", "t\nc\nTime explicit\nIntervalnr 3\n0 1\n400 1 2 3\n");
    // Text after a quoted cell's closing quote: refused, never cut to "1".
    Write("quoted.csv", "time;400;500\n0;\"1\"999;2\n");
    const std::set<std::string> before = Listing();
    // Four bad files come before a good one: the exit code is 1, the messages follow the order of
    // the arguments, and kin.csv must still be converted.
    const Outcome run =
        Run({"--output-dir", "out", "ragged.csv", "bad.ascii", "short.ascii", "quoted.csv", "kin.csv"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "ragged.csv:3: Line 3 has 1 value; the first line names 2 columns\n"
              "bad.ascii:6: 'x' is not a valid floating point value\n"
              "short.ascii: Intervalnr says 3 times; line 5 holds 2\n"
              "quoted.csv:2: Line 2, column 6: text after the closing quote of a quoted cell\n");
    EXPECT_FALSE(fs::exists(work_ / "out/quoted.dat"));
    EXPECT_EQ(Read("out/kin.dat"), Run({"kin.asc"}).out);
    EXPECT_FALSE(fs::exists(work_ / "out/ragged.dat"));
    EXPECT_FALSE(fs::exists(work_ / "out/bad.dat"));
    // An --at the labels cannot meet, on the line of labels.
    Write("named.csv", "time,a,b\n0,1,2\n");
    // The labels are names, not numbers, so --at has nothing to compare 400 with.
    EXPECT_EQ(Run({"--at", "400", "named.csv"}).err, "named.csv:1: The label 'a' has no wavelength to match --at\n");
    EXPECT_EQ(Run({"--column", "3", "named.csv"}).err,
              "named.csv: Column 3 is out of range: the export has 2 values per record\n");
}

TEST_F(MatrixFilesTest, MatrixFormatOption) {
    // Several files: NAME.ascii beside each, or in --output-dir.
    fs::remove(work_ / "kin.ascii");
    Write("other.csv", Read("kin.csv"));
    EXPECT_EQ(Run({"--matrix", "--matrix-format", "glotaran", "kin.asc", "other.csv"}).exitCode, 0);
    // The kin.ascii made in SetUp was removed above, so these bytes can only come from the run
    // over several files.
    EXPECT_EQ(Read("kin.ascii"), Run({"--matrix", "--matrix-format", "glotaran", "kin.asc"}).out);
    // Only the rows are compared, because other.csv no longer holds the time unit that the export
    // gives kin.ascii's head.
    EXPECT_EQ(Rows(Read("other.ascii")), Rows(Read("kin.ascii")));
    EXPECT_EQ(Run({"--matrix", "--matrix-format=glotaran", "--output-dir", "out", "kin.asc"}).exitCode, 0);
    EXPECT_EQ(Read("out/kin.ascii"), Read("kin.ascii"));

    // In turn: the format without --matrix, an unknown format, an empty one, and the option with
    // its value missing.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--matrix-format", "csv", "kin.asc"},
             {"--matrix", "--matrix-format", "xml", "kin.asc"},
             {"--matrix", "--matrix-format=", "kin.asc"},
             {"--matrix", "kin.asc", "--matrix-format"},
         }) {
        const std::set<std::string> before = Listing();
        const Outcome run = Run(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.starts_with("quorvel-convert: ")) << run.err;
        // Two newlines mean a message of exactly two lines.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
        // A refused command line must leave the folder's names as they were, with no output begun.
        EXPECT_EQ(Listing(), before);
    }
    EXPECT_NE(Run({"--help"}).out.find("\n      --matrix-format=F "), std::string::npos);
}

}  // namespace
}  // namespace quorvel
