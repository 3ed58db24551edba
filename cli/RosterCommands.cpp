#include "CtlOptions.h"
#include "PhotoCheck.h"
#include "PhotoRecheck.h"
#include "RosterExport.h"
#include "RosterImport.h"
#include "RosterStore.h"
#include "Subcommands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <cstdio>
#include <optional>

namespace {

void printJson(const QJsonObject& object)
{
    std::fputs((QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n').constData(), stdout);
    std::fflush(stdout);
}

int usageError(const QString& text)
{
    std::fprintf(stderr, "miravelctl roster: %s\n", text.toUtf8().constData());
    return 2;
}

int failure(const QString& text)
{
    std::fprintf(stderr, "miravelctl roster: %s\n", text.toUtf8().constData());
    return 2;
}

// "--name value" options and "--flag" switches of one roster command.
struct RosterArguments {
    QMap<QString, QString> values;
    QStringList switches;
    QStringList positional;

    bool has(const char* name) const { return switches.contains(QLatin1String(name)) || values.contains(QLatin1String(name)); }
    QString value(const char* name) const { return values.value(QLatin1String(name)); }
};

std::optional<RosterArguments> parseArguments(const QStringList& arguments, const QStringList& valued,
    const QStringList& switches, int positional, QString* error)
{
    RosterArguments parsed;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (valued.contains(argument)) {
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("%1 needs a value").arg(argument);
                return std::nullopt;
            }
            parsed.values.insert(argument, arguments[++i]);
        } else if (switches.contains(argument)) {
            parsed.switches << argument;
        } else if (!argument.startsWith(QLatin1String("--")) && parsed.positional.size() < positional) {
            parsed.positional << argument;
        } else {
            *error = QStringLiteral("unknown argument %1").arg(argument);
            return std::nullopt;
        }
    }
    if (parsed.positional.size() < positional) {
        *error = QStringLiteral("missing argument");
        return std::nullopt;
    }
    return parsed;
}

std::unique_ptr<RosterStore> openStore()
{
    QString error;
    auto store = RosterStore::openDefault(&error);
    if (!store)
        std::fprintf(stderr, "miravelctl roster: %s\n", error.toUtf8().constData());
    return store;
}

int runImport(const QStringList& arguments)
{
    QString error;
    const auto args = parseArguments(arguments, {"--csv", "--photos"}, {"--dry-run"}, 0, &error);
    if (!args)
        return usageError(error);
    if (!args->has("--csv") || !args->has("--photos"))
        return usageError(QStringLiteral("import needs --csv FILE and --photos DIR"));
    auto store = args->has("--dry-run") ? nullptr : openStore();
    if (!args->has("--dry-run") && !store)
        return 2;
    const ImportPreview preview = RosterImport::preview(args->value("--csv"), args->value("--photos"),
        PhotoCheck(PhotoCheckLimits::fromSettings()));
    if (!preview.error.isEmpty())
        return failure(preview.error);
    for (const ImportRow& row : preview.rows)
        printJson({{"line", row.line}, {"id", row.person.id}, {"status", checkStateName(row.status)},
            {"reason", notesInEnglish(row.notes)}});
    if (store) {
        int stored = 0;
        if (!RosterImport::commit(*store, preview, &error, &stored))
            return failure(error);
        std::fprintf(stderr, "miravelctl roster: %d of %d rows imported\n", stored, int(preview.rows.size()));
    }
    return preview.rejectedCount() == 0 ? 0 : 1;
}

QJsonObject personJson(const RosterPerson& person)
{
    QJsonArray faces;
    for (const RosterFace& face : person.faces)
        faces.append(QJsonObject {{"faceId", face.faceId}, {"photo", face.photoHash}});
    return {{"id", person.id}, {"name", person.name}, {"idcardNum", person.idcardNum}, {"faces", faces},
        {"passtimes", QJsonArray::fromStringList(person.passtimes)}, {"validity", person.validity},
        {"check", checkStateName(person.checkState)}, {"reason", person.checkReason}};
}

int runList(const QStringList& arguments)
{
    QString error;
    if (!parseArguments(arguments, {}, {}, 0, &error))
        return usageError(error);
    const auto store = openStore();
    if (!store)
        return 2;
    for (const RosterPerson& person : store->persons())
        printJson(personJson(person));
    return 0;
}

int runCheck(const QStringList& arguments)
{
    QString error;
    if (!parseArguments(arguments, {}, {}, 0, &error))
        return usageError(error);
    const auto store = openStore();
    if (!store)
        return 2;
    const QList<RecheckResult> results = PhotoRecheck::run(*store, PhotoCheck(PhotoCheckLimits::fromSettings()), &error);
    if (!error.isEmpty())
        return failure(error);
    bool rejected = false;
    for (const RecheckResult& result : results) {
        printJson({{"id", result.personId}, {"status", checkStateName(result.state)},
            {"reason", notesInEnglish(result.notes)}});
        rejected = rejected || result.state == CheckState::Rejected;
    }
    return rejected ? 1 : 0;
}

int runExport(const QStringList& arguments)
{
    QString error;
    const auto args = parseArguments(arguments, {"--csv", "--photos"}, {}, 0, &error);
    if (!args)
        return usageError(error);
    if (!args->has("--csv") || !args->has("--photos"))
        return usageError(QStringLiteral("export needs --csv FILE and --photos DIR"));
    const auto store = openStore();
    if (!store)
        return 2;
    int count = 0;
    if (!RosterExport::write(*store, args->value("--csv"), args->value("--photos"), &error, &count))
        return failure(error);
    std::fprintf(stderr, "miravelctl roster: %d persons exported\n", count);
    return 0;
}

}  // namespace

int runRosterCommand(const CtlOptions& options)
{
    if (options.command != QLatin1String("roster"))
        return -1;
    if (options.arguments.isEmpty())
        return usageError(QStringLiteral("which roster command? (see miravelctl --help)"));
    const QString command = options.arguments.first();
    const QStringList rest = options.arguments.mid(1);
    if (command == QLatin1String("import"))
        return runImport(rest);
    if (command == QLatin1String("list"))
        return runList(rest);
    if (command == QLatin1String("check"))
        return runCheck(rest);
    if (command == QLatin1String("export"))
        return runExport(rest);
    return usageError(QStringLiteral("unknown roster command \"%1\"").arg(command));
}

QString rosterCommandsHelp()
{
    return QStringLiteral(
        "\nRoster (persons, photos and access times kept by Miravel, in roster.db of the data folder):\n"
        "  roster import --csv FILE --photos DIR [--dry-run]\n"
        "      Columns id, name, idcardNum, photo (default <id>.jpg, then <id>.png), passtime1..passtime3\n"
        "      (HH:MM:SS-HH:MM:SS), validity (yyyy-MM-dd HH:mm:ss); UTF-8 or GB18030. One JSON line per row\n"
        "      (line, id, status ok|warning|rejected, reason); the accepted rows go in in one transaction.\n"
        "      Exit 0 when every row was accepted, 1 when some were rejected, 2 on a usage error.\n"
        "  roster list\n"
        "      One JSON line per person.\n"
        "  roster check\n"
        "      Checks every stored photo again; one JSON line per person; exit 1 when some are rejected.\n"
        "  roster export --csv FILE --photos DIR\n"
        "      The roster in the import's form.\n");
}
