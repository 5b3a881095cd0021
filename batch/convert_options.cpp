#include "convert_options.h"

#include <QLocale>
#include <QString>

#include <algorithm>

namespace quorvel {

const char* ConvertHelp() {
    return "usage: quorvel-convert [--decimal-separator C] [-o OUT | --output-dir DIR] FILE...\n"
           "\n"
           "Reads instrument exports and writes, for each, the table of every record's time\n"
           "and its value in the column where the series peaks.\n"
           "\n"
           "  FILE                     an export; '-' reads standard input\n"
           "  -o, --output OUT         write the table to OUT (one FILE only)\n"
           "  --output-dir DIR         write each table to DIR/NAME.dat\n"
           "  --decimal-separator C    read and write numbers with C instead of the decimal\n"
           "                           point of the regional settings (LC_ALL, LC_NUMERIC, LANG)\n"
           "  -h, --help               show this text\n"
           "  --version                show the version\n"
           "\n"
           "One FILE without -o or --output-dir: the table goes to standard output.\n"
           "Several FILEs: each table goes to NAME.dat beside its FILE, or into DIR.\n"
           "'-' must be the only FILE and cannot go with --output-dir.\n"
           "A file is replaced only by a complete table; on a failure it is left as it was.\n"
           "\n"
           "Exit status: 0 all converted, 1 a FILE failed (\"FILE: message\" on standard\n"
           "error; the others are still converted), 2 a usage error.\n";
}

bool IsDecimalSeparatorAllowed(char c) {
    const bool punctuation = (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
                             (c >= '{' && c <= '~');
    return punctuation && c != '+' && c != '-';
}

char SystemDecimalSeparator() {
    // QLocale::system() rather than the C library's locale: the window uses
    // it, and it needs no locale installed to know a name's conventions.
    const QString point = QLocale::system().decimalPoint();
    if (point.size() == 1 && point.front().unicode() < 0x80) {
        const char c = static_cast<char>(point.front().unicode());
        if (IsDecimalSeparatorAllowed(c)) return c;
    }
    return '.';
}

ConvertOptions ParseConvertArguments(const std::vector<std::string>& args) {
    ConvertOptions options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg == "-" || !arg.starts_with('-')) {
            options.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            options.action = ConvertOptions::Action::Help;
            return options;
        }
        if (arg == "--version") {
            options.action = ConvertOptions::Action::Version;
            return options;
        }

        // The rest take a value: "--name VALUE", "--name=VALUE" or "-o VALUE".
        std::string name = arg;
        std::string value;
        const std::size_t equals = arg.find('=');
        const bool inlineValue = arg.starts_with("--") && equals != std::string::npos;
        if (inlineValue) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        }
        if (name != "-o" && name != "--output" && name != "--output-dir" && name != "--decimal-separator")
            throw UsageError("unknown option " + arg);
        if (!inlineValue) {
            if (i + 1 >= args.size()) throw UsageError("option " + name + " needs a value");
            value = args[++i];
        }

        if (name == "--decimal-separator") {
            if (value.size() != 1 || !IsDecimalSeparatorAllowed(value[0]))
                throw UsageError("the decimal separator must be one punctuation character other than '+' "
                                 "and '-', not '" + value + "'");
            options.decimalSeparator = value[0];
        } else if (value.empty() || value == "-") {
            throw UsageError("option " + name + " needs a file or folder name");
        } else if (name == "--output-dir") {
            options.outputDir = value;
        } else {
            options.output = value;
        }
    }

    if (options.files.empty()) throw UsageError("no FILE given");
    if (!options.output.empty() && !options.outputDir.empty())
        throw UsageError("-o and --output-dir cannot go together");
    if (!options.output.empty() && options.files.size() > 1)
        throw UsageError("-o takes one FILE; several go beside their files or to --output-dir");
    const bool readsStandardInput = std::find(options.files.begin(), options.files.end(), "-") != options.files.end();
    if (readsStandardInput && (options.files.size() > 1 || !options.outputDir.empty()))
        throw UsageError("'-' must be the only FILE and goes to standard output or to -o OUT");
    return options;
}

}  // namespace quorvel
