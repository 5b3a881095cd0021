// How the loader tells an export's encoding, and UTF-16: an export with a
// UTF-16 byte order mark must give the lines of its UTF-8 twin.

#include "loader/encoding.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loader/export_loader.h"
#include "loader/tests/loader_cases.h"

namespace quorvel {
namespace {

using namespace std::string_literals;
using loader_cases::kTwinText;
using loader_cases::Utf16;
using loader_cases::Utf16Bytes;
using loader_cases::WithBreaks;

std::vector<std::string> Lines(const LineList& lines)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out.emplace_back(lines[i]);
    return out;
}

TEST(DetectEncoding, FromTheMarkThenFromAllTheBytes)
{
    struct Case {
        const char* name;
        std::string bytes;
        Encoding encoding;
    };
    const Case cases[] = {
        {"Empty", "", Encoding::Utf8},
        {"Ascii", "a\r\nb", Encoding::Utf8},
        {"Utf8", "\xC2\xB5", Encoding::Utf8},
        {"InvalidLate", std::string(100, 'a') + "\xB5", Encoding::Windows1252},
        {"Bom", "\xEF\xBB\xBF" "a", Encoding::Utf8WithBom},
        {"BomThenInvalid", "\xEF\xBB\xBF\xB5", Encoding::Windows1252},
        {"CutBom", "\xEF\xBB", Encoding::Windows1252},
        {"RichText", "{\\rtf1 \xB5}", Encoding::RichText},
        {"RichTextIsCaseSensitive", "{\\RTF1}", Encoding::Utf8},
        {"Utf16LE", "\xFF\xFE", Encoding::Utf16LE},
        {"Utf16BE", "\xFE\xFF" "\0a"s, Encoding::Utf16BE},
        {"HalfAUtf16Mark", "\xFF", Encoding::Windows1252},
        // Without a mark UTF-16 is not guessed: "a" in UTF-16 is valid UTF-8.
        {"Utf16WithoutMark", "a\0b\0"s, Encoding::Utf8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DetectEncoding(c.bytes), c.encoding) << c.name;
}

TEST(Utf16, GivesTheLinesOfItsUtf8Twin)
{
    for (const bool bigEndian : {false, true}) {
        for (const std::string lineBreak : {"\r\n", "\n", "\r"}) {
            for (const std::string end : {"", "\n"}) {
                SCOPED_TRACE((bigEndian ? "BE, " : "LE, ") + std::to_string(lineBreak.size()) + "-byte breaks" +
                             (end.empty() ? "" : ", final break"));
                const std::string twin = WithBreaks(kTwinText + end, lineBreak);
                const std::string bytes = Utf16(twin, bigEndian);
                ASSERT_EQ(DetectEncoding(bytes), bigEndian ? Encoding::Utf16BE : Encoding::Utf16LE);
                EXPECT_EQ(ExportBytesToText(bytes), ExportBytesToText(twin));
                EXPECT_EQ(Lines(ExportBytesToLines(bytes)), Lines(ExportBytesToLines(twin)));
            }
        }
    }
}

TEST(Utf16, WithoutAMarkIsReadAsAnyOtherBytes)
{
    // "1µ\r\n" in UTF-16 LE: not UTF-8 (B5 00), so Windows-1252, NULs kept;
    // its CR and LF, apart, are two line breaks.
    EXPECT_EQ(ExportBytesToText(Utf16("1\xC2\xB5\r\n", false, false)), "1\0\xC2\xB5\0\n\0\n\0"s);
    // "ab" in UTF-16 BE is valid UTF-8: the bytes as they are.
    EXPECT_EQ(ExportBytesToText(Utf16("ab", true, false)), "\0a\0b"s);
}

TEST(Utf16, UnitsThatAreNoCharacterBecomeReplacementCharacters)
{
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::u16string units;
        std::string oddByte;  // one byte after the units
        std::string text;
    };
    const Case cases[] = {
        {"HighSurrogateAtEnd", u"a\xD83D", "", "a" + fffd},
        {"HighSurrogateBeforeCharacter", u"\xD83Dx", "", fffd + "x"},
        {"HighSurrogateBeforeLineBreak", u"\xD83D\r\nx", "", fffd + "\nx"},
        {"TwoHighSurrogates", u"\xD83D\xD83D\xDE00", "", fffd + "\xF0\x9F\x98\x80"},
        {"LowSurrogateAlone", u"a\xDE00" "b", "", "a" + fffd + "b"},
        {"PairReversed", u"\xDE00\xD83D", "", fffd + fffd},
        {"OddByteAtEnd", u"ab", "c", "ab" + fffd},
        {"HighSurrogateThenOddByte", u"a\xD83D", "c", "a" + fffd + fffd},
        {"OddByteAlone", u"", "\n", fffd},
    };
    for (const bool bigEndian : {false, true}) {
        for (const Case& c : cases) {
            const std::string bytes = Utf16("", bigEndian) + Utf16Bytes(c.units, bigEndian) + c.oddByte;
            EXPECT_EQ(ExportBytesToText(bytes), c.text) << c.name << (bigEndian ? " BE" : " LE");
            EXPECT_EQ(Lines(ExportBytesToLines(bytes)), Lines(LineList(c.text))) << c.name;
        }
    }
}

}  // namespace
}  // namespace quorvel
