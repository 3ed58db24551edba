/*
 * Rebuilds a call from a history row so that it can be sent again. plan() refuses rows that cannot
 * go out, copies operation, target and arguments, and lists the arguments whose kept value is only
 * a mark; supply() fills these in one by one, with pictureBase64() making the text for a picture.
 */
#include "history/HistoryRepeat.h"

#include "client/OperationCatalog.h"
#include "history/ExchangeMask.h"

#include <QCoreApplication>
#include <QFile>

bool RepeatPlan::supply(const QString& name, const QString& value)
{
    for (auto& [argName, argValue] : call.args) {
        if (argName != name)
            continue;
        argValue = value;
        // The first argument of that name takes the value, and the name leaves both lists, which
        // is what complete() looks at.
        secrets.removeAll(name);
        payloads.removeAll(name);
        return true;
    }
    return false;
}

namespace HistoryRepeat {

std::optional<RepeatPlan> plan(const HistoryEntry& entry, QString* error)
{
    if (entry.source == HistorySource::cloudPage) {
        if (error)
            *error = QCoreApplication::translate("HistoryRepeat", "云平台测试页的请求只能在该页面上重新发送");
        return std::nullopt;
    }
    if (!findOperation(entry.op)) {
        if (error)
            *error = QCoreApplication::translate("HistoryRepeat", "未知的操作 %1").arg(entry.op);
        return std::nullopt;
    }
    RepeatPlan plan;
    plan.call = OperationCall{entry.op, entry.args};
    plan.target = entry.ip;
    // A cloud root is told from a terminal's address by its URL scheme.
    plan.cloud = entry.ip.contains(QLatin1String("://"));
    for (const auto& [name, value] : entry.args) {
        if (value == ExchangeMask::secretMark)
            plan.secrets.append(name);
        else if (ExchangeMask::readPayloadMark(value))
            plan.payloads.append(name);
    }
    return plan;
}

QString pictureBase64(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return {};
    }
    const QByteArray bytes = file.readAll();
    // An empty file would give an empty text, which stands for failure here, so it gets an error
    // of its own.
    if (bytes.isEmpty()) {
        if (error)
            *error = QCoreApplication::translate("HistoryRepeat", "%1：文件为空").arg(path);
        return {};
    }
    return QString::fromLatin1(bytes.toBase64());
}

}  // namespace HistoryRepeat
