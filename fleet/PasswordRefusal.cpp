#include "fleet/PasswordRefusal.h"

#include <QJsonDocument>
#include <QJsonObject>

bool isPasswordRefusal(const QString& rltMsg)
{
    // The terminal's words sit in "msg" (English or Chinese firmware); a reply that is no JSON object is
    // read as it is.
    const QJsonObject reply = QJsonDocument::fromJson(rltMsg.toUtf8()).object();
    const QString words = reply.isEmpty() ? rltMsg : reply.value(QLatin1String("msg")).toString();
    return words.contains(QLatin1String("password"), Qt::CaseInsensitive) ||
        words.contains(QLatin1String("pass word"), Qt::CaseInsensitive) || words.contains(QStringLiteral("密码"));
}
