#include "client/CompactJson.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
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
    out.reserve(out.size() + text.size() + 2);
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

// Bytes that leave a UTF-8 string as an escape: the control characters, the quotation mark and the backslash.
constexpr std::array<bool, 256> kEscaped = [] {
    std::array<bool, 256> table{};
    for (int byte = 0; byte < 0x20; ++byte)
        table[byte] = true;
    table['"'] = true;
    table['\\'] = true;
    return table;
}();

void writeUtf8String(QByteArray& out, const char* text, size_t size)
{
    // Room for the worst case (every byte a six-character escape), written through a pointer, then cut back:
    // runs that need no escape go in one copy each.
    const qsizetype start = out.size();
    const qsizetype worst = start + static_cast<qsizetype>(size) * 6 + 2;
    if (out.capacity() < worst)
        out.reserve(std::max(out.capacity() * 2, worst));
    out.resize(worst);
    char* to = out.data() + start;
    *to++ = '"';
    size_t runStart = 0;
    char buffer[7];
    for (size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!kEscaped[byte])
            continue;
        std::memcpy(to, text + runStart, i - runStart);
        to += i - runStart;
        for (const char* escape = escapeOf(byte, buffer); *escape; ++escape)
            *to++ = *escape;
        runStart = i + 1;
    }
    std::memcpy(to, text + runStart, size - runStart);
    to += size - runStart;
    *to++ = '"';
    out.resize(to - out.constData());
}

void writeUtf8Number(QByteArray& out, const rapidjson::Value& value)
{
    // Written straight into the line: records carry a handful of numbers each.
    char digits[24];
    if (value.IsInt64()) {
        const auto end = std::to_chars(digits, digits + sizeof digits, value.GetInt64()).ptr;
        out.append(digits, end - digits);
        return;
    }
    if (value.IsUint64()) {
        const auto end = std::to_chars(digits, digits + sizeof digits, value.GetUint64()).ptr;
        out.append(digits, end - digits);
        return;
    }
    // Whole numbers that fit 64 bits are written as integers, however the peer wrote them ("2.0", "1e3").
    const double number = value.GetDouble();
    if (number == std::trunc(number) && number >= -9223372036854775808.0 && number < 9223372036854775808.0) {
        out.append(QByteArray::number(static_cast<qlonglong>(number)));
        return;
    }
    out.append(QString::number(number, 'g', QLocale::FloatingPointShortest).toLatin1());
}

}  // namespace

namespace CompactJson {

void writeUtf8(QByteArray& out, const rapidjson::Value& value)
{
    switch (value.GetType()) {
    case rapidjson::kNullType:
        out.append("null");
        break;
    case rapidjson::kFalseType:
        out.append("false");
        break;
    case rapidjson::kTrueType:
        out.append("true");
        break;
    case rapidjson::kNumberType:
        writeUtf8Number(out, value);
        break;
    case rapidjson::kStringType:
        writeUtf8String(out, value.GetString(), value.GetStringLength());
        break;
    case rapidjson::kArrayType: {
        out.append('[');
        bool first = true;
        for (const rapidjson::Value& item : value.GetArray()) {
            if (!first)
                out.append(',');
            first = false;
            writeUtf8(out, item);
        }
        out.append(']');
        break;
    }
    case rapidjson::kObjectType: {
        out.append('{');
        bool first = true;
        for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it) {
            if (!first)
                out.append(',');
            first = false;
            writeUtf8String(out, it->name.GetString(), it->name.GetStringLength());
            out.append(':');
            writeUtf8(out, it->value);
        }
        out.append('}');
        break;
    }
    }
}

QString write(const rapidjson::Value& value)
{
    QByteArray out;
    out.reserve(4096);
    writeUtf8(out, value);
    return QString::fromUtf8(out);
}

void appendQuotedUtf8(QByteArray& out, const QByteArray& utf8)
{
    writeUtf8String(out, utf8.constData(), static_cast<size_t>(utf8.size()));
}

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
