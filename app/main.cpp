#include "LanguageChoice.h"
#include "TfrmFaceOpenDemo.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <cstdio>

// Miravel [--ip ADDRESS] [--callback-host HOST]: both only fill boxes of the window at start; the operator can
// change them as always. scripts/run uses them to open the window on the simulator.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Miravel"));
    QApplication::setApplicationVersion(QStringLiteral(MIRAVEL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("org.miravel.Miravel"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.miravel.Miravel"), QIcon(QStringLiteral(":/icons/org.miravel.Miravel.png"))));
    // The language setting picks the translation before the first window exists; the choice in the menu
    // "语言 / Language" takes effect here at the next start.
    const LanguageChoice::Language language = LanguageChoice::resolve(LanguageChoice::setting());
    if (!LanguageChoice::install(app, language))
        std::fprintf(stderr, "Miravel: the interface translation is missing; the texts stay Chinese\n");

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
    parser.addOption(ip);
    parser.addOption(callbackHost);
    parser.process(app);
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "Miravel: unexpected argument \"%s\"\n%s",
                     qPrintable(parser.positionalArguments().first()), qPrintable(parser.helpText()));
        return 2;
    }

    TfrmFaceOpenDemo frmFaceOpenDemo;
    if (parser.isSet(ip))
        frmFaceOpenDemo.setStartAddress(parser.value(ip));
    if (parser.isSet(callbackHost) && !frmFaceOpenDemo.setCallbackHost(parser.value(callbackHost))) {
        std::fprintf(stderr, "Miravel: \"%s\" is not a host name or address\n", qPrintable(parser.value(callbackHost)));
        return 2;
    }
    frmFaceOpenDemo.show();
    return app.exec();
}
