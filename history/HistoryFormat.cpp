/*
 * Turns a history row into text: compact JSON with the arguments as a nested object, a CSV line
 * holding the same arguments as JSON in one cell, or a plain name=value list. The functions keep
 * no state, but the CSV header and line must agree on the order of columns.
 */
#include "history/HistoryFormat.h"

#include "base/CsvText.h"
#include "base/TimeText.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace HistoryFormat {

QString argsText(const QList<QPair<QString, QString>>& args)
{
    QStringList parts;
    for (const auto& [name, value] : args)
        parts.append(name + QLatin1Char('=') + value);
    return parts.join(QStringLiteral(", "));
}

namespace {

QJsonObject cutObject(const HistoryCut& cut)
{
    return {{QStringLiteral("bytes"), cut.bytes}, {QStringLiteral("sha256"), cut.sha256}};
}

}  // namespace

QString jsonLine(const HistoryEntry& entry)
{
    // An object holds each name once, so a repeated argument name keeps its last value.
    QJsonObject args;
    for (const auto& [name, value] : entry.args)
        args.insert(name, value);
    QJsonObject object{
        {QStringLiteral("id"), entry.id},
        {QStringLiteral("time"), TimeText::isoUtc(entry.timeUtcMs)},
        {QStringLiteral("source"), entry.source},
        {QStringLiteral("ip"), entry.ip},
        {QStringLiteral("serial"), entry.serial},
        {QStringLiteral("op"), entry.op},
        {QStringLiteral("args"), args},
        {QStringLiteral("outcome"), entry.outcome},
        {QStringLiteral("absent"), entry.absent},
        {QStringLiteral("transportFault"), entry.transportFault},
        {QStringLiteral("rltMsg"), entry.message},
        {QStringLiteral("durationMs"), entry.durationMs},
    };
    // What the history cut: the whole text's length and digest, by argument name and for the reply.
    if (!entry.argCuts.isEmpty()) {
        // argCuts is keyed by position in args, so each key is turned back into the argument's
        // name; a row with no argument cut gets no argsCut member at all.
        QJsonObject cuts;
        for (auto it = entry.argCuts.constBegin(); it != entry.argCuts.constEnd(); ++it)
            cuts.insert(entry.args.value(it.key()).first, cutObject(it.value()));
        object.insert(QStringLiteral("argsCut"), cuts);
    }
    if (entry.messageCut)
        object.insert(QStringLiteral("rltMsgCut"), cutObject(*entry.messageCut));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString csvCell(const QString& text)
{
    return CsvText::field(text);
}

QString csvHeader()
{
    return QStringLiteral("id,time,source,ip,serial,op,args,outcome,rltMsg,durationMs");
}

QString csvLine(const HistoryEntry& entry)
{
    QJsonObject args;
    for (const auto& [name, value] : entry.args)
        args.insert(name, value);
    // These cells follow csvHeader() one for one; a column added to one belongs in the other. The
    // args JSON holds commas and quotes, so it goes through csvCell. The outcome has three texts:
    // a lookup that found nothing, with outcome false and absent true, is written as absent.
    const QStringList cells{
        QString::number(entry.id),
        TimeText::isoUtc(entry.timeUtcMs),
        csvCell(entry.source),
        csvCell(entry.ip),
        csvCell(entry.serial),
        csvCell(entry.op),
        csvCell(QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact))),
        entry.outcome      ? QStringLiteral("true")
            : entry.absent ? QStringLiteral("absent")
                           : QStringLiteral("false"),
        csvCell(entry.message),
        QString::number(entry.durationMs),
    };
    return cells.join(QLatin1Char(','));
}

}  // namespace HistoryFormat
