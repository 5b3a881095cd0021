/*
 * Reads the command line into ConvertOptions and builds the usage and help texts, both from the
 * one table kOptions. ParseConvertArguments splits each argument into name and value, finds the
 * table entry and calls its apply function, which checks the value and stores it; CheckTogether
 * then judges the options as a set. A bad argument ends in a UsageError. Apart from that, the
 * decimal separator of the regional settings is found by taking a locale name apart and looking it
 * up in sorted tables, from the most specific key to the language alone.
 */
#include "batch/convert_options.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string_view>

namespace quorvel {

namespace {

// The text of --help around the tables of options. Laid out as help2man
// reads it, since the manual page is made from it: the usage lines, a
// one-line summary, "Options:", "Environment:" and "Examples:" for those
// sections, and a title ending in ':' over indented lines for a subsection.
constexpr const char* kHelpIntro =
    "Convert instrument exports into tables of the time and the value in the peak column.\n"
    "\n"
    "For each export FILE, finds the column in which the whole measurement series\n"
    "reaches its largest value and writes the table of every record's time and its\n"
    "value in that column, with the bytes the window's Save writes. One FILE without\n"
    "-o or --output-dir: the table goes to standard output. Several FILEs: each table\n"
    "goes to NAME.dat beside its FILE, or into DIR. '-' reads standard input; it must\n"
    "be the only FILE and cannot go with --output-dir.\n"
    "\n"
    "Options:\n";

// Stands between the two option tables of the help, so its last line must stay the title of the
// second one.
constexpr const char* kHelpBetween =
    "A file is replaced only by a complete table: after a failure, or when the\n"
    "command is interrupted (SIGINT, SIGTERM, SIGHUP), an existing file is left as it\n"
    "was and no temporary file stays behind. Standard output cannot be taken back:\n"
    "a table goes there only once it is whole. A --matrix stream starts once the\n"
    "first pass has checked the whole export; a read failing after that is the one\n"
    "case where standard output is partial, and the command says so in a note and\n"
    "exits 1. When writing there fails, what was written stays, and the command\n"
    "says \"Cannot write to standard output\" with the reason and exits 1. An export\n"
    "that changes while it is read fails with \"FILE changed while it was read\".\n"
    "\n"
    "Global analysis:\n";

// Follows the second option table, whose closing blank line sets "Messages:" apart.
constexpr const char* kHelpEnd =
    "Messages:\n"
    "  FILE:LINE: MESSAGE  the export's line LINE (counted from 1) does not read;\n"
    "                      the next FILE is converted all the same\n"
    "  FILE: Column C is out of range: the export has V values per record\n"
    "                      --column names a column the export does not have; the\n"
    "                      next FILE is converted\n"
    "  FILE:LINE: The label 'ch 0003 AU' has no wavelength to match --at\n"
    "                      the label on line LINE of record 1 starts with no\n"
    "                      number; the next FILE is converted\n"
    "  FILE: MESSAGE       any other failure, ending with the system's reason\n"
    "                      where there is one; the next FILE is converted\n"
    "  FILE:LINE: note: the export seems to use ',' as its decimal separator; try --decimal-separator ,\n"
    "                      follows a message when the number would read with the\n"
    "                      other of '.' and ',' as the separator\n"
    "\n"
    "Exit status:\n"
    "  0   every FILE was converted\n"
    "  1   a FILE failed or its fit could not be made; the others were still converted\n"
    "  2   a usage error, or --output-dir or --spectra cannot be used; nothing was\n"
    "      converted\n"
    "\n"
    "Environment:\n"
    "  LC_ALL, LC_NUMERIC, LANG\n"
    "                             the first of them that is set and not empty names\n"
    "                             the locale whose decimal separator is used when\n"
    "                             --decimal-separator is not given; '.' when it\n"
    "                             names none\n"
    "\n"
    "Examples:\n"
    "  $ quorvel-convert --decimal-separator , --output-dir tables runs/*.asc\n"
    "  writes tables/NAME.dat for each export in runs, reading and writing numbers\n"
    "  with ',' as the decimal separator.\n"
    "\n"
    "  $ quorvel-convert --at 412.5 --band 2 run7.asc\n"
    "  prints the table of the mean of the five columns around the one labelled\n"
    "  nearest 412.5 nm.\n"
    "\n"
    "  $ quorvel-convert --global 2 --offset --summary rates.csv --spectra das runs/*.asc\n"
    "  fits two rates and an offset to each export's whole series, writing the rates\n"
    "  to rates.csv and each export's decay-associated spectra to das/NAME.spectra.csv.\n";

}  // namespace

namespace {

// The regional settings' decimal point as the window's Qt reads it from a
// locale name, kept here so that the batch command starts without loading Qt
// (that alone took longer than converting a 20 MB export). Made from Qt 6.4's
// locale data; batch/tests/locale_test.cpp holds it against Qt for every
// name Qt knows. Keys are "language", "language_Script", "language_TERRITORY"
// and "language_Script_TERRITORY"; an entry stands only where the answer
// differs from the one a step shorter (see LocaleDecimalSeparator), and a
// language not listed has '.', as Qt's fallback locale "C" has.
struct SeparatorEntry {
    // Spelled as LocaleDecimalSeparator builds its keys: language in lower case, script with one
    // capital, territory in capitals or digits, joined by '_'. Any other spelling would never be
    // found.
    std::string_view key;
    char separator;
};

// "de" has ',' and "de_CH" '.', while de_AT needs no entry because it falls back to "de". A Swiss
// entry is needed with the script as well: de_Latn_CH is tried next as de_Latn and then as de,
// never as de_CH. Keys stand in byte order, capitals before small letters, so "de_LI" comes before
// "de_Latn_CH".
constexpr SeparatorEntry kSeparators[] = {
    {"af", ','}, {"agq", ','}, {"ar_Arab_DZ", ','}, {"ar_Arab_LY", ','}, {"ar_Arab_MA", ','},
    {"ar_Arab_TN", ','}, {"ar_DZ", ','}, {"ar_LY", ','}, {"ar_MA", ','}, {"ar_TN", ','}, {"ast", ','},
    {"az", ','}, {"az_Arab", '.'}, {"az_IR", '.'}, {"bas", ','}, {"be", ','}, {"bg", ','}, {"br", ','},
    {"bs", ','}, {"ca", ','}, {"cs", ','}, {"da", ','}, {"de", ','}, {"de_CH", '.'}, {"de_LI", '.'},
    {"de_Latn_CH", '.'}, {"de_Latn_LI", '.'}, {"dsb", ','}, {"dua", ','}, {"dyo", ','}, {"el", ','},
    {"en_AT", ','}, {"en_BE", ','}, {"en_DE", ','}, {"en_DK", ','}, {"en_FI", ','}, {"en_Latn_AT", ','},
    {"en_Latn_BE", ','}, {"en_Latn_DE", ','}, {"en_Latn_DK", ','}, {"en_Latn_FI", ','}, {"en_Latn_NL", ','},
    {"en_Latn_SE", ','}, {"en_Latn_SI", ','}, {"en_Latn_ZA", ','}, {"en_NL", ','}, {"en_SE", ','},
    {"en_SI", ','}, {"en_ZA", ','}, {"eo", ','}, {"es", ','}, {"es_419", '.'}, {"es_BR", '.'}, {"es_BZ", '.'},
    {"es_CU", '.'}, {"es_DO", '.'}, {"es_GT", '.'}, {"es_HN", '.'}, {"es_Latn_419", '.'}, {"es_Latn_BR", '.'},
    {"es_Latn_BZ", '.'}, {"es_Latn_CU", '.'}, {"es_Latn_DO", '.'}, {"es_Latn_GT", '.'}, {"es_Latn_HN", '.'},
    {"es_Latn_MX", '.'}, {"es_Latn_NI", '.'}, {"es_Latn_PA", '.'}, {"es_Latn_PE", '.'}, {"es_Latn_PR", '.'},
    {"es_Latn_SV", '.'}, {"es_Latn_US", '.'}, {"es_MX", '.'}, {"es_NI", '.'}, {"es_PA", '.'}, {"es_PE", '.'},
    {"es_PR", '.'}, {"es_SV", '.'}, {"es_US", '.'}, {"et", ','}, {"eu", ','}, {"ewo", ','}, {"ff", ','},
    {"ff_Adlm", '.'}, {"fi", ','}, {"fo", ','}, {"fr", ','}, {"fur", ','}, {"fy", ','}, {"gl", ','},
    {"hr", ','}, {"hsb", ','}, {"hu", ','}, {"hy", ','}, {"ia", ','}, {"id", ','}, {"is", ','}, {"it", ','},
    {"it_CH", '.'}, {"it_Latn_CH", '.'}, {"jgo", ','}, {"jv", ','}, {"ka", ','}, {"kab", ','}, {"kea", ','},
    {"kgp", ','}, {"kk", ','}, {"kkj", ','}, {"kl", ','}, {"km", ','}, {"ksf", ','}, {"ksh", ','},
    {"ku", ','}, {"ky", ','}, {"lb", ','}, {"ln", ','}, {"lo", ','}, {"lt", ','}, {"lu", ','}, {"lv", ','},
    {"mgh", ','}, {"mk", ','}, {"ms_BN", ','}, {"ms_ID", ','}, {"ms_Latn_BN", ','}, {"ms_Latn_ID", ','},
    {"mua", ','}, {"nb", ','}, {"nds", ','}, {"nl", ','}, {"nmg", ','}, {"nn", ','}, {"nnh", ','},
    {"os", ','}, {"pl", ','}, {"pt", ','}, {"qu_BO", ','}, {"qu_Latn_BO", ','}, {"rn", ','}, {"ro", ','},
    {"ru", ','}, {"rw", ','}, {"sah", ','}, {"sc", ','}, {"se", ','}, {"seh", ','}, {"sg", ','}, {"shi", ','},
    {"sk", ','}, {"sl", ','}, {"smn", ','}, {"sq", ','}, {"sr", ','}, {"su", ','}, {"sv", ','},
    {"sw_CD", ','}, {"sw_Latn_CD", ','}, {"tg", ','}, {"tk", ','}, {"tr", ','}, {"tt", ','}, {"tzm", ','},
    {"uk", ','}, {"uz", ','}, {"uz_AF", '.'}, {"uz_Arab", '.'}, {"vi", ','}, {"wae", ','}, {"wo", ','},
    {"yav", ','}, {"yrl", ','}, {"zgh", ','},
};

// Other codes Qt takes for a language that has an entry above: ISO 639-2 and
// -3 codes and retired ones ("iw", "in").
struct LanguageAlias {
    // In lower case, as the parsed language is when it is compared.
    std::string_view alias;
    // The language part of keys above, though not always a key itself: "en" appears only with a
    // territory, as in "en_ZA".
    std::string_view code;
};

// Applied once, so an alias must lead straight to the code the keys use and not to another alias.
constexpr LanguageAlias kLanguageAliases[] = {
    {"afr", "af"}, {"alb", "sq"}, {"ara", "ar"}, {"arm", "hy"}, {"aze", "az"}, {"baq", "eu"}, {"bel", "be"},
    {"bos", "bs"}, {"bre", "br"}, {"bul", "bg"}, {"cat", "ca"}, {"ces", "cs"}, {"cze", "cs"}, {"dan", "da"},
    {"deu", "de"}, {"dut", "nl"}, {"ell", "el"}, {"eng", "en"}, {"epo", "eo"}, {"est", "et"}, {"eus", "eu"},
    {"fao", "fo"}, {"fin", "fi"}, {"fra", "fr"}, {"fre", "fr"}, {"fry", "fy"}, {"ful", "ff"}, {"geo", "ka"},
    {"ger", "de"}, {"glg", "gl"}, {"gre", "el"}, {"hrv", "hr"}, {"hun", "hu"}, {"hye", "hy"}, {"ice", "is"},
    {"in", "id"}, {"ina", "ia"}, {"ind", "id"}, {"isl", "is"}, {"ita", "it"}, {"jav", "jv"}, {"kal", "kl"},
    {"kat", "ka"}, {"kaz", "kk"}, {"khm", "km"}, {"kin", "rw"}, {"kir", "ky"}, {"kur", "ku"}, {"lao", "lo"},
    {"lav", "lv"}, {"lin", "ln"}, {"lit", "lt"}, {"ltz", "lb"}, {"lub", "lu"}, {"mac", "mk"}, {"may", "ms"},
    {"mkd", "mk"}, {"mo", "ro"}, {"msa", "ms"}, {"nld", "nl"}, {"nno", "nn"}, {"no", "nb"}, {"nob", "nb"},
    {"oss", "os"}, {"pol", "pl"}, {"por", "pt"}, {"que", "qu"}, {"ron", "ro"}, {"rum", "ro"}, {"run", "rn"},
    {"rus", "ru"}, {"sag", "sg"}, {"sh", "sr"}, {"slk", "sk"}, {"slo", "sk"}, {"slv", "sl"}, {"sme", "se"},
    {"spa", "es"}, {"sqi", "sq"}, {"srd", "sc"}, {"srp", "sr"}, {"sun", "su"}, {"swa", "sw"}, {"swe", "sv"},
    {"tat", "tt"}, {"tgk", "tg"}, {"tuk", "tk"}, {"tur", "tr"}, {"ukr", "uk"}, {"uzb", "uz"}, {"vie", "vi"},
    {"wol", "wo"},
};

// FindSeparator searches by halves and would miss entries in an unsorted table; an entry put in
// the wrong place stops the build instead.
static_assert(std::is_sorted(std::begin(kSeparators), std::end(kSeparators),
                             [](const SeparatorEntry& a, const SeparatorEntry& b) { return a.key < b.key; }));
// The same guard for the binary search over the aliases.
static_assert(std::is_sorted(std::begin(kLanguageAliases), std::end(kLanguageAliases),
                             [](const LanguageAlias& a, const LanguageAlias& b) { return a.alias < b.alias; }));

// Gives the entry for exactly this key, or null. The pointer is into the static table, so it stays
// valid.
const SeparatorEntry* FindSeparator(std::string_view key) {
    const auto* it = std::lower_bound(std::begin(kSeparators), std::end(kSeparators), key,
                                      [](const SeparatorEntry& e, std::string_view k) { return e.key < k; });
    // lower_bound stops at the first key not below the one sought, which may be a different one:
    // "fr_CA" lands on "fur". Hence the comparison, after the test for the end.
    return it != std::end(kSeparators) && it->key == key ? it : nullptr;
}

// These four work on ASCII ranges instead of <cctype>, whose answers depend on the C locale and
// which must not be given a negative char. Bytes of a UTF-8 character are therefore no letters,
// and the case functions leave them as they are.
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ToUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// True for an empty part, so callers test the length as well.
template <typename Test>
bool AllOf(std::string_view part, Test test) {
    return std::all_of(part.begin(), part.end(), test);
}

}  // namespace

// Works in two steps: the name is split into normalised parts, then keys made of them are tried.
// "de_CH.UTF-8" becomes de and CH and finds '.'; "de-at" becomes de and AT, finds no "de_AT" and
// takes ',' from "de". An unknown or malformed language gives '.'.
char LocaleDecimalSeparator(std::string_view name) {
    // language[_Script][_TERRITORY][.codeset][@modifier], '-' or '_' between
    // the parts and any letter case, as Qt reads it; the codeset and the
    // modifier do not change the numbers. Parsing stops at the first part
    // that is not well formed, as Qt's does.
    name = name.substr(0, name.find_first_of(".@"));
    std::string language;
    std::string script;
    std::string territory;
    // Tells where a part stands: 0 must be the language, 1 may be a script or a territory, 2 can
    // only be a territory.
    std::size_t partIndex = 0;
    while (true) {
        // Without a further '_' or '-' the search gives npos, which the minimum turns into the
        // length: the rest of the name is the last part.
        const std::size_t end = std::min(name.find_first_of("_-"), name.size());
        const std::string_view part = name.substr(0, end);
        if (partIndex == 0) {
            // "C" (one letter) and "POSIX" (five) leave here, as does an empty name.
            if (part.size() < 2 || part.size() > 3 || !AllOf(part, IsAsciiLetter)) return '.';
            for (const char c : part) language += ToLower(c);
        } else if (partIndex == 1 && part.size() == 4 && AllOf(part, IsAsciiLetter)) {
            // Brought to the tables' spelling, so "LATN" and "latn" both become "Latn".
            script += ToUpper(part[0]);
            for (const char c : part.substr(1)) script += ToLower(c);
        } else if ((part.size() == 2 && AllOf(part, IsAsciiLetter)) || (part.size() == 3 && AllOf(part, IsAsciiDigit))) {
            // Two letters such as "ch" become "CH"; three digits such as "419" pass unchanged.
            // Nothing after a territory is read.
            for (const char c : part) territory += ToUpper(c);
            break;
        } else {
            // The parts read so far still count: "de_xyz" is looked up as "de".
            break;
        }
        if (end == name.size()) break;
        // Drops the part and its separator. A name ending in one, such as "de_", leaves an empty
        // part that ends the loop on the next round.
        name.remove_prefix(end + 1);
        ++partIndex;
    }

    // Comes before any key is built, so "ger_CH" is looked up as "de_CH". A language that is no
    // alias keeps its code.
    const auto* alias = std::lower_bound(std::begin(kLanguageAliases), std::end(kLanguageAliases), language,
                                         [](const LanguageAlias& a, std::string_view l) { return a.alias < l; });
    if (alias != std::end(kLanguageAliases) && alias->alias == language) language = alias->code;

    // Qt drops the territory before the script when a name has no locale of
    // its own, so the lookup goes from the longest key down the same way.
    std::string key = language;
    // From here `key` is the language, with the script if there is one; the territory is added
    // only for the first lookup.
    if (!script.empty()) key += '_' + script;
    if (!territory.empty()) {
        if (const SeparatorEntry* entry = FindSeparator(key + '_' + territory)) return entry->separator;
    }
    // Skipped without a script, when `key` is the bare language that the last lookup tries anyway.
    // For az_Arab_IQ this step finds '.' in "az_Arab", where "az" alone would give ','.
    if (!script.empty()) {
        if (const SeparatorEntry* entry = FindSeparator(key)) return entry->separator;
    }
    const SeparatorEntry* entry = FindSeparator(language);
    return entry ? entry->separator : '.';
}

// Gives the separator of the environment's locale. It reads the variables itself and does not call
// setlocale, so the process's own locale plays no part.
char SystemDecimalSeparator() {
    // The variables in the order the C library and Qt give them weight; an
    // empty one counts as not set.
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(variable);
        // The first variable with text decides, even when its locale is unknown: LC_ALL=C with
        // LANG=de_DE gives '.', and LANG is not asked. The null test must come first, as getenv
        // returns null for a variable that is not set.
        if (value && *value) return LocaleDecimalSeparator(value);
    }
    return '.';
}

