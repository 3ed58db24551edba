#include "base/LanguageChoice.h"
#include "base/QtNoise.h"
#include "base/Version.h"
#include "console/shell/ConsoleShell.h"
#include "console/shell/QuitSignals.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

void nameTheApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Miravel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MIRAVEL_VERSION));
}

// --help and --version answer without a display, e.g. over ssh or in the package check.
bool asksOnlyForText(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        for (const char* option : {"-h", "--help", "--help-all", "-v", "--version"})
            if (std::strcmp(argv[i], option) == 0)
                return true;
    return false;
}

}  // namespace

// Miravel [--ip ADDRESS] [--callback-host HOST]: both only fill boxes of the window at start; the operator can
// change them as always. scripts/run uses them to open the window on the simulator.
int main(int argc, char** argv)
{
    QtNoise::dropRuntimeFolderNotice();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Commissioning tool for face-recognition terminals."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption ip(QStringLiteral("ip"), QStringLiteral("The terminal address the window starts with."),
                                QStringLiteral("ADDRESS"));
    const QCommandLineOption callbackHost(
        QStringLiteral("callback-host"),
        QStringLiteral("The host the three callback URLs start with (this PC as the terminal reaches it)."),
        QStringLiteral("HOST"));
    const QCommandLineOption quitWhenShown(
        QStringLiteral("quit-when-shown"),
        QStringLiteral("Closes the window once it is shown and exits 0 (the start-up check of scripts/run --smoke)."));
    parser.addOption(ip);
    parser.addOption(callbackHost);
    parser.addOption(quitWhenShown);
    if (asksOnlyForText(argc, argv)) {
        QCoreApplication textOnly(argc, argv);
        nameTheApplication();
        parser.process(textOnly);  // prints and exits
        return 0;
    }

    QApplication app(argc, argv);
    nameTheApplication();
    QApplication::setDesktopFileName(QStringLiteral("org.miravel.Miravel"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.miravel.Miravel"),
                                                 QIcon(QStringLiteral(":/icons/org.miravel.Miravel.png"))));
    // The language setting picks the translation before the first window exists; the choice in the menu
    // "语言 / Language" takes effect here at the next start.
    const LanguageChoice::Language language = LanguageChoice::resolve(LanguageChoice::setting());
    if (!LanguageChoice::install(app, language))
        std::fprintf(stderr, "Miravel: the interface translation is missing; the texts stay Chinese\n");

    parser.process(app);
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "Miravel: unexpected argument \"%s\"\n%s",
                     qPrintable(parser.positionalArguments().first()), qPrintable(parser.helpText()));
        return 2;
    }

    ConsoleShell console;
    if (parser.isSet(ip))
        console.setStartAddress(parser.value(ip));
    if (parser.isSet(callbackHost) && !console.setCallbackHost(parser.value(callbackHost))) {
        std::fprintf(stderr, "Miravel: \"%s\" is not a host name or address\n", qPrintable(parser.value(callbackHost)));
        return 2;
    }
    // SIGTERM, SIGINT and SIGHUP end the session as a close does (its boxes are kept for the next start), and
    // the program ends with 128 + the signal's number, as a shell reports a process the signal ended.
    const QuitSignals quitSignals([&console](int signal) {
        console.keepSession();
        QCoreApplication::exit(128 + signal);
    });
    console.show();
    if (parser.isSet(quitWhenShown)) {
        // Once the event loop runs, the window has been laid out and shown: say so and close it as a user would.
        QTimer::singleShot(0, &console, [] {
            const QWidgetList windows = QApplication::topLevelWidgets();
            if (std::none_of(windows.begin(), windows.end(), [](const QWidget* w) { return w->isVisible(); }))
                return QCoreApplication::exit(1);
            std::fputs("Miravel: the window was shown\n", stdout);
            std::fflush(stdout);
            QApplication::closeAllWindows();
            QCoreApplication::quit();
        });
    }
    return app.exec();
}
