// The stream must give, line for line, what the loader gives from the
// whole bytes, whatever its buffer's size and however the lines are asked
// for; and the conversion over it must end in the same table or error.

#include "loader/export_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/error.h"
#include "conversion/peak_trace.h"
#include "conversion/table_writer.h"
#include "loader/export_loader.h"
#include "loader/tests/loader_cases.h"
#include "tools/export_generator.h"

namespace quorvel {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;
using loader_cases::Utf16;
using loader_cases::Utf16Bytes;
using loader_cases::WithBreaks;

// Tiny buffers put every piece boundary inside a CR LF, a UTF-8 sequence,
// a UTF-16 unit or a surrogate pair somewhere; the default is what callers
// get.
const std::size_t kBufferSizes[] = {1, 2, 3, 7, 64, 4096, ExportStream::kDefaultBufferSize};

Lines LoaderLines(const std::string& bytes)
{
    const LineList lines = ExportBytesToLines(bytes);
    Lines out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out.emplace_back(lines[i]);
    return out;
}

// Line 0, 1, ... until the source has no more.
Lines AllLines(LineSource& source)
{
    Lines out;
    while (const auto line = source.Line(static_cast<long long>(out.size())))
        out.emplace_back(*line);
    return out;
}

struct StreamCase {
    std::string name;
    std::string bytes;
};

// UTF-8 exports that hold a byte of 0x80 or above in a line of their own,
// well before or after whatever settles UTF-8 against Windows-1252: the
// stream gives the first such line before it has read the rest.
std::vector<StreamCase> EncodingDecisionCases()
{
    const std::string ascii = "a;1\r\nb;2\r\n";
    std::string padding;
    for (int k = 0; k < 40; ++k)
        padding += "filler line " + std::to_string(k) + "\r\n";
    return {
        {"Utf8HighLineEarly", ascii + "\xC2\xB5m\r\n" + padding + "end"},
        {"InvalidByteLate", ascii + "\xC2\xB5m\r\n" + padding + "bad \xB5\r\n"},
        {"InvalidByteEarly", ascii + "\xB5m\r\n" + padding + "\xC2\xB5m"},
        {"CutSequenceAtEnd", ascii + "\xC2\xB5m\r\n" + padding + "\xE2\x82"},
        {"BomThenValid", "\xEF\xBB\xBF" + ascii + padding + "\xE2\x82\xAC"},
        {"BomThenInvalidLate", "\xEF\xBB\xBF" + ascii + padding + "\xFF"},
        {"BomAloneOnItsLine", "\xEF\xBB\xBF\r\n" + padding},
        {"AsciiThroughout", ascii + padding},
    };
}

// Lines longer than most buffers, with and without a break after them.
std::vector<StreamCase> LongLineCases()
{
    const std::string longLine(10'000, 'x');
    return {
        {"LongFirstLine", longLine + "\r\nshort\r\n"},
        {"LongLastLineWithoutBreak", "short\n" + longLine},
        {"LongHighLine", "a\n" + longLine + "\xC3\xA9" + longLine + "\nb"},
        {"LongWindows1252Line", "a\r" + longLine + "\xE9" + longLine + "\rb"},
    };
}

std::vector<StreamCase> Utf16Cases()
{
    std::vector<StreamCase> cases;
    for (const bool bigEndian : {false, true}) {
        const std::string order = bigEndian ? "BE" : "LE";
        for (const std::string lineBreak : {"\r\n", "\n", "\r"}) {
            cases.push_back({"Utf16" + order + "Twin" + std::to_string(lineBreak.size()) + lineBreak.substr(0, 1),
                             Utf16(WithBreaks(loader_cases::kTwinText + "\n", lineBreak), bigEndian)});
        }
        cases.push_back({"Utf16" + order + "BadSurrogates",
                         Utf16("", bigEndian) + Utf16Bytes(u"a\xD83D\r\n\xDE00\xD83D\xD83D\xDE00\r\nb\xD83D", bigEndian) + "c"});
        cases.push_back({"Utf16" + order + "MarkOnly", Utf16("", bigEndian)});
    }
    return cases;
}

// Small generated exports, whole or broken, in each encoding and line end
// the loader reads: for the conversion over the stream.
std::vector<StreamCase> ExportCases()
{
    std::vector<StreamCase> cases;
    for (const std::string lineEnd : {"\r\n", "\n", "\r"}) {
        ExportSpec series = RandomExportSpec(4, 5, 7);
        series.lineEnd = lineEnd;
        const std::string name = "Export" + std::to_string(lineEnd.size()) + (lineEnd == "\r" ? "Cr" : "");
        const std::string bytes = MakeExport(series);
        cases.push_back({name, bytes});
        cases.push_back({name + "Utf16LE", Utf16(bytes, false)});
        cases.push_back({name + "Utf16BE", Utf16(bytes, true)});
        cases.push_back({name + "Bom", "\xEF\xBB\xBF" + bytes});
        // A micro sign on a time line's padding: one character in UTF-8,
        // two in Windows-1252, where a late invalid byte makes them so.
        ExportSpec padded = series;
        padded.times[1] += "\xC2\xB5";
        cases.push_back({name + "Utf8Padding", MakeExport(padded)});
        cases.push_back({name + "Windows1252Late", MakeExport(padded) + "\xFF"});
        ExportSpec broken = series;
        broken.values[2][3] = "1,x";
        cases.push_back({name + "BadValue", MakeExport(broken)});
        std::string cut = bytes;
        cut.resize(cut.size() * 2 / 3);
        cases.push_back({name + "Cut", cut});
    }
    return cases;
}

std::vector<StreamCase> AllCases()
{
    std::vector<StreamCase> cases;
    for (const auto& c : loader_cases::PlainTextCases())
        cases.push_back({std::string("Plain") + c.name, c.bytes});
    for (const auto& c : loader_cases::RichTextCases())
        cases.push_back({std::string("Rich") + c.name, c.bytes});
    for (auto part : {EncodingDecisionCases, LongLineCases, Utf16Cases, ExportCases}) {
        for (auto& c : part())
            cases.push_back(std::move(c));
    }
    return cases;
}

TEST(ExportStream, GivesTheLoadersLinesAtEveryBufferSize)
{
    for (const StreamCase& c : AllCases()) {
        const Lines expected = LoaderLines(c.bytes);
        for (const std::size_t size : kBufferSizes) {
            SCOPED_TRACE(c.name + ", buffer " + std::to_string(size));
            ExportStream stream(ExportStream::InMemory{c.bytes}, size);
            EXPECT_EQ(AllLines(stream), expected);
            stream.Rewind();
            EXPECT_EQ(AllLines(stream), expected) << "second pass";
        }
    }
}

// The conversion asks for lines in rising order with gaps, sometimes the
// same one twice; the stream also copes with lower ones (a new pass) and
// with lines past the end.
TEST(ExportStream, GivesAnyLineInAnyOrder)
{
    for (const StreamCase& c : AllCases()) {
        const Lines expected = LoaderLines(c.bytes);
        const auto count = static_cast<long long>(expected.size());
        for (const std::size_t size : {std::size_t{1}, std::size_t{7}, ExportStream::kDefaultBufferSize}) {
            SCOPED_TRACE(c.name + ", buffer " + std::to_string(size));
            ExportStream stream(ExportStream::InMemory{c.bytes}, size);
            for (const long long step : {3LL, 2LL, 5LL}) {
                stream.Rewind();
                for (long long i = step - 1; i < count; i += step) {
                    ASSERT_EQ(stream.Line(i), expected[i]) << "every " << step << "th, line " << i;
                    ASSERT_EQ(stream.Line(i), expected[i]) << "asked twice, line " << i;
                }
            }
            EXPECT_EQ(stream.Line(count - 1), expected.back()) << "the last line, backwards";
            EXPECT_EQ(stream.Line(0), expected.front()) << "line 0, backwards";
            EXPECT_EQ(stream.Line(count), std::nullopt);
            EXPECT_EQ(stream.Line(count + 5), std::nullopt);
            EXPECT_EQ(stream.Line(-1), std::nullopt);
            EXPECT_EQ(stream.Line(count - 1), expected.back()) << "after the end";
        }
    }
}

// A later pass goes straight to a place noted on an earlier one; on a long
// file the places thin out to stay bounded, and must stay right.
TEST(ExportStream, FindsLinesOfALongFileAgainOnLaterPasses)
{
    std::string bytes;
    Lines expected;
    // Over two million lines: the places thin out twice.
    for (int k = 0; k < 2'200'000; ++k) {
        // Blank lines among them, and line ends of each kind, so that places
        // fall after each and on lines that are a bare LF.
        expected.push_back(k % 5 == 4 ? "" : "line " + std::to_string(k));
        bytes += expected.back() + (k % 3 == 0 ? "\r\n" : k % 3 == 1 ? "\n" : "\r");
    }
    expected.emplace_back();
    for (const std::size_t size : {std::size_t{7}, std::size_t{4096}, ExportStream::kDefaultBufferSize}) {
        SCOPED_TRACE("buffer " + std::to_string(size));
        ExportStream stream(ExportStream::InMemory{bytes}, size);
        ASSERT_EQ(AllLines(stream), expected);
        for (const long long step : {997LL, 64LL, 12'345LL}) {
            stream.Rewind();
            for (long long i = step / 2; i < static_cast<long long>(expected.size()); i += step)
                ASSERT_EQ(stream.Line(i), expected[static_cast<std::size_t>(i)]) << "every " << step << "th, line " << i;
        }
    }
}

// A table, or the message and where the failing field stands.
struct Outcome {
    Lines table;
    std::string error;
    std::optional<FieldLocation> location;
};

Outcome Convert(LineSource& lines, char separator)
{
    Outcome outcome;
    try {
        const PeakTrace trace = ExtractTrace(lines, separator, true);
        outcome.table = TableLines(trace.times, trace.values, separator);
    } catch (const Error& e) {
        outcome.error = e.what();
        outcome.location = e.location();
    }
    return outcome;
}

void ExpectSameOutcome(const Outcome& got, const Outcome& wanted)
{
    EXPECT_EQ(got.table, wanted.table);
    EXPECT_EQ(got.error, wanted.error);
    ASSERT_EQ(got.location.has_value(), wanted.location.has_value());
    if (got.location) {
        EXPECT_EQ(got.location->line, wanted.location->line);
        EXPECT_EQ(got.location->begin, wanted.location->begin);
        EXPECT_EQ(got.location->length, wanted.location->length);
    }
}

TEST(ExportStream, ConvertsAsTheLoadedLines)
{
    for (const StreamCase& c : AllCases()) {
        const LineList loaded = ExportBytesToLines(c.bytes);
        for (const char separator : {',', '.'}) {
            LineListSource source(loaded);
            const Outcome wanted = Convert(source, separator);
            for (const std::size_t size : kBufferSizes) {
                SCOPED_TRACE(c.name + ", buffer " + std::to_string(size) + ", separator " + separator);
                ExportStream stream(ExportStream::InMemory{c.bytes}, size);
                ExpectSameOutcome(Convert(stream, separator), wanted);
            }
        }
    }
}

// --- Files ------------------------------------------------------------------

class ExportStreamFile : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = std::filesystem::temp_directory_path() / ("quorvel-stream-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = (folder_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::filesystem::path folder_;
};

TEST_F(ExportStreamFile, GivesTheLinesOfLoadExportLines)
{
    for (const StreamCase& c : AllCases()) {
        const std::string path = Write(c.name, c.bytes);
        const LineList loaded = LoadExportLines(path);
        Lines expected;
        for (std::size_t i = 0; i < loaded.size(); ++i)
            expected.emplace_back(loaded[i]);
        for (const std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, ExportStream::kDefaultBufferSize}) {
            SCOPED_TRACE(c.name + ", buffer " + std::to_string(size));
            ExportStream stream(path, size);
            EXPECT_EQ(AllLines(stream), expected);
            stream.Rewind();
            EXPECT_EQ(AllLines(stream), expected) << "second pass";
        }
    }
}

// The errors of LoadExportLines, with the system's reason: opening fails in
// the constructor, reading in Line.
TEST_F(ExportStreamFile, FailsAsTheLoaderFails)
{
    struct Case {
        std::string path;
        int errorNumber;
    };
    for (const Case& c : {Case{(folder_ / "missing.txt").string(), ENOENT}, Case{folder_.string(), EISDIR},
                          Case{"", ENOENT}}) {
        try {
            ExportStream stream(c.path);
            ADD_FAILURE() << c.path << " opened";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), "Cannot open file " + c.path);
            EXPECT_EQ(e.errorNumber(), c.errorNumber) << c.path;
        }
    }
    // Opening the process's own memory works, reading its first page does not.
    if (::access("/proc/self/mem", R_OK) == 0) {
        ExportStream stream("/proc/self/mem");
        try {
            stream.Line(0);
            ADD_FAILURE() << "/proc/self/mem read";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Failed to Load Stream");
            EXPECT_NE(e.errorNumber(), 0);
        }
    }
}

