#include "client/CompactJson.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// The first byte at or after `from` that leaves as an escape, or `size`. A reply given as a string is mostly
// plain text between quotation marks: sixteen bytes are looked at at once, never past the text's end.
size_t nextEscaped(const char* text, size_t from, size_t size)
{
    size_t i = from;
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i lastControl = _mm_set1_epi8(0x1f);
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, lastControl), bytes);  // bytes <= 0x1f
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), control);
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0)
            return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; i < size; ++i)
        if (kEscaped[static_cast<unsigned char>(text[i])])
            return i;
    return size;
}

// The compact writer of a parsed reply: a reply of thousands of strings goes into one growing byte string
// whose appends are inlined, and into the caller's QByteArray in one copy at the end. It notes where `mark`'s
// text begins and ends, so that a member written inside the reply needs no second writing.
class Utf8Writer {
public:
    explicit Utf8Writer(std::string& buffer, const rapidjson::Value* mark = nullptr)
        : m_out(buffer)
        , m_mark(mark)
    {
    }

    void value(const rapidjson::Value& value)
    {
        const bool marked = &value == m_mark;
        if (marked)
            m_markStart = m_out.size();
        switch (value.GetType()) {
        case rapidjson::kNullType:
            m_out.append("null", 4);
            break;
        case rapidjson::kFalseType:
            m_out.append("false", 5);
            break;
        case rapidjson::kTrueType:
            m_out.append("true", 4);
            break;
        case rapidjson::kNumberType:
            number(value);
            break;
        case rapidjson::kStringType:
            string(value.GetString(), value.GetStringLength());
            break;
        case rapidjson::kArrayType: {
            m_out.push_back('[');
            bool first = true;
            for (const rapidjson::Value& item : value.GetArray()) {
                if (!first)
                    m_out.push_back(',');
                first = false;
                this->value(item);
            }
            m_out.push_back(']');
            break;
        }
        case rapidjson::kObjectType: {
            m_out.push_back('{');
            bool first = true;
            for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it) {
                if (!first)
                    m_out.push_back(',');
                first = false;
                string(it->name.GetString(), it->name.GetStringLength());
                m_out.push_back(':');
                this->value(it->value);
            }
            m_out.push_back('}');
            break;
        }
        }
        if (marked)
            m_markEnd = m_out.size();
    }

    void string(const char* text, size_t size)
    {
        m_out.push_back('"');
        // Runs that need no escape go in one copy each.
        size_t runStart = 0;
        char buffer[7];
        for (size_t i = nextEscaped(text, 0, size); i < size; i = nextEscaped(text, i + 1, size)) {
            m_out.append(text + runStart, i - runStart);
            m_out.append(escapeOf(static_cast<unsigned char>(text[i]), buffer));
            runStart = i + 1;
        }
        m_out.append(text + runStart, size - runStart);
        m_out.push_back('"');
    }

    // Where the mark's text lies in the buffer; nullopt when it was not written.
    std::optional<std::pair<size_t, size_t>> markSpan() const
    {
        if (m_markEnd == 0)
            return std::nullopt;
        return std::make_pair(m_markStart, m_markEnd);
    }

private:
    void number(const rapidjson::Value& value)
    {
        // Written straight into the line: records carry a handful of numbers each.
        char digits[24];
        if (value.IsInt64()) {
            const auto end = std::to_chars(digits, digits + sizeof digits, value.GetInt64()).ptr;
            m_out.append(digits, static_cast<size_t>(end - digits));
            return;
        }
        if (value.IsUint64()) {
            const auto end = std::to_chars(digits, digits + sizeof digits, value.GetUint64()).ptr;
            m_out.append(digits, static_cast<size_t>(end - digits));
            return;
        }
        // Whole numbers that fit 64 bits are written as integers, however the peer wrote them ("2.0", "1e3").
        const double number = value.GetDouble();
        if (number == std::trunc(number) && number >= -9223372036854775808.0 && number < 9223372036854775808.0) {
            const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(number)).ptr;
            m_out.append(digits, static_cast<size_t>(end - digits));
            return;
        }
        m_out.append(QString::number(number, 'g', QLocale::FloatingPointShortest).toLatin1().toStdString());
    }

    std::string& m_out;
    const rapidjson::Value* m_mark;
    size_t m_markStart = 0;
    size_t m_markEnd = 0;
};

// The writer's buffer, kept per thread: a batch writes reply after reply of the same size.
std::string& writerBuffer()
{
    thread_local std::string buffer;
    buffer.clear();
    return buffer;
}

}  // namespace

namespace CompactJson {

void writeUtf8(QByteArray& out, const rapidjson::Value& value)
{
    std::string& buffer = writerBuffer();
    Utf8Writer(buffer).value(value);
    out.append(buffer.data(), static_cast<qsizetype>(buffer.size()));
}

QByteArray writeUtf8Marked(const rapidjson::Value& value, const rapidjson::Value* mark,
                           std::optional<std::pair<qsizetype, qsizetype>>* span)
{
    std::string& buffer = writerBuffer();
    Utf8Writer writer(buffer, mark);
    writer.value(value);
    if (const auto at = writer.markSpan())
        *span = std::make_pair(static_cast<qsizetype>(at->first), static_cast<qsizetype>(at->second - at->first));
    else
        *span = std::nullopt;
    return QByteArray(buffer.data(), static_cast<qsizetype>(buffer.size()));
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
    std::string& buffer = writerBuffer();
    buffer.reserve(static_cast<size_t>(utf8.size()) + 2);
    Utf8Writer(buffer).string(utf8.constData(), static_cast<size_t>(utf8.size()));
    out.append(buffer.data(), static_cast<qsizetype>(buffer.size()));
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
