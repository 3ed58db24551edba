/*
 * Splits a form body at & and =, decodes both halves, and answers lookups by name, by order or as
 * a JSON object from that single parse.
 */
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <string>

// Reads a recorded form body back into its decoded name/value pairs, in order.
namespace FormBody {

inline QString decode(QByteArray part)
{
    // This must precede percent decoding: an encoded %2B then still comes out as a plus.
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

inline QList<QPair<QString, QString>> pairs(const std::string& body)
{
    QList<QPair<QString, QString>> out;
    // Splitting empty input would yield one empty piece and so a bogus pair.
    if (body.empty())
        return out;
    for (const QByteArray& pair : QByteArray::fromStdString(body).split('&')) {
        const qsizetype eq = pair.indexOf('=');
        out.append({decode(pair.left(eq)), decode(pair.mid(eq + 1))});
    }
    return out;
}

inline QStringList names(const std::string& body)
{
    QStringList out;
    for (const auto& [name, value] : pairs(body))
        out.append(name);
    return out;
}

inline QString value(const std::string& body, const QString& name)
{
    // The first match wins.
    for (const auto& [key, text] : pairs(body))
        if (key == name)
            return text;
    return QString();
}

inline QJsonObject jsonField(const std::string& body, const QString& name)
{
    // Text that isn't a JSON object yields an empty object.
    return QJsonDocument::fromJson(value(body, name).toUtf8()).object();
}

}  // namespace FormBody