namespace {

// N of -j N: a whole number from 1 up.
unsigned ParseJobs(const std::string& value) {
    // Read as unsigned, so from_chars refuses a minus sign by itself, and a number too large for
    // the type is an error and does not wrap. Zero does read and needs its own test.
    unsigned jobs = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), jobs);
    if (error != std::errc() || end != value.data() + value.size() || jobs == 0)
        throw UsageError("the number of jobs must be a whole number from 1 up, not '" + value + "'");
    return jobs;
}

// -o OUT, --output-dir DIR, --tree ROOT: a name into `kMember`.
template <std::string ConvertOptions::*kMember>
void FileOrFolderOption(ConvertOptions& options, const std::string& name, const std::string& value) {
    // '-' is refused because it stands for standard input among the FILEs and would otherwise
    // become a file of that name. An empty value, as from "--output=", is refused too, since an
    // empty string in these members means that the option was not given.
    if (value.empty() || value == "-") throw UsageError("option " + name + " needs a file or folder name");
    // The member is a template argument, so each option gets its own plain function with the
    // signature that kOptions stores, and no name has to be compared.
    options.*kMember = value;
}

// `name` is passed on as it was typed, and ParseColumnChoiceOption compares it with long names,
// taking the rest as --at. An option served here therefore cannot simply be given a short name in
// kOptions.
void ChoiceOption(ConvertOptions& options, const std::string& name, const std::string& value) {
    ParseColumnChoiceOption(name, value, options.choice);
}

