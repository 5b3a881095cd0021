/*
 * Tests a character against the four ASCII punctuation ranges, then takes out the four that would
 * be ambiguous.
 */
#include "conversion/decimal_separator.h"

namespace quorvel {

bool IsDecimalSeparatorAllowed(char c) {
    const bool punctuation = (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
                             (c >= '{' && c <= '~');
    return punctuation && c != '+' && c != '-' && c != ';' && c != '#';
}

}  // namespace quorvel
