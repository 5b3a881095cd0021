#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "batch/column_choice.h"

namespace quorvel {

// A command line quorvel-convert cannot run; main() shows the usage and exits 2.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

struct ConvertOptions {
    enum class Action { Convert, Help, Version };
    Action action = Action::Convert;
    std::optional<char> decimalSeparator;  // unset: the user's regional settings
    std::string output;                    // -o OUT; only with one FILE
    std::string outputDir;                 // --output-dir DIR
    std::string lineEnd = "\r\n";          // --lf: "\n"
    unsigned jobs = 0;                     // -j N; 0: one per processor
    std::vector<std::string> files;        // as given; "-" is standard input
    ColumnChoice choice;                   // --column, --at, --band, --matrix
};

inline constexpr const char* kConvertUsage =
    "Usage: quorvel-convert [--decimal-separator C] [--lf] [-j N] [-o OUT | --output-dir DIR] FILE...\n";

// The text of --help.
const char* ConvertHelp();

// `args` are the command line without the program name.
// Throws UsageError naming what is wrong.
ConvertOptions ParseConvertArguments(const std::vector<std::string>& args);

// One ASCII punctuation character other than a sign, ';' and '#': digits,
// 'e'/'E' and spaces would make numbers ambiguous, a sign could not be told
// from the number's own, and ';' and '#' end the export's fields.
bool IsDecimalSeparatorAllowed(char c);

// The decimal point Qt's QLocale(name) has for the locale name `name`
// ("de_CH.UTF-8", "pt_BR", "C"), '.' when that is not one allowed ASCII
// character or the name is unknown.
char LocaleDecimalSeparator(std::string_view name);

// The decimal point of the user's regional settings as the window sees it:
// LocaleDecimalSeparator of the first non-empty of LC_ALL, LC_NUMERIC, LANG.
char SystemDecimalSeparator();

}  // namespace quorvel
