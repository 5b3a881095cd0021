#include "loader/export_reading.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/error.h"
#include "loader/export_loader.h"
#include "loader/tests/loader_cases.h"

namespace quorvel {
namespace {

std::vector<std::string> Lines(const LineList& lines)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out.emplace_back(lines[i]);
    return out;
}

class ExportReadingTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = std::filesystem::temp_directory_path() / ("quorvel-reading-test-" + std::to_string(::getpid()));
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
    // The error LoadExportLinesWatched ends with, or "no error".
    static std::string ErrorOf(const std::string& path)
    {
        ReadWatch watch;
        try {
            LoadExportLinesWatched(path, watch);
        } catch (const Error& e) {
            return e.what();
        }
        return "no error";
    }

    std::filesystem::path folder_;
};

// The watched read gives the lines LoadExportLines gives, in every encoding
// and across its parts (a 9 MB export takes three), and says how far it came.
TEST_F(ExportReadingTest, GivesTheLinesOfLoadExportLines)
{
    std::string big;
    for (int i = 0; big.size() < (std::size_t{9} << 20); ++i)
        big += std::to_string(i) + "\t1.5\t2.5\t3.5\r\n";
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"UTF-8, CR LF", "a\r\nb\r\n"},
        {"UTF-16 with mark", loader_cases::Utf16("a\r\nb\u00e9\r\n", false)},
        {"Windows-1252", "a\nb\xe9\n"},
        {"rich text", "{\\rtf1 a\\par b}"},
        {"empty", ""},
        {"9 MB", big},
    };
    for (const auto& c : cases) {
        const std::string path = Write("e.asc", c.bytes);
        ReadWatch watch;
        int moves = 0;
        const LineList lines = LoadExportLinesWatched(path, watch, [&moves] { ++moves; });
        EXPECT_EQ(Lines(lines), Lines(LoadExportLines(path))) << c.name;
        EXPECT_EQ(watch.bytesRead.load(), c.bytes.size()) << c.name;
        EXPECT_EQ(watch.size.load(), c.bytes.size()) << c.name;
        if (c.bytes.size() > (std::size_t{8} << 20)) {
            EXPECT_GE(moves, 3) << c.name;
        }
    }
}

// A regular file's line past 1 MB is refused on its line, as the streamed
// reader refuses it (UTF-16 counted as its text); rich text, which that
// reader takes whole, is not measured by its raw lines.
TEST_F(ExportReadingTest, RefusesALineLongerThanOneMegabyteInARegularFile)
{
    const std::size_t limit = std::size_t{1} << 20;
    const struct {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"exactly 1 MB", "a\r\nb\r\n" + std::string(limit, 'x') + "\r\nd\r\n", "no error"},
        {"one byte more", "a\r\nb\r\n" + std::string(limit + 1, 'x') + "\r\nd\r\n", "Line 3 is longer than 1 MB"},
        {"NUL bytes, no break", std::string(3 * limit, '\0'), "Line 1 is longer than 1 MB"},
        {"UTF-16, 1 MB of text",
         loader_cases::Utf16("a\r\nb\r\n" + std::string(limit, 'x') + "\r\n", false), "no error"},
        {"UTF-16, one more",
         loader_cases::Utf16("a\r\nb\r\n" + std::string(limit + 1, 'x') + "\r\n", false),
         "Line 3 is longer than 1 MB"},
        {"rich text", "{\\rtf1 " + std::string(2 * limit, 'x') + "}", "no error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf(Write("long.asc", c.bytes)), c.error) << c.name;
}

// A cancel is heard at the next part: the read stops there, short of the end.
TEST_F(ExportReadingTest, StopsWhenCancelled)
{
    std::string lines;
    for (int i = 0; lines.size() < (std::size_t{20} << 20); ++i)
        lines += "1\t2\t3\t4\t5\t6\t7\t8\n";
    const std::string path = Write("big.asc", lines);
    ReadWatch watch;
    watch.cancel = true;
    EXPECT_THROW(LoadExportLinesWatched(path, watch), ReadCancelled);
    EXPECT_EQ(watch.bytesRead.load(), 0u);

    ReadWatch halfway;
    EXPECT_THROW(LoadExportLinesWatched(path, halfway, [&halfway] { halfway.cancel = true; }), ReadCancelled);
    EXPECT_GT(halfway.bytesRead.load(), 0u);
    EXPECT_LT(halfway.bytesRead.load(), halfway.size.load());
}

// On its own thread: the end is told once the result can be taken, the
// lines are handed over once, a failure comes back as thrown, and a reading
// dropped halfway stops without waiting for the end.
TEST_F(ExportReadingTest, ReadsOnAThreadOfItsOwn)
{
    const std::string path = Write("e.asc", "a\nb\n");
    std::mutex mutex;
    std::condition_variable told;
    int tellings = 0;
    {
        ExportReading reading(path, [&] {
            const std::lock_guard lock(mutex);
            ++tellings;
            told.notify_all();
        });
        std::unique_lock lock(mutex);
        // The one part, then the end.
        ASSERT_TRUE(told.wait_for(lock, std::chrono::seconds(10), [&] { return tellings == 2; }));
        EXPECT_TRUE(reading.Finished());
        lock.unlock();
        EXPECT_EQ(Lines(reading.TakeLines()), (std::vector<std::string>{"a", "b", ""}));
        EXPECT_EQ(reading.TakeLines().size(), 1u);  // one empty line: nothing kept
    }

    ExportReading missing((folder_ / "missing.asc").string(), nullptr);
    try {
        missing.TakeLines();
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot open file " + (folder_ / "missing.asc").string(), 0), 0u)
            << e.what();
    }

    const std::string big = Write("big.asc", std::string(std::size_t{40} << 20, '\n'));
    ExportReading dropped(big, nullptr);
    dropped.Cancel();
    EXPECT_THROW(dropped.TakeLines(), ReadCancelled);
    EXPECT_TRUE(dropped.Cancelled());
}

}  // namespace
}  // namespace quorvel
