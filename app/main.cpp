#include "TfrmFaceOpenDemo.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

// Miravel [--ip ADDRESS] [--callback-host HOST]: both only fill boxes of the window at start; the operator can
// change them as always. scripts/run uses them to open the window on the simulator.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Commissioning tool for face-recognition terminals."));
    parser.addHelpOption();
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
