#include "cli/OperationCommand.h"

#include "base/Ipv4Address.h"
#include "cli/CommandArgs.h"
#include "cli/CtlOptions.h"
#include "client/ClientSettings.h"
#include "client/CompactJson.h"
#include "client/FaceClient.h"
#include "client/OperationCall.h"
#include "client/OperationCatalog.h"
#include "client/SilentAbort.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringDecoder>
#include <cstdio>
#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <algorithm>

namespace {

QString jsonString(const QString& text)
{
    return CompactJson::quoted(text);
}

// "outcome", "rltMsg" and "out" of a result, without the braces around them, as UTF-8: the texts may be the
// whole reply, so they are escaped once, straight into the line.
QByteArray resultMembers(const CallOutcome& result)
{
    QByteArray line;
    const QByteArray kept = result.rltMsgUtf8();
    const QByteArray message = kept.isEmpty() ? result.rltMsgText().toUtf8() : kept;
    line.reserve(64 + 2 * message.size());
    line += result.ok ? "\"outcome\":true,\"rltMsg\":" : "\"outcome\":false,\"rltMsg\":";
    CompactJson::appendQuotedUtf8(line, message);
    line += ",\"out\":{";
    for (qsizetype i = 0; i < result.out.size(); ++i) {
        if (i > 0)
            line += ',';
        CompactJson::appendQuotedUtf8(line, result.out[i].first.toUtf8());
        line += ':';
        const bool kept = i < result.outUtf8.size() && !result.outUtf8[i].isNull();
        CompactJson::appendQuotedUtf8(line, kept ? result.outUtf8[i] : result.out[i].second.toUtf8());
    }
    line += '}';
    return line;
}

// The reply form of the same: the whole reply once, as a JSON value ("reply"), where the escaped form has it in
// "rltMsg"; "rltMsg" then only for a fault's, a problem's or a msg's text; "out" without the out-parameters that
// repeat the reply or its `data`.
QByteArray replyFormMembers(const CallOutcome& result)
{
    const QByteArray reply = result.rltMsgUtf8();
    if (reply.isEmpty())
        return resultMembers(result);
    QByteArray line;
    line.reserve(64 + reply.size());
    line += result.ok ? "\"outcome\":true,\"reply\":" : "\"outcome\":false,\"reply\":";
    line += reply;  // written by the client's compact JSON writer: one line, valid JSON
    line += ",\"out\":{";
    bool first = true;
    for (qsizetype i = 0; i < result.out.size(); ++i) {
        if (i < result.outRepeatsReply.size() && result.outRepeatsReply[i])
            continue;
        if (!first)
            line += ',';
        first = false;
        CompactJson::appendQuotedUtf8(line, result.out[i].first.toUtf8());
        line += ':';
        const bool kept = i < result.outUtf8.size() && !result.outUtf8[i].isNull();
        CompactJson::appendQuotedUtf8(line, kept ? result.outUtf8[i] : result.out[i].second.toUtf8());
    }
    line += '}';
    return line;
}

void writeLine(std::FILE* out, const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), out);
    std::fputc('\n', out);
    std::fflush(out);
}

}  // namespace

std::optional<OperationCall> operationCallFromArguments(const OperationEntry& entry, const QStringList& arguments)
{
    QStringList valued;
    for (const ParamSpec& param : entry.params)
        valued << QStringLiteral("--") + param.name;
    const std::optional<CommandArgs> args =
        CommandArgs::parseOrSay(arguments,
                                {.valued = valued,
                                 .maxWords = 0,
                                 .unknownOption = entry.name + QStringLiteral(" has no parameter %1"),
                                 .unexpectedWord = QStringLiteral("unexpected argument \"%1\" for ") + entry.name});
    if (!args)
        return std::nullopt;
    return OperationCall{entry.name, args->ordered};
}

int printOperationResult(const CallOutcome& result)
{
    if (result.unsent())
        return CommandOutput::usage(*result.usageError);
    writeLine(stdout, '{' + resultMembers(result) + '}');
    return result.ok ? 0 : 1;
}

int runOperationCommand(TFaceClient& client, const OperationEntry& entry, const QStringList& arguments)
{
    const std::optional<OperationCall> call = operationCallFromArguments(entry, arguments);
    if (!call)
        return 2;
    return printOperationResult(runOperationCall(client, *call));
}

