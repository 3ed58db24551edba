/*
 * Re-encodes the string contents of a JSON text in one pass without building a document. The loop
 * in rewrite tracks only whether it is inside a string. Outside, it drops white space and copies
 * the rest; inside, it first decodes each escape to its UTF-16 unit and then hands that unit to
 * appendEscaped, which picks the output form. A character therefore comes out the same whether the
 * input held it raw or escaped.
 */
#include "console/main/FullyEscapedJson.h"

namespace FullyEscapedJson {

namespace {

void appendEscaped(QByteArray& out, char16_t c)
{
    switch (c) {
    case u'"':
        out += "\\\"";
        return;
    case u'\\':
        out += "\\\\";
        return;
    case u'/':
        out += "\\/";
        return;
    case u'\b':
        out += "\\b";
        return;
    case u'\t':
        out += "\\t";
        return;
    case u'\n':
        out += "\\n";
        return;
    case u'\f':
        out += "\\f";
        return;
    case u'\r':
        out += "\\r";
        return;
    default:
        break;
    }
    if (c < 32 || c > 127) {
        static const char hex[] = "0123456789abcdef";
        out += "\\u";
        out += hex[(c >> 12) & 0xF];
        out += hex[(c >> 8) & 0xF];
        out += hex[(c >> 4) & 0xF];
        out += hex[c & 0xF];
        return;
    }
    out += static_cast<char>(c);
}

bool isJsonSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

}  // namespace

QByteArray rewrite(const QString& jsonText)
{
    QByteArray out;
    // Just a size hint: a quarter more than the input. The array still grows when many characters
    // expand to six bytes.
    out.reserve(jsonText.size() + jsonText.size() / 4);
    bool inString = false;
    const qsizetype n = jsonText.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = jsonText.at(i);
        if (!inString) {
            // Outside strings valid JSON holds only ASCII: structure, numbers, literals and white space.
            if (c == u'"')
                inString = true;
            // The opening quotation mark is written here too, since it is not white space; the
            // flag set above takes effect from the next character.
            if (!isJsonSpace(c))
                out += static_cast<char>(c.unicode());
            continue;
        }
        if (c == u'"') {
            inString = false;
            out += '"';
            continue;
        }
        char16_t unit = c.unicode();
        // Taking the escape's second character here keeps an escaped quotation mark from ending
        // the string. A lone backslash at the very end of the text skips this branch and is
        // written as a backslash of its own.
        if (c == u'\\' && i + 1 < n) {
            const QChar e = jsonText.at(++i);
            switch (e.unicode()) {
            case u'b':
                unit = u'\b';
                break;
            case u'f':
                unit = u'\f';
                break;
            case u'n':
                unit = u'\n';
                break;
            case u'r':
                unit = u'\r';
                break;
            case u't':
                unit = u'\t';
                break;
            case u'u': {
                bool ok = false;
                const ushort code = jsonText.mid(i + 1, 4).toUShort(&ok, 16);
                unit = ok ? code : u'u';
                if (ok)
                    i += 4;
                break;
            }
            default:
                unit = e.unicode();
                break;  // \" \\ \/
            }
        }
        appendEscaped(out, unit);
    }
    return out;
}

}  // namespace FullyEscapedJson
