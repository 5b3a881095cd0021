/*
 * Checks that a locale's decimal point text becomes one char, falling back to '.'.
 */
#include "window/locale.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// U+066B is one character but not ASCII, while ",," is ASCII but two characters.
TEST(DecimalSeparator, OnlyASingleAsciiCharacterIsTaken)
{
    const struct {
        const char* localePoint;
        char separator;
    } cases[] = {
        {",", ','},
        {".", '.'},
        {"\xd9\xab", '.'},  // U+066B ARABIC DECIMAL SEPARATOR
        {"", '.'},
        {",,", '.'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecimalSeparatorFrom(QString::fromUtf8(c.localePoint)), c.separator) << c.localePoint;
}

}  // namespace
}  // namespace quorvel