// Serves several entries of kOptions; ParseFitOption tells them apart by `name`. --append is set
// in the table itself, since it has no value to parse.
void FitOption(ConvertOptions& options, const std::string& name, const std::string& value) {
    ParseFitOption(name, value, options.fit);
}

// Also serves options without a value, such as --offset and --fix-irf; for these `value` is empty
// and the name alone says what to set.
void GlobalOption(ConvertOptions& options, const std::string& name, const std::string& value) {
    ParseGlobalOption(name, value, options.global);
}

// Every option of the command, once: the parser, --help's two tables and the
// usage lines (and so the manual page) are made from this list, so that none
// of them can leave an option out. Within a section, the order is --help's.
constexpr ConvertOption kOptions[] = {
    {"--output", "-o", "OUT", "[-o OUT | --output-dir DIR [--tree ROOT]]", ConvertOption::Section::Table,
     "write the table to OUT (one FILE only)",
     FileOrFolderOption<&ConvertOptions::output>},
    {"--output-dir", "", "DIR", "", ConvertOption::Section::Table,
     "write each table to DIR/NAME.dat; DIR is created,\nwith its parents, when it is missing",
     FileOrFolderOption<&ConvertOptions::outputDir>},
    {"--tree", "", "ROOT", "", ConvertOption::Section::Table,
     "with --output-dir: keep the folders of the FILEs\nbelow ROOT, writing the table of ROOT/A/B/NAME.asc\n"
     "to DIR/A/B/NAME.dat (folders made as needed), so\nexports of one name in different folders keep\n"
     "their own tables; every FILE must be below ROOT",
     FileOrFolderOption<&ConvertOptions::tree>},
    {"--decimal-separator", "", "C", "[--decimal-separator C]", ConvertOption::Section::Table,
     "read and write numbers with C as the decimal\nseparator instead of that of the regional settings;\n"
     "C is one ASCII punctuation character other than\n'+', '-', ';' and '#' ('.' always reads as one too)",
     [](ConvertOptions& o, const std::string&, const std::string& value) {
         // The length is tested first, so value[0] exists. It counts bytes, so a separator that
         // takes several bytes in UTF-8 is refused here.
         if (value.size() != 1 || !IsDecimalSeparatorAllowed(value[0]))
             throw UsageError("the decimal separator must be one ASCII punctuation character other than "
                              "'+', '-', ';' and '#', not '" + value + "'");
         o.decimalSeparator = value[0];
     }},
    {"--lf", "", "", "[--lf]", ConvertOption::Section::Table, "end the table's lines with LF instead of CR LF",
     [](ConvertOptions& o, const std::string&, const std::string&) { o.lineEnd.assign(1, '\n'); }},
    {"--column", "", "C", "[--column C | --at X]", ConvertOption::Section::Table,
     "the table at column C (counted from 1) instead of\nthe peak column", ChoiceOption},
    {"--at", "", "X", "", ConvertOption::Section::Table,
     "the table at the column whose label (the text after\n'#' of record 1's value lines) starts with the\n"
     "number nearest X, such as 412.5 for \"412.5 nm\"; on a\ntie the lower column",
     ChoiceOption},
    {"--band", "", "K", "[--band K]", ConvertOption::Section::Table,
     "each row's value is the mean of the K columns on\neach side of the chosen (or peak) column and that\n"
     "column, clipped at the first and last column",
     ChoiceOption},
    {"--matrix", "", "", "[--matrix [--matrix-format F]]", ConvertOption::Section::Table,
     "write the whole series as CSV instead of the table:\n\"time\" and each column's label (its number where the\n"
     "label is empty), then each record's time and values,\nwith '.' and the fewest digits that read back as the\n"
     "same numbers; several FILEs go to NAME.csv",
     [](ConvertOptions& o, const std::string&, const std::string&) { o.choice.matrix = true; }},
    {"--matrix-format", "", "F", "", ConvertOption::Section::Table,
     "with --matrix: F csv (the default) or glotaran, the\nASCII layout \"Wavelength explicit\" in NAME.ascii",
     ChoiceOption},
    {"--jobs", "-j", "N", "[-j N]", ConvertOption::Section::Table,
     "convert up to N FILEs at once (default: the number\nof processors); the files and messages are those\n"
     "of -j 1, the messages in the order of the FILEs",
     [](ConvertOptions& o, const std::string&, const std::string& value) { o.jobs = ParseJobs(value); }},
    {"--fit", "", "MODEL", "[--fit MODEL [--fit-from T] [--fit-to T] --summary FILE [--append]]",
     ConvertOption::Section::Table,
     "also fit each table's trace: MODEL exp1 is\nA*exp(-k*(t-t0))+c, exp2 two such terms (the fast\n"
     "one first) and c; t0 is the fit window's first time",
     FitOption},
    {"--fit-from", "", "T", "", ConvertOption::Section::Table,
     "start the fit window at time T ('.' decimals;\ndefault: the record farthest from the last value)", FitOption},
    {"--fit-to", "", "T", "", ConvertOption::Section::Table, "end the fit window at time T (default: the last record)",
     FitOption},
    {"--summary", "", "FILE", "", ConvertOption::Section::Table,
     "write the fits into FILE, one CSV row per FILE: k, tau,\nt_half, amplitudes and offset with their standard\n"
     "errors, r2, reduced_chi2 and the status; goes with\n--fit (or --global), written whole or not at all",
     FitOption},
    {"--append", "", "", "", ConvertOption::Section::Table,
     "add the rows at the end of the --summary FILE instead\nof replacing it, for calls of one job (xargs, GNU\n"
     "parallel, a cluster array): a missing or empty FILE\ngets the header first; a FILE whose first line is\n"
     "not that header is refused (exit 1, nothing\nconverted); calls at once take turns under a lock,\n"
     "each adding all its rows or none",
     [](ConvertOptions& o, const std::string&, const std::string&) { o.fit.append = true; }},
    {"--help", "-h", "", "", ConvertOption::Section::Table, "display this help and exit",
     [](ConvertOptions& o, const std::string&, const std::string&) { o.action = ConvertOptions::Action::Help; }},
    {"--version", "", "", "", ConvertOption::Section::Table, "output version information and exit",
     [](ConvertOptions& o, const std::string&, const std::string&) { o.action = ConvertOptions::Action::Version; }},

    {"--global", "", "N", "--global N", ConvertOption::Section::Global,
     "instead of tables, fit each FILE's whole series at\nonce: N components (1 to 6) whose rates every column\n"
     "shares, each column's amplitudes following by linear\nleast squares; --summary FILE gets one CSV row per\n"
     "FILE and component: k, tau and their standard errors,\nthe instrument response, chi2, rmse and the status",
     GlobalOption},
    {"--model", "", "MODEL", "[--model parallel|sequential]", ConvertOption::Section::Global,
     "parallel (default): each component decays on its own\n(decay-associated spectra); sequential: A -> B -> C\n"
     "... with the same rates, fast first\n(evolution-associated spectra)",
     GlobalOption},
    {"--offset", "", "", "[--offset]", ConvertOption::Section::Global, "one more component, which does not decay",
     GlobalOption},
    {"--fixed-rates", "", "K,...", "[--fixed-rates K[,K...]]", ConvertOption::Section::Global,
     "one more component per rate K, held at K (in 1 per\ntime unit, '.' decimals; several separated by ',')",
     GlobalOption},
    {"--irf", "", "MU,SIGMA", "[--irf MU,SIGMA [--fix-irf]]", ConvertOption::Section::Global,
     "a Gaussian instrument response, centre MU and width\n(standard deviation) SIGMA above 0: start values,\n"
     "both fitted; without it time zero is the first\ntime fitted",
     GlobalOption},
    {"--fix-irf", "", "", "", ConvertOption::Section::Global, "with --irf: hold MU and SIGMA as given", GlobalOption},
    {"--time-from", "", "T", "[--time-from T]", ConvertOption::Section::Global,
     "fit the records from time T on (default: the first)", GlobalOption},
    {"--time-to", "", "T", "[--time-to T]", ConvertOption::Section::Global,
     "fit the records up to time T (default: the last)", GlobalOption},
    {"--column-from", "", "C", "[--column-from C]", ConvertOption::Section::Global,
     "fit the columns from column C on (counted from 1;\ndefault: the first)", GlobalOption},
    {"--column-to", "", "C", "[--column-to C]", ConvertOption::Section::Global,
     "fit the columns up to column C (default: the last)", GlobalOption},
    {"--noise-weights", "", "", "[--noise-weights]", ConvertOption::Section::Global,
     "weight each column by its inverse noise, as a first\nfit's residuals show it, and fit again: σ that hold\n"
     "where the noise differs between columns (such as a\ndetector's edges; the note column says so)",
     GlobalOption},
    {"--weight", "", "FROM:TO:W", "[--weight FROM:TO:W]...", ConvertOption::Section::Global,
     "weigh the residuals of the columns from FROM to TO\n(inclusive; in the wavelengths where the series\n"
     "has them, else in column numbers) W times, W above\n0; repeatable: where ranges overlap their weights\n"
     "multiply; chi2 is then the weighted sum of squares",
     GlobalOption},
    {"--exclude", "", "FROM:TO", "[--exclude FROM:TO]...", ConvertOption::Section::Global,
     "leave the columns from FROM to TO (inclusive, units\nas --weight) out of the fit: not counted in chi2,\n"
     "rmse or the degrees of freedom, no spectrum there\n(empty cells in --spectra); repeatable",
     GlobalOption},
    // --global's results go to --summary FILE, which --help lists with --fit.
    {"--spectra", "", "DIR", "--summary FILE [--spectra DIR]", ConvertOption::Section::Global,
     "also write each FILE's spectra, all or nothing, to\nDIR/NAME.spectra.csv: a row per column fitted (its\n"
     "number, label and wavelength), a column per\ncomponent in the summary's order",
     GlobalOption},
};