// A file read piece by piece is read again on each pass: one that changed
// since it was opened (its size, its modification time, or its bytes, which
// change the change time) fails the next pass with a message of its own,
// and so does a pass that finds lines gone which an earlier pass gave.
TEST_F(ExportStreamFile, AFileThatChangesBetweenPassesSaysSo)
{
    const std::string text = MakeExport(RandomExportSpec(200, 5, 3));
    const auto changed = [](const std::string& path) { return path + " changed while it was read"; };
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> change;
    };
    const Case cases[] = {
        {"cut", [&](const std::string& path) { std::filesystem::resize_file(path, text.size() / 2); }},
        {"grown", [](const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::app) << "x\r\n"; }},
        {"touched",
         [](const std::string& path) {
             const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         }},
        {"same size and times, other bytes",
         [&](const std::string& path) {
             struct stat before {};
             ASSERT_EQ(::stat(path.c_str(), &before), 0);
             std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
             file.seekp(static_cast<std::streamoff>(text.size() / 2));
             file.put(text[text.size() / 2] == '7' ? '8' : '7');
             file.close();
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("changing.asc", text);
        ExportStream stream(path, 4096);
        EXPECT_FALSE(AllLines(stream).empty());
        stream.Rewind();  // unchanged: a pass as any other
        c.change(path);
        try {
            stream.Rewind();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Changed);
            EXPECT_EQ(e.what(), changed(path));
        }
    }

    // Cut while a later pass reads it: the lines gone are not "missing".
    const std::string path = Write("cut-while-read.asc", text);
    ExportStream stream(path, 4096);
    const std::size_t count = AllLines(stream).size();
    stream.Rewind();
    ASSERT_TRUE(stream.Line(10));
    std::filesystem::resize_file(path, text.size() / 3);
    try {
        stream.Line(static_cast<long long>(count) - 2);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Changed);
        EXPECT_EQ(e.what(), changed(path));
    }
}

