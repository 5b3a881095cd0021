#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "batch/column_choice.h"
#include "batch/fit_summary.h"
#include "batch/global_batch.h"
#include "batch/usage_error.h"
#include "conversion/decimal_separator.h"

namespace quorvel {

struct ConvertOptions {
    enum class Action { Convert, Help, Version };
    Action action = Action::Convert;
    std::optional<char> decimalSeparator;  // unset: the user's regional settings
    std::string output;                    // -o OUT; only with one FILE
    std::string outputDir;                 // --output-dir DIR
    std::string tree;                      // --tree ROOT; only with --output-dir
    std::string lineEnd = "\r\n";          // --lf: "\n"
    unsigned jobs = 0;                     // -j N; 0: one per processor
    std::vector<std::string> files;        // as given; "-" is standard input
    ColumnChoice choice;                   // --column, --at, --band, --matrix
    FitOptions fit;                        // --fit, --fit-from, --fit-to, --summary
    GlobalOptions global;                  // --global N and its options (with fit.summary)
};

// One option of the command line as the parser, --help and the usage lines
// know it.
struct ConvertOption {
    // --help's "Options:" table and the first usage line, or "Global
    // analysis:" and the second.
    enum class Section { Table, Global };
    std::string_view name;       // "--output"
    std::string_view shortName;  // "-o"; empty when there is none
    std::string_view value;      // what it takes, as --help names it ("OUT"); empty for one that takes none
    // Its piece of its section's usage line; empty where another option's piece
    // names it ("--tree" stands in "--output"'s).
    std::string_view usage;
    Section section;
    std::string_view help;  // its description in --help, a line per '\n'
    // Takes the option into `options` (`value` empty for one that takes
    // none); throws UsageError when the value does not read.
    void (*apply)(ConvertOptions& options, const std::string& name, const std::string& value);
};

// Every option, in --help's order.
std::span<const ConvertOption> ConvertOptionList();

// The usage line a usage error shows, one line as every error of the
// command has it, naming every option but those of --global, whose form
// --help's synopsis adds.
std::string ConvertUsage();

// The text of --help.
const std::string& ConvertHelp();

// `args` are the command line without the program name.
// Throws UsageError naming what is wrong.
ConvertOptions ParseConvertArguments(const std::vector<std::string>& args);

// The decimal point Qt's QLocale(name) has for the locale name `name`
// ("de_CH.UTF-8", "pt_BR", "C"), '.' when that is not one allowed ASCII
// character or the name is unknown.
char LocaleDecimalSeparator(std::string_view name);

// The decimal point of the user's regional settings as the window sees it:
// LocaleDecimalSeparator of the first non-empty of LC_ALL, LC_NUMERIC, LANG.
char SystemDecimalSeparator();

}  // namespace quorvel