// The column where --help's descriptions start.
constexpr std::size_t kHelpColumn = 29;

// Joins the usage texts of one section in table order. An entry with an empty usage is left out,
// either because another entry's text shows it, as --output's shows --output-dir, or because it
// appears only in the help, as --version does.
std::string UsageLine(std::string_view lead, ConvertOption::Section section) {
    std::string line(lead);
    line += "quorvel-convert";
    for (const ConvertOption& option : kOptions) {
        if (option.section == section && !option.usage.empty()) {
            line += ' ';
            line += option.usage;
        }
    }
    return line + " FILE...\n";
}

// An option's lines in --help: "  -o, --output=OUT" with its description
// beside it, the description's further lines under its first.
std::string HelpLines(ConvertOption::Section section) {
    // Lines come in the order of kOptions, so moving an entry there moves it in the help.
    std::string text;
    for (const ConvertOption& option : kOptions) {
        if (option.section != section) continue;
        // Appended piece by piece: "  " + std::string(...) sets off g++ 12's
        // false -Wrestrict.
        std::string left = "  ";
        // Four spaces take the place of "-o, ", so the long names line up whether or not an option
        // has a short one.
        left += option.shortName.empty() ? std::string_view("    ") : option.shortName;
        if (!option.shortName.empty()) left += ", ";
        left += option.name;
        if (!option.value.empty()) {
            left += '=';
            left += option.value;
        }
        // Pads to the description column but keeps at least two spaces. "
        // --decimal-separator=C" has 27 characters and with two more just reaches 29; a longer
        // option would push its first line to the right while the following lines stay at 29.
        left.resize(std::max(left.size() + 2, kHelpColumn), ' ');
        text += left;
        std::string_view help = option.help;
        // Takes one line of the description per round. On the last one `end` is npos, for which
        // substr gives all that is left, and the loop ends before any indent is added.
        while (true) {
            const std::size_t end = help.find('\n');
            text += help.substr(0, end);
            text += '\n';
            if (end == std::string_view::npos) break;
            help.remove_prefix(end + 1);
            text.append(kHelpColumn, ' ');
        }
    }
    // The blank line closes the table, so that the text joined to it starts a new paragraph.
    return text + "\n";
}