// A pipe cannot be read twice: it is read whole, and both passes work.
TEST_F(ExportStreamFile, ReadsAPipeWhole)
{
    const std::string path = (folder_ / "pipe").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const std::string bytes = MakeExport(RandomExportSpec(3, 4, 1));
    loader_cases::FifoWriter writer(path, bytes);
    ExportStream stream(path, 7);
    writer.ReaderOpened();
    const Lines first = AllLines(stream);
    writer.Finish();
    EXPECT_EQ(first, LoaderLines(bytes));
    stream.Rewind();
    EXPECT_EQ(AllLines(stream), first);
}

// A FIFO is read when a program writes to it, and refused at once, with
// the reason, when none does: opening it never waits.
TEST_F(ExportStreamFile, FifoWithoutWriterFailsAtOnce)
{
    const std::string path = (folder_ / "fifo").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    try {
        ExportStream stream(path);
        stream.Line(0);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::CannotOpen);
        EXPECT_EQ(e.what(), "Cannot open file " + path + ": no program is writing to it");
    }
}

// A line is read up to 1 MB (1 048 576 bytes) and refused past it, located
// on its line, whether it is asked for or only passed, in UTF-8 and in
// UTF-16 (counted as the text it decodes to), and across CR LF breaks;
// after the refusal the stream reads from the start again.
TEST(ExportStream, RefusesALineLongerThanOneMegabyte)
{
    const std::size_t limit = std::size_t{1} << 20;
    const struct {
        const char* name;
        std::size_t length;
        bool refused;
    } lengths[] = {{"exactly 1 MB", limit, false}, {"one byte more", limit + 1, true}, {"2 MB", 2 * limit, true}};
    for (const auto& l : lengths) {
        const std::string text = "a\r\nb\r\n" + std::string(l.length, 'x') + "\r\nd\r\n";
        for (const bool utf16 : {false, true}) {
            const std::string bytes = utf16 ? Utf16(text, false) : text;
            for (const long long asked : {2LL, 3LL}) {  // the long line itself, or the line after it
                SCOPED_TRACE(std::string(l.name) + (utf16 ? " UTF-16" : " UTF-8") + " line " + std::to_string(asked));
                ExportStream stream(ExportStream::InMemory{bytes}, 4096);
                try {
                    const std::optional<std::string_view> line = stream.Line(asked);
                    EXPECT_FALSE(l.refused) << "no error";
                    EXPECT_EQ(line, asked == 2 ? std::string(l.length, 'x') : "d");
                } catch (const Error& e) {
                    EXPECT_TRUE(l.refused) << e.what();
                    EXPECT_STREQ(e.what(), "Line 3 is longer than 1 MB");
                    ASSERT_TRUE(e.location());
                    EXPECT_EQ(e.location()->line, 3);
                }
                EXPECT_EQ(stream.Line(0), "a");
                EXPECT_EQ(stream.Line(1), "b");
            }
        }
    }
}

