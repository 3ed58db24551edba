/*
 * Turns the texts of a request into typed values, and ids into forms the terminal can store. The
 * functions keep no state and need no lock, so callers can check their input before they take one.
 * Unreadable input comes back as nullopt or an empty text, and the caller words the refusal.
 */
#include "sim/TerminalInput.h"

#include "client/TimeStamps.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QUuid>
#include <arpa/inet.h>
#include <cctype>

namespace TerminalInput {

std::optional<QJsonObject> jsonObject(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QString memberText(const QJsonObject& o, const char* name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isString())
        return v.toString();
    // Whole numbers go through toInteger because the double form would turn 1234567 into
    // "1.23457e+06". Other types and a missing member give an empty text.
    if (v.isDouble())
        return QString::number(v.toInteger());
    return {};
}

std::optional<qint64> integer(const QString& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<qint64> timeValue(const QString& text)
{
    // Digits alone are read as milliseconds first, so "20240101" is not a date. A bare
    // "2024-01-01" reads as midnight.
    if (const auto ms = integer(text))
        return *ms;
    const QString t = text.trimmed();
    for (const char* format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd-HH-mm-ss", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd"}) {
        const QDateTime reading = QDateTime::fromString(t, QLatin1String(format));
        if (reading.isValid())
            return DateTimeToUnixMs(reading);
    }
    return std::nullopt;
}

std::string safeName(const QString& text)
{
    std::string out;
    for (const QChar c : text.left(32)) {
        // Different ids can give one name, as "a/b" and "a.b" both become "a_b", so callers add a
        // serial.
        const char a = c.toLatin1();
        out += (std::isalnum(static_cast<unsigned char>(a)) || a == '-' || a == '_') && c.unicode() < 128 ? a : '_';
    }
    return out.empty() ? std::string("_") : out;
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

bool isAllPersons(const QString& id)
{
    return id.isEmpty() || id == QLatin1String("-1");
}

LanReply personNotFound(const QString& id)
{
    return LanReply::refused(QStringLiteral("person %1 not found").arg(id)).about(QStringLiteral("person=") + id);
}

bool isIpv4(const QString& text)
{
    in_addr address{};
    return inet_pton(AF_INET, text.toStdString().c_str(), &address) == 1;
}

}  // namespace TerminalInput
