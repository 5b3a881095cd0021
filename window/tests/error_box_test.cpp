/*
 * Checks, row by row, the two strings of the error box: a title made from a file name and a text
 * made from a message.
 */
#include "window/error_box.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Letters after the first are lowercased, and a name that starts with a dot leaves an empty title.
TEST(ErrorBox, TitleIsTheProgramNameUpToItsFirstDot)
{
    const struct {
        const char* fileName;
        const char* title;
    } cases[] = {
        {"quorvel", "quorvel"},  // the first letter keeps its case
        {"Quorvel.bin.exe", "Quorvel"},
        {"QUORVEL", "Quorvel"},
        {"QUORVEL.EXE", "Quorvel"},
        {"qUoRvEl_Tests", "quorvel_tests"},
        {"Q", "Q"},
        {".hidden", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplicationTitle(QString::fromUtf8(c.fileName)), QString::fromUtf8(c.title)) << c.fileName;
}

// The last character decides: '0' (0x30) sorts after '.' (0x2E) and gains a full stop, '!' (0x21)
// does not, and an empty message stays empty.
TEST(ErrorBox, FullStopAddedOnlyAfterCharactersThatSortAfterIt)
{
    const struct {
        const char* message;
        const char* text;
    } cases[] = {
        {"Cannot open file /data/v457.asc", "Cannot open file /data/v457.asc."},
        {"'1,x' is not a valid floating point value", "'1,x' is not a valid floating point value."},
        {"Line 6 is missing", "Line 6 is missing."},
        {"Ends in a quote'", "Ends in a quote'"},  // '\'' sorts before '.'
        {"Already stopped.", "Already stopped."},
        {"Bang!", "Bang!"},
        {"Comma,", "Comma,"},
        {"Dash-", "Dash-"},
        {"Slash/", "Slash/."},  // '/' is the first character after '.'
        {"Digit 0", "Digit 0."},
        {"Trailing space ", "Trailing space "},
        {"Umlaut \xc3\xa4", "Umlaut \xc3\xa4."},
        {"", ""},
    };
    // Decoded as UTF-8, the bytes c3 a4 are one last character, U+00E4.
    for (const auto& c : cases)
        EXPECT_EQ(ErrorBoxText(QString::fromUtf8(c.message)), QString::fromUtf8(c.text)) << c.message;
}

}  // namespace
}  // namespace quorvel
