#include "intake/CallbackForm.h"

#include "client/WireFormat.h"

#include <QStringDecoder>

namespace {

QByteArray mediaType(const QByteArray& contentType)
{
    const qsizetype semicolon = contentType.indexOf(';');
    return (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed().toLower();
}

QByteArray charsetOf(const QByteArray& contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype equals = part.indexOf('=');
        if (equals < 0 || part.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray name = part.mid(equals + 1).trimmed();
        if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
            name = name.mid(1, name.size() - 2);
        return name;
    }
    return {};
}

QList<QByteArray> decodedPairs(const QByteArray& text)
{
    QList<QByteArray> pairs;
    for (const QByteArray& piece : text.split('&'))
        if (!piece.isEmpty())
            pairs.append(WireFormat::formDecode(piece));
    return pairs;
}

bool validUtf8(const QList<QByteArray>& pairs)
{
    // Qt reads a broken, overlong or surrogate sequence as U+FFFD, so only valid UTF-8 comes back as it was.
    for (const QByteArray& bytes : pairs)
        if (QString::fromUtf8(bytes).toUtf8() != bytes)
            return false;
    return true;
}

}  // namespace

CallbackForm CallbackForm::decode(const QByteArray& rawQuery, const QByteArray& body, const QByteArray& contentType)
{
    CallbackForm form;
    QList<QByteArray> pairs;
    if (mediaType(contentType) == "application/x-www-form-urlencoded")
        pairs = decodedPairs(body);
    pairs += decodedPairs(rawQuery);

    const QByteArray charset = charsetOf(contentType);
    if (!charset.isEmpty()) {
        QStringDecoder named(charset.constData());
        if (named.isValid()) {
            for (const QByteArray& bytes : pairs)
                form.m_fields.append(named.decode(bytes));
            return form;
        }
    }
    // Terminals post Chinese names as UTF-8 without naming a charset: a form whose bytes are all valid UTF-8
    // is read so; any other (or one naming a charset not known here) one byte per character.
    const bool utf8 = charset.isEmpty() && validUtf8(pairs);
    for (const QByteArray& bytes : pairs)
        form.m_fields.append(utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes));
    return form;
}

QString CallbackForm::value(const QString& name) const
{
    for (const QString& field : m_fields) {
        // A pair without "=" has no name, so it never answers for one.
        const qsizetype equals = field.indexOf(QLatin1Char('='));
        if (equals >= 0 && QStringView(field).left(equals).compare(name, Qt::CaseInsensitive) == 0)
            return field.mid(equals + 1);
    }
    return {};
}
