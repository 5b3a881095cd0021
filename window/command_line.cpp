/*
 * Turns the command line into a WindowArguments and holds the texts printed for help, version and
 * usage errors. Parsing only fills in the result and neither prints nor exits, so acting on it is
 * left to the caller. The same function serves both passes: the first settles help, version and
 * unknown options, the second checks everything strictly and is the one that yields the FILE.
 * Option names known to Qt are kept in a list here, since the parser would otherwise report them
 * as unknown in the first pass.
 */
#include "window/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace quorvel {

QString WindowUsageLine()
{
    return QStringLiteral("Usage: quorvel [OPTION]... [FILE]\n");
}

QString WindowHelpText()
{
    return WindowUsageLine() + QStringLiteral(
        "Show an instrument export and list every record's time with its value in the\n"
        "column where the whole series peaks.\n"
        "\n"
        "The window shows the export in its left pane. OK appends the table to the right\n"
        "pane: a \"time         lambda\" header, then \"TIME    VALUE\" for each record.\n"
        "File > Save writes the right pane to a .dat file, each line ending in CR LF.\n"
        "Exports are opened with File > Open file..., by dropping a file on the window,\n"
        "or as FILE here; File > Open loads v457.asc from the current folder.\n"
        "\n"
        "Options:\n"
        "  -h, --help     show this help and exit\n"
        "  -v, --version  show the version and exit\n"
        "  --reset-settings\n"
        "                 forget the choices kept from earlier runs (window sizes and\n"
        "                 places, splitters, the map's options, band, fit model, the\n"
        "                 dialogs' folders), then start as on the first run\n"
        "  FILE           the export to load at start; if it cannot be loaded, an error\n"
        "                 box says why and the window starts empty\n"
        "Qt's own options (-platform, -style, ...) are taken as well.\n"
        "\n"
        "Input format:\n"
        "  Text (UTF-8, else Windows-1252; UTF-16 behind its byte order mark; rich text\n"
        "  is read as its plain text). Lines counted from 1, as the messages count them:\n"
        "  the record count N on line 6 and the values per record V on line 27, each\n"
        "  before the padding character ahead of ';'; the time of record j (1 to N - 1)\n"
        "  on line (V + 46)j + 64, before the character ahead of ';'; its value c (1 to\n"
        "  V) on line (V + 46)j + 95 + c, before '#'.\n"
        "\n"
        "Exit status:\n"
        "  0  the window was closed, or this help or the version was shown\n"
        "  2  a usage error: an unknown option, or more than one FILE\n"
        "\n"
        "Environment:\n"
        "  LC_ALL, LC_NUMERIC, LANG  the regional settings, the first one set counts:\n"
        "                            numbers are read with '.' or its decimal\n"
        "                            separator, and written with its separator\n"
        "  DISPLAY, QT_QPA_PLATFORM  where the window opens\n"
        "  XDG_CONFIG_HOME           the folder of quorvel/quorvel.conf, where the\n"
        "                            choices of earlier runs are kept (~/.config when\n"
        "                            it is not set)\n"
        "\n"
        "Examples:\n"
        "  quorvel run7.asc          start with the export run7.asc loaded\n"
        "  quorvel                   start empty: paste an export, or open one\n");
}

QString WindowVersionText()
{
    // QUORVEL_VERSION has to be a quoted string literal, because it is joined to its neighbours at
    // compile time.
    return QStringLiteral("quorvel " QUORVEL_VERSION "\n");
}

namespace {

// Options that QApplication takes for itself (and the X11 ones it knows).
bool IsQtOption(const QString& name)
{
    // Names stand without dashes, the form in which the parser reports unknown options. The match
    // is exact and case-sensitive, so an option missing here is refused in the first pass, before
    // Qt can take it.
    static const QStringList names = {
        QStringLiteral("platform"), QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
        QStringLiteral("plugin"), QStringLiteral("qmljsdebugger"), QStringLiteral("qwindowgeometry"),
        QStringLiteral("qwindowicon"), QStringLiteral("qwindowtitle"), QStringLiteral("reverse"),
        QStringLiteral("session"), QStringLiteral("style"), QStringLiteral("stylesheet"),
        QStringLiteral("widgetcount"), QStringLiteral("display"), QStringLiteral("geometry"),
        QStringLiteral("title"), QStringLiteral("name"), QStringLiteral("visual"), QStringLiteral("ncols"),
        QStringLiteral("cmap"), QStringLiteral("nograb"), QStringLiteral("dograb"), QStringLiteral("sync"),
        QStringLiteral("fn"), QStringLiteral("font"), QStringLiteral("bg"), QStringLiteral("background"),
        QStringLiteral("fg"), QStringLiteral("foreground"), QStringLiteral("btn"), QStringLiteral("button"),
        QStringLiteral("im"), QStringLiteral("inputstyle"),
    };
    return names.contains(name);
}

}  // namespace

// The checks run in order of priority, and the first that applies decides the action. For "quorvel
// -platform xcb run7.asc" the first pass finds "platform" unknown but known to Qt, and returns Run
// with an empty file, though "xcb" and "run7.asc" both count as positional. Once Qt has taken its
// two arguments out, the second pass sees one FILE and returns run7.asc.
WindowArguments ParseWindowArguments(const QStringList& arguments, bool beforeQt)
{
    QCommandLineParser parser;
    // "-platform" is one option, as Qt reads it, not -p -l -a ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Help and version are added as ordinary options rather than through the parser's built-in
    // ones, so that they are only recorded here. "-?" asks for help too.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOption(help);
    parser.addOption(version);
    const QCommandLineOption reset(QStringLiteral("reset-settings"));
    parser.addOption(reset);
    parser.addPositionalArgument(QStringLiteral("FILE"), QString());

    WindowArguments result;
    // A failed parse still records the options it recognised, which is why help and version can be
    // tested before the failure is looked at.
    const bool parsed = parser.parse(arguments);
    // Asked for help or the version, the user gets it whatever else is there.
    if (parser.isSet(help)) {
        result.action = WindowArguments::Action::Help;
    } else if (parser.isSet(version)) {
        result.action = WindowArguments::Action::Version;
    } else if (!parsed && !beforeQt) {
        // Only the second pass treats a failed parse as an error in itself, since in the first one
        // Qt's options make it fail as well.
        result.action = WindowArguments::Action::UsageError;
        result.error = parser.errorText();
    } else if (beforeQt) {
        // Qt's own options, and their values among the FILEs, pass for now.
        QStringList unknown = parser.unknownOptionNames();
        // What is left is unknown to Qt too: "-platform xcb --foo" leaves just "foo" and gives
        // "Unknown option 'foo'."
        unknown.removeIf(IsQtOption);
        if (!unknown.isEmpty()) {
            result.action = WindowArguments::Action::UsageError;
            result.error = unknown.size() == 1 ? QStringLiteral("Unknown option '%1'.").arg(unknown.front())
                                               : QStringLiteral("Unknown options: %1.").arg(unknown.join(u", "));
        }
    } else if (parser.positionalArguments().size() > 1) {
        result.action = WindowArguments::Action::UsageError;
        result.error = QStringLiteral("Only one FILE can be opened.");
    } else {
        // Reached in the second pass only, so a first-pass result never carries a file. With no
        // FILE given, value(0) yields an empty string, which means an empty start.
        result.file = parser.positionalArguments().value(0);
    }
    // Tied to Run so that "--reset-settings --help" or a mistyped command line leaves the kept
    // choices alone.
    result.resetSettings = result.action == WindowArguments::Action::Run && parser.isSet(reset);
    return result;
}

}  // namespace quorvel
