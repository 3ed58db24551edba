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

void appendPairs(QStringList& fields, const QByteArray& text, const QByteArray& charset)
{
    for (const QByteArray& piece : text.split('&')) {
        if (piece.isEmpty())
            continue;
        const QByteArray bytes = WireFormat::formDecode(piece);
        if (!charset.isEmpty()) {
            QStringDecoder decoder(charset.constData());
            if (decoder.isValid()) {
                fields.append(decoder.decode(bytes));
                continue;
            }
        }
        fields.append(QString::fromLatin1(bytes));
    }
}

}  // namespace

CallbackForm CallbackForm::decode(const QByteArray& rawQuery, const QByteArray& body, const QByteArray& contentType)
{
    CallbackForm form;
    const QByteArray charset = charsetOf(contentType);
    if (mediaType(contentType) == "application/x-www-form-urlencoded")
        appendPairs(form.m_fields, body, charset);
    appendPairs(form.m_fields, rawQuery, charset);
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