// What is read once (a pipe) is held whole, but a line past the limit stops
// the reading there: a writer that never ends is not read to its end.
TEST_F(ExportStreamFile, StopsAnEndlessPipeAtTheLongLine)
{
    const std::string path = (folder_ / "pipe").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    loader_cases::FifoWriter writer(path, "a\nb\n", /*endless=*/true);
    try {
        ExportStream stream(path, 7);
        writer.ReaderOpened();
        stream.Line(0);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Line 3 is longer than 1 MB");
    }
    writer.Finish();
}

// Lines of a normal length without end, as `yes "0.5,1,2"` writes them:
// the reading stops at kMaxReadOnceBytes with its error, through the stream
// and the whole-file loader alike, instead of filling memory.
TEST_F(ExportStreamFile, StopsAnEndlessPipeOfShortLinesAtTheInputLimit)
{
    const std::string path = (folder_ / "pipe").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    std::string rows;
    for (int k = 0; k < 4096; ++k)
        rows += "0.5,1,2\n";
    const std::string message =
        "The input is longer than 128 MiB, the most read from a pipe or device; save it to a file to read it";
    const std::function<void()> readers[] = {
        [&] {
            ExportStream stream(path);
            stream.Line(0);
        },
        [&] { LoadExportLines(path); },
    };
    for (const auto& read : readers) {
        loader_cases::FifoWriter writer(path, "time,1,2\n", /*endless=*/true, rows);
        try {
            read();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), message.c_str());
        }
        writer.Finish();
    }
}

}  // namespace
}  // namespace quorvel
