#include "CompactJson.h"

#include <QJsonArray>
#include <QJsonObject>
#include <limits>

namespace {

void writeValue(QString& out, const QJsonValue& value);

// The escape of a character that cannot stand in a JSON string as it is; null when it can.
const char* escapeOf(char16_t c, char (&buffer)[7])
{
    switch (c) {
    case u'"':
        return "\\\"";
    case u'\\':
        return "\\\\";
    case u'\b':
        return "\\b";
    case u'\f':
        return "\\f";
    case u'\n':
        return "\\n";
    case u'\r':
        return "\\r";
    case u'\t':
        return "\\t";
    default:
        break;
    }
    if (c >= 0x20)
        return nullptr;
    static const char hex[] = "0123456789abcdef";
    buffer[0] = '\\';
    buffer[1] = 'u';
    buffer[2] = '0';
    buffer[3] = '0';
    buffer[4] = hex[c >> 4];
    buffer[5] = hex[c & 0xF];
    buffer[6] = '\0';
    return buffer;
}

void writeString(QString& out, const QString& text)
{
    out.append(QLatin1Char('"'));
    // Runs of characters that need no escape go in one append each.
    const QChar* data = text.constData();
    const qsizetype size = text.size();
    qsizetype runStart = 0;
    char buffer[7];
    for (qsizetype i = 0; i < size; ++i) {
        const char* escape = escapeOf(data[i].unicode(), buffer);
        if (!escape)
            continue;
        out.append(QStringView(data + runStart, i - runStart));
        out.append(QLatin1String(escape));
        runStart = i + 1;
    }
    out.append(QStringView(data + runStart, size - runStart));
    out.append(QLatin1Char('"'));
}

void writeNumber(QString& out, const QJsonValue& value)
{
    // Whole numbers that fit 64 bits are written as integers, exactly as the peer sent them.
    const qint64 a = value.toInteger(std::numeric_limits<qint64>::min());
    const qint64 b = value.toInteger(std::numeric_limits<qint64>::max());
    if (a == b) {
        out.append(QString::number(a));
        return;
    }
    out.append(QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest));
}

void writeValue(QString& out, const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out.append(QLatin1String("null"));
        break;
    case QJsonValue::Bool:
        out.append(value.toBool() ? QLatin1String("true") : QLatin1String("false"));
        break;
    case QJsonValue::Double:
        writeNumber(out, value);
        break;
    case QJsonValue::String:
        writeString(out, value.toString());
        break;
    case QJsonValue::Array: {
        out.append(QLatin1Char('['));
        bool first = true;
        for (const QJsonValue& item : value.toArray()) {
            if (!first)
                out.append(QLatin1Char(','));
            first = false;
            writeValue(out, item);
        }
        out.append(QLatin1Char(']'));
        break;
    }
    case QJsonValue::Object: {
        out.append(QLatin1Char('{'));
        const QJsonObject object = value.toObject();
        bool first = true;
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!first)
                out.append(QLatin1Char(','));
            first = false;
            writeString(out, it.key());
            out.append(QLatin1Char(':'));
            writeValue(out, it.value());
        }
        out.append(QLatin1Char('}'));
        break;
    }
    }
}

}  // namespace

namespace CompactJson {

QString write(const QJsonValue& value)
{
    QString out;
    writeValue(out, value);
    return out;
}

QString quoted(const QString& text)
{
    QString out;
    writeString(out, text);
    return out;
}

OrderedObject& OrderedObject::add(const QString& name, const QString& text)
{
    m_members.append({name, quoted(text)});
    return *this;
}

OrderedObject& OrderedObject::add(const QString& name, qint64 number)
{
    m_members.append({name, QString::number(number)});
    return *this;
}

OrderedObject& OrderedObject::add(const QString& name, bool flag)
{
    m_members.append({name, flag ? QStringLiteral("true") : QStringLiteral("false")});
    return *this;
}

QString OrderedObject::text() const
{
    QString out = QStringLiteral("{");
    for (qsizetype i = 0; i < m_members.size(); ++i) {
        if (i > 0)
            out.append(QLatin1Char(','));
        out.append(quoted(m_members[i].first));
        out.append(QLatin1Char(':'));
        out.append(m_members[i].second);
    }
    out.append(QLatin1Char('}'));
    return out;
}

}  // namespace CompactJson
