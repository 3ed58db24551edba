#include "HistoryFormat.h"

#include "CsvText.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace HistoryFormat {

QString isoUtc(qint64 utcMs)
{
    return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC).toString(Qt::ISODateWithMs);
}

QString argsText(const QList<QPair<QString, QString>>& args)
{
    QStringList parts;
    for (const auto& [name, value] : args)
        parts.append(name + QLatin1Char('=') + value);
    return parts.join(QStringLiteral(", "));
}

QString jsonLine(const HistoryEntry& entry)
{
    QJsonObject args;
    for (const auto& [name, value] : entry.args)
        args.insert(name, value);
    const QJsonObject object{
        {QStringLiteral("id"), entry.id},
        {QStringLiteral("time"), isoUtc(entry.timeUtcMs)},
        {QStringLiteral("source"), entry.source},
        {QStringLiteral("ip"), entry.ip},
        {QStringLiteral("serial"), entry.serial},
        {QStringLiteral("op"), entry.op},
        {QStringLiteral("args"), args},
        {QStringLiteral("outcome"), entry.outcome},
        {QStringLiteral("transportFault"), entry.transportFault},
        {QStringLiteral("rltMsg"), entry.rltMsg},
        {QStringLiteral("durationMs"), entry.durationMs},
    };
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString csvCell(const QString& text)
{
    return CsvText::field(text, CsvText::Quoting::GuardFormulas);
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
    const QStringList cells{
        QString::number(entry.id),
        isoUtc(entry.timeUtcMs),
        csvCell(entry.source),
        csvCell(entry.ip),
        csvCell(entry.serial),
        csvCell(entry.op),
        csvCell(QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact))),
        entry.outcome ? QStringLiteral("true") : QStringLiteral("false"),
        csvCell(entry.rltMsg),
        QString::number(entry.durationMs),
    };
    return cells.join(QLatin1Char(','));
}

std::optional<qint64> parseTime(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^\\d{1,15}$"));
    if (digits.match(text).hasMatch())
        return text.toLongLong();
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        time = date.startOfDay();
    }
    return time.toMSecsSinceEpoch();
}

}  // namespace HistoryFormat
