#include "loader/export_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/error.h"
#include "loader/tests/loader_cases.h"

namespace quorvel {
namespace {

using namespace std::string_literals;

using loader_cases::TextCase;

std::string PrintCaseName(const testing::TestParamInfo<TextCase>& info) { return info.param.name; }

std::vector<std::string> Lines(const LineList& lines)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out.emplace_back(lines[i]);
    return out;
}

// The lines a caller gets straight from the bytes, split where they lie or
// through the text, must be the lines of the text.
void ExpectLinesOfText(const LineList& lines, const std::string& text)
{
    EXPECT_EQ(Lines(lines), Lines(LineList(text)));
}

class BytesToText : public testing::TestWithParam<TextCase> {};

TEST_P(BytesToText, GivesTheTextAnEditPaneShows)
{
    EXPECT_EQ(ExportBytesToText(GetParam().bytes), GetParam().text);
    ExpectLinesOfText(ExportBytesToLines(GetParam().bytes), GetParam().text);
}

// --- Plain text -------------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(PlainText, BytesToText, testing::ValuesIn(loader_cases::PlainTextCases()), PrintCaseName);

// The scan looks at 16 bytes at a time, and once the CRs dropped so far put
// writing a block behind reading, the text moves down a block at a time: a
// CR or a non-ASCII byte must be seen wherever it falls in or across those
// blocks, in both regimes, and behind a byte order mark.
TEST(PlainTextScan, SeesBreaksAndBytesAtEveryOffset)
{
    struct Insert {
        std::string bytes;
        std::string text;
    };
    const Insert inserts[] = {
        {"\r\n", "\n"},
        {"\r", "\n"},
        {"\xC2\xB5", "\xC2\xB5"},
        {"\xB5", "\xC2\xB5"},
        {"\xE2\x82\xAC\r\n", "\xE2\x82\xAC\n"},
        {"\r\r\n\n", "\n\n\n"},
    };
    // A lone 0xB5 makes the whole text Windows-1252, which keeps the BOM.
    const std::string bomIn1252 = "\xC3\xAF\xC2\xBB\xC2\xBF";
    struct Lead {
        std::string bytes;
        std::string text;
        std::string textIn1252;
    };
    std::vector<Lead> leads = {{"", "", ""}, {"x\r\n", "x\n", "x\n"}};
    // Behind a BOM and k CR LF lines, writing trails reading by k + 3 bytes:
    // less than a block, just under, just a block, and well past it.
    for (int lines : {0, 11, 12, 13, 20}) {
        Lead lead{"\xEF\xBB\xBF", "", bomIn1252};
        for (int k = 0; k < lines; ++k) {
            lead.bytes += "L\r\n";
            lead.text += "L\n";
            lead.textIn1252 += "L\n";
        }
        leads.push_back(lead);
    }
    for (const auto& lead : leads) {
        for (const Insert& insert : inserts) {
            const std::string& leadText = insert.bytes == "\xB5" ? lead.textIn1252 : lead.text;
            for (std::size_t before = 0; before <= 33; ++before) {
                const std::string head(before, 'a');
                const std::string tail(19, 'b');
                const std::string bytes = lead.bytes + head + insert.bytes + tail + "\r\n" + tail;
                const std::string text = leadText + head + insert.text + tail + "\n" + tail;
                EXPECT_EQ(ExportBytesToText(bytes), text) << "after " << lead.bytes.size() << " + " << before << " bytes";
                ExpectLinesOfText(ExportBytesToLines(bytes), text);
                // All LF and all CR LF are split where they lie: a break at any offset counts.
                for (const char* lf : {"\n", "\r\n"}) {
                    std::string uniform = bytes;
                    for (std::size_t at = 0; (at = uniform.find("\r\n", at)) != std::string::npos;)
                        uniform.replace(at, 2, lf), at += std::strlen(lf);
                    ExpectLinesOfText(ExportBytesToLines(uniform), ExportBytesToText(uniform));
                }
            }
        }
    }
}

// --- Rich text --------------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(RichText, BytesToText, testing::ValuesIn(loader_cases::RichTextCases()), PrintCaseName);

TEST(RichTextNesting, DeepGroupsNeitherCrashNorLoseText)
{
    const std::string open(100'000, '{');
    const std::string close(100'000, '}');
    const TextCase cases[] = {
        {"Balanced", "{\\rtf1 a" + open + "b" + close + "c}", "abc"},
        {"InsideSkippedGroup", "{\\rtf1 a{\\*" + open + "b" + close + "}c}", "ac"},
        {"Unclosed", "{\\rtf1 " + open + "x", "{\\rtf1 " + open + "x"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(ExportBytesToText(c.bytes), c.text) << c.name;
}

// --- Files ------------------------------------------------------------------

class ExportFile : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = std::filesystem::temp_directory_path() /
                  ("quorvel-loader-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::permissions(folder_ / "locked.txt", std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = (folder_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // The error of LoadExportFile, which LoadExportLines must give too.
    static std::string ErrorOf(const std::string& path)
    {
        std::string error = "no error";
        try {
            LoadExportFile(path);
        } catch (const Error& e) {
            error = e.what();
        }
        try {
            LoadExportLines(path);
            EXPECT_EQ(error, "no error") << "LoadExportLines";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), error) << "LoadExportLines";
        }
        return error;
    }

    std::filesystem::path folder_;
};

TEST_F(ExportFile, LoadsTheTextOfTheBytes)
{
    const TextCase cases[] = {
        {"Empty", "", ""},
        {"Latin1WithCrLf", "x\r\n1\xB5m\r\n", "x\n1\xC2\xB5m\n"},
        {"Utf8WithBom", "\xEF\xBB\xBFx\ny\n", "x\ny\n"},
        {"RichText", "{\\rtf1 a\\par b\\par}", "a\nb\n"},
        {"Utf8WithCrLf", "x\r\n1 \xC2\xB5m\r\n", "x\n1 \xC2\xB5m\n"},
        {"LoneCr", "x\r\ny\rz", "x\ny\nz"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(LoadExportFile(Write(c.name, c.bytes)), c.text) << c.name;
        ExpectLinesOfText(LoadExportLines(Write(c.name, c.bytes)), c.text);
    }
}

TEST_F(ExportFile, CannotOpenMissingFileOrFolder)
{
    for (const std::string& path : {(folder_ / "missing.txt").string(), folder_.string(), std::string()})
        EXPECT_EQ(ErrorOf(path), "Cannot open file " + path);
}

TEST_F(ExportFile, CannotOpenWithoutPermission)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const std::string path = Write("locked.txt", "x");
    std::filesystem::permissions(path, std::filesystem::perms::none);
    EXPECT_EQ(ErrorOf(path), "Cannot open file " + path);
}

// Opening the process's own memory works, reading its first page does not.
TEST_F(ExportFile, ReadFailingAfterOpen)
{
    const std::string path = "/proc/self/mem";
    if (::access(path.c_str(), R_OK) != 0)
        GTEST_SKIP() << path << " is not available";
    EXPECT_EQ(ErrorOf(path), "Failed to Load Stream");
}

// The messages stay the window's; the batch command adds the system's
// reason, which each failure carries.
TEST_F(ExportFile, FailuresCarryTheSystemReason)
{
    struct Case {
        std::string path;
        int errorNumber;  // 0: any reason but none
    };
    const Case cases[] = {
        {(folder_ / "missing.txt").string(), ENOENT},
        {(folder_ / "missing" / "a.txt").string(), ENOENT},
        {folder_.string(), EISDIR},
        {"", ENOENT},
        {"/proc/self/mem", 0},
    };
    for (const Case& c : cases) {
        for (const auto& load : {+[](const std::string& p) { LoadExportFile(p); },
                                 +[](const std::string& p) { LoadExportLines(p); }}) {
            try {
                load(c.path);
                ADD_FAILURE() << c.path << " loaded";
            } catch (const Error& e) {
                if (c.errorNumber != 0)
                    EXPECT_EQ(e.errorNumber(), c.errorNumber) << c.path;
                else
                    EXPECT_NE(e.errorNumber(), 0) << c.path;
            }
        }
    }
}

// A pipe has no size up front, so the read has to grow as the bytes come.
TEST_F(ExportFile, ReadsAPipeToItsEnd)
{
    const std::string path = (folder_ / "pipe").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    std::string bytes;
    for (int i = 0; i < 40'000; ++i)
        bytes += std::to_string(i) + "\r\n";
    std::string text;
    for (int i = 0; i < 40'000; ++i)
        text += std::to_string(i) + "\n";
    std::string loaded;
    {
        loader_cases::FifoWriter writer(path, bytes);
        loaded = LoadExportFile(path);
    }
    EXPECT_EQ(loaded, text);

    loader_cases::FifoWriter lineWriter(path, bytes);
    const LineList lines = LoadExportLines(path);
    lineWriter.Finish();
    ExpectLinesOfText(lines, text);
}

}  // namespace
}  // namespace quorvel