// What the options say together, once all are read.
void CheckTogether(const ConvertOptions& options) {
    // The checks run in this order and the first that fails gives the message, so a command with
    // several mistakes reports one.
    if (options.files.empty()) throw UsageError("no FILE given");
    CheckColumnChoice(options.choice);
    if (options.fit.append && options.fit.summary.empty()) throw UsageError("--append goes with --summary FILE");
    // --global takes --summary for its own rows.
    CheckGlobalOptions(options);
    // With --global a summary file may be set without a fit model, so the rules for fitting one
    // trace are applied only without it.
    if (!options.global.components) CheckFitOptions(options.fit);
    // A matrix has no single trace: its closures never call the row observer from which the fit
    // gets its times and values.
    if (options.fit.model && options.choice.matrix)
        throw UsageError("--fit fits one trace; it cannot go with --matrix");
    if (!options.output.empty() && !options.outputDir.empty())
        throw UsageError("-o and --output-dir cannot go together");
    if (!options.tree.empty() && options.outputDir.empty()) throw UsageError("--tree goes with --output-dir");
    // Several tables sent to one OUT would replace each other, so more than one FILE is refused.
    if (!options.output.empty() && options.files.size() > 1)
        throw UsageError("-o takes one FILE; several go beside their files or to --output-dir");
    // The list keeps only the text, so '-' means standard input after "--" as well.
    const bool readsStandardInput = std::find(options.files.begin(), options.files.end(), "-") != options.files.end();
    // Tables of several FILEs, and those in DIR, are named after their FILE, and '-' gives no name
    // to use.
    if (readsStandardInput && (options.files.size() > 1 || !options.outputDir.empty()))
        throw UsageError("'-' must be the only FILE and goes to standard output or to -o OUT");
}

