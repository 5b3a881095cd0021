#pragma once

namespace quorvel {

// One ASCII punctuation character other than a sign, ';' and '#': digits,
// 'e'/'E' and spaces would make numbers ambiguous, a sign could not be told
// from the number's own, and ';' and '#' end the export's fields.
bool IsDecimalSeparatorAllowed(char c);

}  // namespace quorvel
