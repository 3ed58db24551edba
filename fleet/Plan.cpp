/*
 * Turns plan JSON into a list of operation calls and back, and checks such a list against the
 * operation catalog. load reads the file and gives fromJson its text and folder; fromJson puts the
 * picture files' content into the arguments at once, so running the plan later needs no files.
 * check is a separate call that fromJson does not make. Parsing and checking stop at the first
 * fault and write it through `error`, which must not be null.
 */
#include "fleet/Plan.h"

#include "base/AppSettings.h"
#include "client/OperationCatalog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>
#include <limits>

const QString Plan::kPcPlaceholder = QStringLiteral("{pc}");

namespace {

// Base64 of a picture file, on one line or broken after every 76 characters with CR LF. Only a regular file
// inside the plan's folder (after following links) and no larger than the terminal's photo size limit: a
// plan from elsewhere must not read or send any other file of this PC.
std::optional<QString> fileArgument(const QJsonValue& value, const QString& baseFolder, QString* error)
{
    QString path;
    bool wrapped = false;
    // A value that is neither a string nor an object leaves `path` empty and is refused below, as
    // is an object whose "path" is missing or not a string.
    if (value.isString()) {
        path = value.toString();
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            if (it.key() != QLatin1String("path") && it.key() != QLatin1String("wrapped")) {
                *error = QStringLiteral("a file argument takes \"path\" and \"wrapped\", not \"%1\"").arg(it.key());
                return std::nullopt;
            }
        path = object.value(QLatin1String("path")).toString();
        wrapped = object.value(QLatin1String("wrapped")).toBool();
    }
    if (path.isEmpty()) {
        *error = QStringLiteral("a file argument needs a path");
        return std::nullopt;
    }
    // Both paths are made canonical, so ".." and links are resolved before they are compared. An
    // absolute `path` passes through absoluteFilePath unchanged and is held to the same folder
    // rule.
    const QString folder = QFileInfo(baseFolder).canonicalFilePath();
    const QFileInfo info(QDir(baseFolder).absoluteFilePath(path));
    const QString real = info.canonicalFilePath();
    if (real.isEmpty()) {
        *error = QStringLiteral("cannot read %1: no such file").arg(path);
        return std::nullopt;
    }
    // The added slash keeps a sibling out: with the folder /plans/a, the file /plans/ab/x.jpg
    // would pass a bare prefix test. An empty `folder` must be refused on its own, since the
    // prefix would then be "/", which every absolute path starts with.
    if (folder.isEmpty() || !real.startsWith(folder + QLatin1Char('/'))) {
        *error = QStringLiteral("%1 is outside the plan's folder").arg(path);
        return std::nullopt;
    }
    // Checked before opening, because opening a named pipe could block until something writes to
    // it.
    if (!QFileInfo(real).isFile()) {
        *error = QStringLiteral("%1 is not a regular file").arg(path);
        return std::nullopt;
    }
    // Multiplied in 64 bits, so a large setting does not overflow; a setting of 200 gives 204800
    // bytes.
    const qint64 limit = qint64(AppSettings::integer(QStringLiteral("roster_photo_max_kb"))) * 1024;
    if (QFileInfo(real).size() > limit) {
        *error =
            QStringLiteral("%1 is larger than %2 KB (the terminal's photo size limit)").arg(path).arg(limit / 1024);
        return std::nullopt;
    }
    QFile file(real);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // Read at most one byte past the limit, in case the file grew since it was looked at.
    const QByteArray content = file.read(limit + 1);
    if (content.size() > limit) {
        *error =
            QStringLiteral("%1 is larger than %2 KB (the terminal's photo size limit)").arg(path).arg(limit / 1024);
        return std::nullopt;
    }
    const QString base64 = QString::fromLatin1(content.toBase64());
    if (!wrapped)
        return base64;
    QStringList lines;
    // For example, 100 bytes make 136 Base64 characters, so lines of 76 and 60 with one CR LF
    // between them and none at the end.
    for (qsizetype i = 0; i < base64.size(); i += 76)
        lines << base64.mid(i, 76);
    return lines.join(QStringLiteral("\r\n"));
}

}  // namespace

