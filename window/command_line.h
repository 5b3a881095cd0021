#pragma once

#include <QString>
#include <QStringList>

namespace quorvel {

// What `quorvel [OPTION]... [FILE]` asks for.
struct WindowArguments {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    QString file;   // the export to load at start; empty for none
    QString error;  // what is wrong, for UsageError
    bool resetSettings = false;  // --reset-settings: forget the kept choices first
};

// Reads the arguments, the program's name first. First called before the
// application object exists (`beforeQt`), so that --help, --version and an
// option nobody knows need no display: Qt's own options (-platform ...) are
// let pass then, and so is the count of FILEs, as their values look like
// FILEs. The caller parses again once QApplication has taken Qt's options out.
WindowArguments ParseWindowArguments(const QStringList& arguments, bool beforeQt = false);

// The --help text: a man page is made from it.
QString WindowHelpText();

// The --version text: "quorvel 0.1.0".
QString WindowVersionText();

// The line printed after a usage error.
QString WindowUsageLine();

}  // namespace quorvel
