#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Name/value pairs in wire order.
using WireFields = QList<QPair<QString, QString>>;

// The ordered form-field list of the next POST. Names are unique; setting a present name replaces its value
// in place, and setting an empty value removes the pair (or adds nothing), so empty fields are never sent.
class FormFields {
public:
    void clear() { m_pairs.clear(); }
    void set(const QString& name, const QString& value);
    bool isEmpty() const { return m_pairs.isEmpty(); }
    const QList<QPair<QString, QString>>& pairs() const { return m_pairs; }

    // The body: each pair form-encoded as name=value, joined by "&".
    QByteArray encoded() const;

private:
    QList<QPair<QString, QString>> m_pairs;
};