void configureClient(TFaceClient& client, const CtlOptions& options)
{
    ClientSettings::fromAppSettings().applyTo(client);
    HttpLimits limits = client.httpLimits();
    if (options.connectTimeoutMs)
        limits.connect = std::chrono::milliseconds(*options.connectTimeoutMs);
    if (options.readTimeoutMs)
        limits.read = std::chrono::milliseconds(*options.readTimeoutMs);
    if (options.maxTimeMs)
        limits.total = std::chrono::milliseconds(*options.maxTimeMs);
    client.setHttpLimits(limits);
    // The cloud token gate's messages go to stderr; its silent abort ends the command with status 3.
    client.setTokenMessageHook(
        [](const QString& message) { std::fprintf(stderr, "miravelctl: %s\n", message.toUtf8().constData()); });
    if (options.ip)
        client.Offline_initialize(*options.ip, options.pass);
    if (options.urlRoot)
        client.UrlRoot = *options.urlRoot;
    if (options.versionNo)
        client.versionNo = *options.versionNo;
    if (options.appId)
        client.appId = *options.appId;
    if (options.appKey)
        client.appKey = *options.appKey;
    if (options.appSecret)
        client.appSecret = *options.appSecret;
}

namespace {

// One batch line run to its output line (without the line break).
QByteArray runBatchLine(TFaceClient& client, const QByteArray& line, CtlOptions::BatchForm form, bool& outcome)
{
    outcome = false;
    QString id = QStringLiteral("null");
    auto errorLine = [&id](const QString& error) {
        return QStringLiteral("{\"id\":%1,\"outcome\":false,\"error\":%2}").arg(id, jsonString(error)).toUtf8();
    };
    // The JSON reader would stop at a NUL or put U+FFFD for bad bytes, and run a changed operation.
    if (const qsizetype nul = line.indexOf('\0'); nul >= 0)
        return errorLine(QStringLiteral("the line holds a NUL byte at offset %1").arg(nul));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(line);
    if (utf8.hasError())
        return errorLine(QStringLiteral("the line is not valid UTF-8"));
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return errorLine(
            QStringLiteral("not JSON: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset));
    if (!document.isObject())
        return errorLine(QStringLiteral("a line must be one JSON object"));
    const QJsonObject object = document.object();
    if (object.contains(QLatin1String("id")))
        id = CompactJson::write(object.value(QLatin1String("id")));

    const QJsonValue ip = object.value(QLatin1String("ip"));
    const QJsonValue pass = object.value(QLatin1String("pass"));
    if ((!ip.isUndefined() && !ip.isString()) || (!pass.isUndefined() && !pass.isString()))
        return errorLine(QStringLiteral("\"ip\" and \"pass\" take JSON strings"));
    if (ip.isString() && !Ipv4Address::isValid(ip.toString()))
        return errorLine(QStringLiteral("\"ip\": ") + Ipv4Address::refusal(ip.toString()));
    QString error;
    const std::optional<OperationCall> call = operationCallFromJson(object, &error);
    if (!call)
        return errorLine(error);
    if (ip.isString() || pass.isString())
        client.Offline_initialize(ip.isString() ? ip.toString() : client.OfflineDeviceIP,
                                  pass.isString() ? pass.toString() : client.OfflinePass);

    CallOutcome result;
    try {
        result = runOperationCall(client, *call);
    } catch (const SilentAbort&) {
        return errorLine(QStringLiteral("the cloud token gate stopped the operation (see stderr)"));
    }
    if (result.unsent())
        return errorLine(*result.usageError);
    outcome = result.ok;
    return "{\"id\":" + id.toUtf8() + ',' +
        (form == CtlOptions::BatchForm::Reply ? replyFormMembers(result) : resultMembers(result)) + '}';
}

}  // namespace

int runOperationBatch(TFaceClient& client, std::FILE* in, std::FILE* out, CtlOptions::BatchForm form)
{
#ifdef __GLIBC__
    // Each reply's buffers are freed and taken again right after; keep the heap instead of handing it back to
    // the system and faulting it in again for every line.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
#endif
    bool allTrue = true;
    // Lines of any length (a photo's Base64 may run to megabytes), read as bytes: a NUL byte inside a line
    // is part of that line and never joins it to the next one.
    char* buffer = nullptr;
    std::size_t capacity = 0;
    for (;;) {
        const ssize_t length = ::getline(&buffer, &capacity, in);
        if (length < 0)
            break;
        const QByteArray trimmed = QByteArray(buffer, length).trimmed();
        if (trimmed.isEmpty())
            continue;
        bool outcome = false;
        writeLine(out, runBatchLine(client, trimmed, form, outcome));
        allTrue = allTrue && outcome;
    }
    std::free(buffer);
    return allTrue ? 0 : 1;
}
