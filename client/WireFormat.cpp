/*
 * Converts text and values to the byte forms used in form bodies, query strings and URL paths. The
 * encoders work on UTF-8 bytes, not characters, so one non-ASCII letter becomes several %XX
 * groups: "é" gives "%C3%A9". Form and query encoding differ in the blank and in which punctuation
 * they keep, so one must not stand in for the other.
 */
#include "client/WireFormat.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool isAsciiAlnum(unsigned char c)
{
    // Plain ranges rather than isalnum(), whose answer depends on the locale; bytes from 0x80 up
    // are refused.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

void appendEscaped(QByteArray& out, unsigned char c)
{
    // The byte must be unsigned, or the shift could give a negative table index. 0xE4 splits into
    // 14 and 4, hence "%E4".
    out.append('%');
    out.append(kHex[c >> 4]);
    out.append(kHex[c & 0x0F]);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QByteArray percentEncodeUnreserved(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    // Three bytes out for one in is the worst case, so the buffer need not grow in the loop.
    out.reserve(utf8.size() * 3);
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (isAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            out.append(ch);
        else
            appendEscaped(out, c);
    }
    return out;
}

}  // namespace

namespace WireFormat {

QByteArray formEncode(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        // Unlike the query form, "*" is kept and "~" is escaped: "a b~" gives "a+b%7E".
        if (isAsciiAlnum(c) || c == '*' || c == '-' || c == '.' || c == '_')
            out.append(ch);
        else if (c == ' ')
            out.append('+');
        else
            appendEscaped(out, c);
    }
    return out;
}

QByteArray formDecode(QByteArrayView encoded)
{
    QByteArray bytes;
    bytes.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        // Each input byte is decoded once, so "%2B" gives a literal plus that is not turned into a
        // blank. The bounds check keeps both digits inside the view; a trailing "%4" is copied
        // unchanged.
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < encoded.size() && hexValue(encoded[i + 1]) >= 0 &&
                   hexValue(encoded[i + 2]) >= 0) {
            bytes += static_cast<char>(hexValue(encoded[i + 1]) * 16 + hexValue(encoded[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return bytes;
}

QByteArray queryEncode(const QString& text)
{
    return percentEncodeUnreserved(text);
}

QByteArray pathSegmentEncode(const QString& text)
{
    // "." and ".." would be taken for dot segments and removed from the path on the way out.
    if (text == QLatin1String("."))
        return QByteArrayLiteral("%2E");
    if (text == QLatin1String(".."))
        return QByteArrayLiteral("%2E%2E");
    return percentEncodeUnreserved(text);
}

QString decimal(qint64 value)
{
    return QString::number(value);
}

QString boolField(bool value)
{
    return value ? QStringLiteral("-1") : QStringLiteral("0");
}

}  // namespace WireFormat