std::optional<Plan> Plan::fromJson(const QByteArray& text, const QString& baseFolder, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    // Text that does not parse and valid JSON of another kind, such as an array, both land here;
    // the parse error tells which message fits.
    if (!document.isObject()) {
        *error = parseError.error != QJsonParseError::NoError
            ? QStringLiteral("the plan is not JSON: %1").arg(parseError.errorString())
            : QStringLiteral("the plan must be a JSON object");
        return std::nullopt;
    }
    const QJsonValue steps = document.object().value(QLatin1String("steps"));
    // A missing "steps" is undefined and fails here too. An empty array passes and gives a plan
    // without steps.
    if (!steps.isArray()) {
        *error = QStringLiteral("the plan needs a \"steps\" array");
        return std::nullopt;
    }
    Plan plan;
    // Counted from 1, so the messages number the steps as stepName does.
    int number = 0;
    for (const QJsonValue& value : steps.toArray()) {
        ++number;
        QString stepError;
        if (!value.isObject()) {
            *error = QStringLiteral("step %1 is not an object").arg(number);
            return std::nullopt;
        }
        // A misspelt key ("arg" for "args") would otherwise run the step without what it was meant to send.
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            if (it.key() != QLatin1String("op") && it.key() != QLatin1String("args") &&
                it.key() != QLatin1String("files")) {
                *error = QStringLiteral("step %1: unknown key \"%2\" (a step takes \"op\", \"args\" and \"files\")")
                             .arg(number)
                             .arg(it.key());
                return std::nullopt;
            }
        std::optional<OperationCall> call = operationCallFromJson(object, &stepError);
        if (!call) {
            *error = QStringLiteral("step %1: %2").arg(number).arg(stepError);
            return std::nullopt;
        }
        const QJsonValue files = value.toObject().value(QLatin1String("files"));
        // A step without "files" gives undefined, which toObject() below turns into an empty
        // object, so the loop does nothing. An explicit null is not undefined and is refused.
        if (!files.isUndefined() && !files.isObject()) {
            *error = QStringLiteral("step %1: \"files\" must be an object").arg(number);
            return std::nullopt;
        }
        const QJsonObject fileArgs = files.toObject();
        for (auto it = fileArgs.begin(); it != fileArgs.end(); ++it) {
            const std::optional<QString> content = fileArgument(it.value(), baseFolder, &stepError);
            if (!content) {
                *error = QStringLiteral("step %1: %2").arg(number).arg(stepError);
                return std::nullopt;
            }
            // From here on a file argument is plain text like those from "args", placed after
            // them, and check treats it the same way.
            call->args.append({it.key(), *content});
        }
        plan.steps << *call;
    }
    return plan;
}

std::optional<Plan> Plan::load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the plan %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // The folder is made absolute, so relative picture paths follow the plan file and not the
    // process's working directory.
    return fromJson(file.readAll(), QFileInfo(path).absolutePath(), error);
}

// Writes file arguments as the Base64 text they became, under "args", and never writes "files". A
// plan that is loaded and saved therefore carries its pictures in itself and no longer needs the
// picture files.
QByteArray Plan::toJson() const
{
    QJsonArray steps;
    for (const OperationCall& call : this->steps) {
        QJsonObject args;
        for (const auto& [name, value] : call.args)
            args.insert(name, value);
        steps.append(QJsonObject{{QStringLiteral("op"), call.op}, {QStringLiteral("args"), args}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("steps"), steps}}).toJson(QJsonDocument::Indented);
}

bool Plan::save(const QString& path, QString* error) const
{
    QSaveFile file(path);
    const QByteArray text = toJson();
    // QSaveFile writes to a temporary file that replaces the target only on commit. The order of
    // the tests means a failed open or a short write never reaches commit, so an existing plan
    // stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        *error = QStringLiteral("cannot write the plan %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Goes through the steps in order and, within a step, checks all names before any value. A plan
// without steps passes.
bool Plan::check(QString* error) const
{
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const OperationCall& call = steps[i];
        const OperationEntry* entry = findOperation(call.op);
        if (!entry) {
            *error = QStringLiteral("step %1: unknown operation \"%2\"").arg(i + 1).arg(call.op);
            return false;
        }
        for (const auto& [name, value] : call.args) {
            const bool known = std::any_of(entry->params.begin(), entry->params.end(),
                                           [&](const ParamSpec& p) { return p.name == name; });
            if (!known) {
                *error = QStringLiteral("step %1: %2 has no parameter \"%3\"").arg(i + 1).arg(call.op, name);
                return false;
            }
        }
        // Values of the wrong kind fail before anything is sent, on no terminal at all.
        for (const auto& [name, value] : call.args) {
            // The placeholder has no address yet, so a value holding it cannot be judged here and
            // is passed over.
            if (value.contains(kPcPlaceholder))
                continue;
            // Always finds an entry, since the loop above has already refused unknown names;
            // `param` can be dereferenced without a test.
            const auto param = std::find_if(entry->params.begin(), entry->params.end(),
                                            [&](const ParamSpec& p) { return p.name == name; });
            const QString reason = argumentError(*param, value);
            // The value is cut because it may be a whole picture in Base64. The texts go into one
            // arg() call, which fills all places in a single pass, so a "%4" inside the value is
            // not taken for a place to fill.
            if (!reason.isEmpty()) {
                *error = QStringLiteral("step %1: \"%2\" is not a value for %3's parameter \"%4\" (%5)")
                             .arg(i + 1)
                             .arg(value.left(40), call.op, name, reason.left(200));
                return false;
            }
        }
    }
    return true;
}

// Searches the value of every argument. Base64 has no braces, so a picture cannot match by chance.
bool Plan::needsPcAddress() const
{
    return std::any_of(steps.begin(), steps.end(), [](const OperationCall& call) {
        return std::any_of(call.args.begin(), call.args.end(),
                           [](const auto& arg) { return arg.second.contains(kPcPlaceholder); });
    });
}

// The number keeps two steps with the same operation apart, which matters because PlanTask asks by
// this name whether a step was done in an earlier run. Index 2 with setConfig gives "3:setConfig".
QString Plan::stepName(int index, const OperationCall& call)
{
    return QStringLiteral("%1:%2").arg(index + 1).arg(call.op);
}

// Works on a copy, so the plan keeps its placeholder for the next terminal. An empty `pcAddress`
// would simply delete the placeholder, so a caller must have a host whenever needsPcAddress() is
// true.
OperationCall Plan::resolved(const OperationCall& call, const QString& pcAddress)
{
    OperationCall copy = call;
    for (auto& arg : copy.args)
        arg.second.replace(kPcPlaceholder, pcAddress);
    return copy;
}
