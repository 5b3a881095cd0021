// quorvel: the window. quorvel [OPTION]... [FILE]

#include <QApplication>
#include <QStringList>

#include <cstdio>

#include "window/command_line.h"
#include "window/main_window.h"
#include "window/settings.h"

namespace {

QStringList ArgumentsOf(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Help, the version or a usage error: printed, and the program ends.
int Answered(const quorvel::WindowArguments& arguments)
{
    using Action = quorvel::WindowArguments::Action;
    switch (arguments.action) {
    case Action::Help:
        std::fputs(quorvel::WindowHelpText().toLocal8Bit().constData(), stdout);
        return 0;
    case Action::Version:
        std::fputs(quorvel::WindowVersionText().toLocal8Bit().constData(), stdout);
        return 0;
    case Action::UsageError:
        std::fprintf(stderr, "quorvel: %s\n%s", arguments.error.toLocal8Bit().constData(),
                     quorvel::WindowUsageLine().toLocal8Bit().constData());
        return 2;
    case Action::Run:
        break;
    }
    return -1;
}

}  // namespace

int main(int argc, char* argv[])
{
    // --help, --version and unknown options before any display is opened.
    const quorvel::WindowArguments early = quorvel::ParseWindowArguments(ArgumentsOf(argc, argv), /*beforeQt=*/true);
    if (early.action != quorvel::WindowArguments::Action::Run)
        return Answered(early);

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvel"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quorvel.Quorvel"));
    QApplication::setOrganizationName(QStringLiteral("quorvel"));
    // Qt has taken its own options out by now; what is left must be ours.
    const quorvel::WindowArguments arguments = quorvel::ParseWindowArguments(QApplication::arguments());
    if (arguments.action != quorvel::WindowArguments::Action::Run)
        return Answered(arguments);

    if (arguments.resetSettings)
        quorvel::ResetSettings();
    quorvel::TForm1 Form1;
    Form1.show();
    if (!arguments.file.isEmpty())
        Form1.Guarded([&] { Form1.OpenExport(arguments.file); });
    return application.exec();
}
