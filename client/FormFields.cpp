/*
 * Finds fields by linear search, so pairs are encoded in the order they were added; a removed
 * field that is set again goes last.
 */
#include "client/FormFields.h"

#include "client/WireFormat.h"

void FormFields::set(const QString& name, const QString& value)
{
    for (qsizetype i = 0; i < m_pairs.size(); ++i) {
        if (m_pairs[i].first == name) {
            if (value.isEmpty())
                m_pairs.removeAt(i);
            else
                m_pairs[i].second = value;
            return;
        }
    }
    if (!value.isEmpty())
        m_pairs.append({name, value});
}

QByteArray FormFields::encoded() const
{
    QByteArray body;
    for (const auto& [name, value] : m_pairs) {
        // Each pair adds at least "=", so the body is empty only before the first one.
        if (!body.isEmpty())
            body.append('&');
        body.append(WireFormat::formEncode(name));
        body.append('=');
        body.append(WireFormat::formEncode(value));
    }
    return body;
}