// Matches whole names only, so an abbreviation such as "--out" is unknown. The test for an empty
// short name keeps the many entries without one from matching an empty `name`.
const ConvertOption* FindOption(std::string_view name) {
    for (const ConvertOption& option : kOptions)
        if (name == option.name || (!option.shortName.empty() && name == option.shortName)) return &option;
    return nullptr;
}

}  // namespace

// A view of the static table, not a copy, so it stays valid for the whole run.
std::span<const ConvertOption> ConvertOptionList() { return kOptions; }

// Gives only the line for tables; the one for --global appears in ConvertHelp() alone.
std::string ConvertUsage() { return UsageLine("Usage: ", ConvertOption::Section::Table); }

const std::string& ConvertHelp() {
    // Built on the first call and kept, so the returned reference stays good; the language makes
    // sure that calls at once build it a single time. The texts must be joined in this order,
    // since each ends with the title of the option table that follows.
    static const std::string help = ConvertUsage() + UsageLine("  or:  ", ConvertOption::Section::Global) +
                                    kHelpIntro + HelpLines(ConvertOption::Section::Table) + kHelpBetween +
                                    HelpLines(ConvertOption::Section::Global) + kHelpEnd;
    return help;
}

// Takes the arguments without the program's name, as the first element is already read as an
// option or FILE. Options and FILEs may be mixed, and the FILEs keep their order.
ConvertOptions ParseConvertArguments(const std::vector<std::string>& args) {
    ConvertOptions options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone '-' and an empty argument count as FILEs, and after "--" everything does.
        if (optionsEnded || arg == "-" || !arg.starts_with('-')) {
            options.files.push_back(arg);
            continue;
        }
        // Only the first "--" ends the options and is dropped; a second one is a FILE of that
        // name.
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name VALUE", "--name=VALUE", "-o VALUE" or "-j4".
        std::string name = arg;
        // Kept apart from an empty string: "--output=" has a value, though an empty one, and must
        // not take the next argument.
        std::optional<std::string> value;
        // Split at the first '=', so the value may itself contain one: "--output=a=b" names the
        // file "a=b".
        if (const std::size_t equals = arg.find('='); arg.starts_with("--") && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        } else if (!arg.starts_with("--") && arg.size() > 2) {
            // All that follows the letter is the value: "-j4" gives 4, and "-o=x" gives "=x".
            // Short options cannot be run together, so "-hj" is -h with a value and is refused.
            name = arg.substr(0, 2);
            value = arg.substr(2);
        }
        const ConvertOption* option = FindOption(name);
        if (!option) throw UsageError("unknown option " + arg);
        // An empty value name in kOptions is what marks an option as taking none; the same field
        // leaves out the "=VALUE" in the help.
        if (option->value.empty()) {
            if (value) throw UsageError("option " + name + " takes no value");
            option->apply(options, name, {});
            // --help and --version return at once, before CheckTogether, so they need no FILE.
            // Arguments after them are not looked at, but a mistake before them has already
            // thrown.
            if (options.action != ConvertOptions::Action::Convert) return options;
            continue;
        }
        if (!value) {
            if (i + 1 >= args.size()) throw UsageError("option " + name + " needs a value");
            // The next argument is taken whatever it looks like, so that "--fit-from -5" works;
            // "-o --lf" therefore names a file "--lf". Advancing `i` keeps it from being read
            // again as an option or FILE.
            value = args[++i];
        }
        option->apply(options, name, *value);
    }

    // Comes after the loop because the rules concern combinations, and an option may stand before
    // the one it depends on.
    CheckTogether(options);
    return options;
}

}  // namespace quorvel
