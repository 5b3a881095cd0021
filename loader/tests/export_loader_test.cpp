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

namespace quorvel {
namespace {

using namespace std::string_literals;

struct TextCase {
    const char* name;
    std::string bytes;
    std::string text;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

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

INSTANTIATE_TEST_SUITE_P(PlainText, BytesToText, testing::Values(
    TextCase{"Empty", "", ""},
    TextCase{"Lf", "a\nb", "a\nb"},
    TextCase{"CrLf", "a\r\nb", "a\nb"},
    TextCase{"LoneCr", "a\rb", "a\nb"},
    TextCase{"Mixed", "a\r\nb\nc\rd", "a\nb\nc\nd"},
    TextCase{"CrBeforeCrLf", "a\r\r\nb", "a\n\nb"},
    TextCase{"LfCrIsTwoBreaks", "a\n\rb", "a\n\nb"},
    TextCase{"FinalCrLf", "a\r\nb\r\n", "a\nb\n"},
    TextCase{"FinalCr", "a\rb\r", "a\nb\n"},
    TextCase{"CrLfThenFinalCr", "a\r\nb\r", "a\nb\n"},
    TextCase{"OnlyBreaks", "\r\n\r\r\n", "\n\n\n"},
    TextCase{"NulKept", "a\0b\r\n\0"s, "a\0b\n\0"s},
    TextCase{"Bom", "\xEF\xBB\xBF" "a\r\nb", "a\nb"},
    TextCase{"BomOnly", "\xEF\xBB\xBF", ""},
    TextCase{"Utf8Kept", "1 \xC2\xB5m \xE2\x82\xAC \xF0\x9F\x98\x80\r\n", "1 \xC2\xB5m \xE2\x82\xAC \xF0\x9F\x98\x80\n"},
    // Not UTF-8, so every byte is its Windows-1252 character.
    TextCase{"MicroSign", "1\xB5m", "1\xC2\xB5m"},
    TextCase{"Euro", "5\x80\r\n", "5\xE2\x82\xAC\n"},
    TextCase{"Undefined1252Bytes", "\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
    TextCase{"Overlong", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
    TextCase{"EncodedSurrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
    TextCase{"PastU10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
    TextCase{"TruncatedAtEnd", "a\xE2\x82", "a\xC3\xA2\xE2\x80\x9A"},
    TextCase{"StrayContinuation", "\xC2\xB5\xB5", "\xC3\x82\xC2\xB5\xC2\xB5"},
    // The BOM is only dropped from UTF-8; otherwise it is three characters.
    TextCase{"BomBeforeLatin1", "\xEF\xBB\xBF\xB5", "\xC3\xAF\xC2\xBB\xC2\xBF\xC2\xB5"},
    TextCase{"RtfIsCaseSensitive", "{\\RTF1 a\\par}", "{\\RTF1 a\\par}"}),
    PrintCaseName);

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

// A document as a rich-edit pane writes it, with every table, group and
// escape a reader has to pass over or decode.
const char kRichTextDocument[] =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat"
    "{\\fonttbl{\\f0\\fnil\\fcharset0 Sans;}{\\f1\\fmodern Mono;}}\r\n"
    "{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
    "{\\*\\generator quorvel-test 1.0;}\\viewkind4\\uc1 \r\n"
    "\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang7 time\\tab lambda\\par\r\n"
    "0,5\\tab 12\\'e9\\par\r\n"
    "{\\pict\\wmetafile8\\picw100\\pich100 0100090000035000\r\n0a0b}"
    "price \\u8364?\\~5 \\{a\\} \\\\b\\line\r\n"
    "{\\cf1\\b bold}\\b0  end\\par\r\n"
    "}\r\n";

INSTANTIATE_TEST_SUITE_P(RichText, BytesToText, testing::Values(
    TextCase{"Document", kRichTextDocument,
             "time\tlambda\n0,5\t12\xC3\xA9\nprice \xE2\x82\xAC\xC2\xA0" "5 {a} \\b\nbold end\n"},
    TextCase{"WithoutFinalPar", "{\\rtf1 a\\par b}", "a\nb"},
    TextCase{"SourceLineBreaksIgnored", "{\\rtf1 ab\r\ncd\n\\par\r\n}", "abcd\n"},
    TextCase{"BackslashLineBreakIsPar", "{\\rtf1 a\\\nb\\\r\nc}", "a\nb\nc"},
    TextCase{"OneDelimiterSpaceEaten", "{\\rtf1\\b  two\\b0  \\fs20 x}", " two x"},
    TextCase{"NegativeUnicode", "{\\rtf1\\u-240?}", "\xEF\xBC\x90"},
    TextCase{"SurrogatePair", "{\\rtf1\\u-10179?\\u-8704?}", "\xF0\x9F\x98\x80"},
    TextCase{"UnpairedHighSurrogate", "{\\rtf1\\u-10179?x}", "\xEF\xBF\xBDx"},
    TextCase{"UnpairedLowSurrogate", "{\\rtf1 x\\u-8704?}", "x\xEF\xBF\xBD"},
    TextCase{"NoFallback", "{\\rtf1\\uc0\\u181 x}", "\xC2\xB5x"},
    TextCase{"FallbackCountsEscapesAndWords", "{\\rtf1\\uc3\\u8364\\'80\\b E x}", "\xE2\x82\xAC x"},
    TextCase{"FallbackCountScopedToGroup", "{\\rtf1{\\uc2\\u181 ab}\\u181 cd}", "\xC2\xB5\xC2\xB5" "d"},
    TextCase{"FallbackEndsAtGroupEdge", "{\\rtf1\\uc3\\u181{x}}", "\xC2\xB5x"},
    TextCase{"Latin1CodePage", "{\\rtf1\\ansi\\ansicpg28591 \\'80\\'B5}", "\xC2\x80\xC2\xB5"},
    TextCase{"OtherCodePageReadAs1252", "{\\rtf1\\ansi\\ansicpg1251 \\'80}", "\xE2\x82\xAC"},
    TextCase{"RawHighByteInCodePage", "{\\rtf1 1\xB5m}", "1\xC2\xB5m"},
    TextCase{"HexLineBreak", "{\\rtf1 a\\'0d\\'0ab\\'0dc}", "a\nb\nc"},
    TextCase{"NamedCharacter", "{\\rtf1 1\\endash 2}", "1\xE2\x80\x93" "2"},
    TextCase{"BinarySkipsBracesAndBackslashes", "{\\rtf1 a{\\pict\\bin4 }{\\x}b}", "ab"},
    TextCase{"BinaryOutsidePicture", "{\\rtf1 a\\bin3 xyzb}", "ab"},
    TextCase{"StarredGroupWithNesting", "{\\rtf1 a{\\*\\foo{\\par x}\\par y}b}", "ab"},
    TextCase{"BlankAfterDocument", "{\\rtf1 a}\r\n\0"s, "a"},
    TextCase{"HugeUnicodeNumber", "{\\rtf1\\u99999999999999999999999999 x}", "\xEF\xBF\xBD"},
    TextCase{"HugeFallbackCount", "{\\rtf1\\uc99999999999999999999 \\u181 abc\\par}", "\xC2\xB5"},
    // Unreadable rich text is shown as the plain text of its bytes.
    TextCase{"UnclosedGroup", "{\\rtf1 a\\par", "{\\rtf1 a\\par"},
    TextCase{"ExtraClosingBrace", "{\\rtf1 a}}", "{\\rtf1 a}}"},
    TextCase{"TrailingBackslash", "{\\rtf1 a\\", "{\\rtf1 a\\"},
    TextCase{"BadHexEscape", "{\\rtf1 \\'zz}", "{\\rtf1 \\'zz}"},
    TextCase{"ShortHexEscape", "{\\rtf1 \\'e", "{\\rtf1 \\'e"},
    TextCase{"BinaryPastTheEnd", "{\\rtf1 \\bin99999999999999999999 x}", "{\\rtf1 \\bin99999999999999999999 x}"},
    TextCase{"BinaryOneTooLong", "{\\rtf1 \\bin3 x}", "{\\rtf1 \\bin3 x}"},
    TextCase{"FallbackIsPlainText", "{\\rtf1 \xB5\r\n", "{\\rtf1 \xC2\xB5\n"}),
    PrintCaseName);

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
    std::thread writer([&] { std::ofstream(path, std::ios::binary) << bytes; });
    const std::string loaded = LoadExportFile(path);
    writer.join();
    EXPECT_EQ(loaded, text);

    std::thread lineWriter([&] { std::ofstream(path, std::ios::binary) << bytes; });
    const LineList lines = LoadExportLines(path);
    lineWriter.join();
    ExpectLinesOfText(lines, text);
}

}  // namespace
}  // namespace quorvel
