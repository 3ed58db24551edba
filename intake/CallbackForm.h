#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The form fields of one callback request, as the terminal sent them: for a body of type
// application/x-www-form-urlencoded the body's pairs followed by the query's, otherwise the query's alone.
// Pairs are split at "&", "+" is a blank, percent escapes are decoded, and the bytes are read in the
// charset named by the content type. With none named, a form whose bytes are all valid UTF-8 is read as UTF-8
// (terminals post Chinese names so); any other, or one naming an unknown charset, one byte per character.
class CallbackForm {
public:
    static CallbackForm decode(const QByteArray& rawQuery, const QByteArray& body, const QByteArray& contentType);

    // Every field as "name=value" (or the bare text of a pair without "="), in the order received.
    const QStringList& fields() const { return m_fields; }

    // The value of the first field called `name` (names compare without regard to case; a pair without "="
    // has no name); empty when absent.
    QString value(const QString& name) const;

private:
    QStringList m_fields;
};
