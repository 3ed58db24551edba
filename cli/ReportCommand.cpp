/*
 * Chooses the Qt application object for the whole program and writes the site report. The
 * application must exist before the command runs, so the words are parsed once early just to see
 * whether the report was asked for. The command then checks its options, installs the language,
 * builds the data, writes HTML or PDF, and ends with one JSON line of totals on stdout. Notes and
 * errors go to stderr, which keeps stdout readable by scripts.
 */
#include "base/AppSettings.h"
#include "base/LanguageChoice.h"
#include "cli/CommandArgs.h"
#include "cli/CommandTable.h"
#include "cli/CtlOptions.h"
#include "cli/Subcommands.h"
#include "history/SiteReport.h"
#include "history/SiteReportBuilder.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

// The site report (miravelctl-tools: its PDF needs Qt Gui's fonts), apart from the history's commands, which
// miravelctl runs itself.
namespace {

void printReportLine(const QString& line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
}

int writeReport(const QStringList& arguments)
{
    // Site and language start from the settings, and an option given on the command line replaces
    // them. With no --devices the list stays empty and is passed on that way.
    QString site = AppSettings::text(QStringLiteral("site_name"));
    QStringList devices;
    QString format;
    QString out;
    SiteSignOff signOff;
    QString language = LanguageChoice::setting();
    const std::optional<CommandArgs> args =
        CommandArgs::parseOrSay(arguments,
                                {.valued = CommandTable::syntax(QStringLiteral("report")).valued,
                                 .maxWords = 0,
                                 .unknownOption = QStringLiteral("report has no option %1")});
    if (!args)
        return 2;
    // Options are applied in the order given, so a repeated one keeps its last value. The names
    // come without dashes: "site" is compared as "--site".
    for (const auto& [option, value] : args->ordered) {
        const QString name = QStringLiteral("--") + option;
        if (name == QLatin1String("--devices"))
            devices = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (name == QLatin1String("--site"))
            site = value;
        else if (name == QLatin1String("--format"))
            format = value;
        else if (name == QLatin1String("--installer"))
            signOff.installer = value;
        else if (name == QLatin1String("--customer"))
            signOff.customer = value;
        else if (name == QLatin1String("--remarks"))
            signOff.remarks = value;
        else if (name == QLatin1String("--language")) {
            if (value.compare(QLatin1String("zh_CN"), Qt::CaseInsensitive) != 0 &&
                value.compare(QLatin1String("en"), Qt::CaseInsensitive) != 0)
                return CommandOutput::usage(QStringLiteral("--language takes zh_CN or en"));
            // Reached for either spelling in any case, such as "EN"; the value is stored as typed
            // and resolved later.
            language = value;
        } else
            out = value;
    }
    // A missing --format leaves the string empty and is refused here too, before anything is built
    // or written.
    if (format != QLatin1String("html") && format != QLatin1String("pdf"))
        return CommandOutput::usage(QStringLiteral("report needs --format html or --format pdf"));
    if (out.isEmpty())
        return CommandOutput::usage(QStringLiteral("report needs --out FILE"));

    // The report is written in the interface's language, from the catalogue the window loads.
    if (!LanguageChoice::install(*QCoreApplication::instance(), LanguageChoice::resolve(language)))
        std::fprintf(stderr, "miravelctl: report: the English texts are missing; the report is in Chinese\n");
    QString error;
    std::optional<SiteReportData> data = SiteReportBuilder::build(site, devices, &error);
    if (!data)
        return CommandOutput::usage(error);
    // The sign-off comes from the command line alone, so it is added after the build and before
    // either writer runs.
    data->signOff = signOff;
    for (const QString& note : data->notes)
        std::fprintf(stderr, "miravelctl: report: %s\n", note.toUtf8().constData());
    const bool written = format == QLatin1String("pdf") ? SiteReport::writePdf(*data, out, &error)
                                                        : SiteReport::writeHtml(*data, out, &error);
    if (!written) {
        std::fprintf(stderr, "miravelctl: report: %s\n", error.toUtf8().constData());
        return 1;
    }
    qsizetype openFailures = 0;
    qint64 accepted = 0;
    qint64 stale = 0;
    for (const TerminalReport& terminal : data->terminals) {
        openFailures += static_cast<qsizetype>(terminal.openFailures.size());
        // A terminal counts as accepted only if it has an acceptance and that one passed. With
        // three terminals, one passed, one failed and one without any, this gives 1.
        accepted += terminal.acceptance && terminal.acceptance->passed() ? 1 : 0;
        stale += terminal.acceptanceStale.isEmpty() ? 0 : 1;
    }
    const QJsonObject line{{QStringLiteral("out"), out},
                           {QStringLiteral("terminals"), static_cast<qint64>(data->terminals.size())},
                           {QStringLiteral("openFailures"), static_cast<qint64>(openFailures)},
                           {QStringLiteral("accepted"), accepted},
                           {QStringLiteral("stale"), stale}};
    printReportLine(QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)));
    std::fflush(stdout);
    return 0;
}

}  // namespace

std::unique_ptr<QCoreApplication> makeCtlApplication(int& argc, char** argv)
{
    // The words are copied before Qt sees argc and argv, since the application constructor may
    // remove arguments it recognises.
    QStringList words;
    for (int i = 0; i < argc; ++i)
        words.append(QString::fromLocal8Bit(argv[i]));
    QString error;
    const std::optional<CtlOptions> options = parseCtlOptions(words, &error);
    // If parsing fails, the plain application is made and `error` is dropped here; this pass only
    // picks the application type.
    if (options && options->command == QLatin1String("report")) {
        // The PDF is laid out with Qt's fonts, which need a GUI application; no window is ever shown.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QGuiApplication>(argc, argv);
    }
    return std::make_unique<QCoreApplication>(argc, argv);
}

int runReportCommand(const CtlOptions& options)
{
    if (options.command != QLatin1String("report"))
        return -1;
    return writeReport(options.arguments);
}
