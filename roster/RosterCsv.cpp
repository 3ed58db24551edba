/*
 * Turns the bytes of a spreadsheet file into text and the text into records, and joins fields into
 * a line again. decode first tries the whole body as UTF-8 and only on an error goes through it
 * line by line, to choose between damaged UTF-8 and GB18030. parse walks the text once, with
 * inQuotes deciding whether a comma or line break is data or a separator. A malformed record is
 * kept with its error, so the caller can report it by line.
 */
#include "roster/RosterCsv.h"

#include "base/CsvText.h"

#include <QStringDecoder>
#include <algorithm>

namespace RosterCsv {

std::optional<QString> decode(const QByteArray& bytes, Encoding* encoding, QList<int>* badLines)
{
    Encoding found = Encoding::Utf8;
    QByteArrayView body = bytes;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        found = Encoding::Utf8Bom;
        body = body.sliced(3);
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (utf8.hasError()) {
        // Line by line: which lines fail, and whether any line is UTF-8 beyond ASCII.
        QList<int> bad;
        bool utf8Text = found == Encoding::Utf8Bom;
        QString lines;
        int number = 1;
        // The <= lets in an empty last line: the two bytes "a" and a line feed give lines at start
        // 0 and 2, and start = 3 ends the loop.
        for (qsizetype start = 0; start <= body.size(); ++number) {
            qsizetype end = body.indexOf('\n', start);
            if (end < 0)
                end = body.size();
            const QByteArrayView line = body.sliced(start, end - start);
            QStringDecoder one(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            lines += one.decode(line);
            if (one.hasError())
                bad << number;
            else
                utf8Text = utf8Text || std::any_of(line.begin(), line.end(), [](char c) { return c & 0x80; });
            if (end < body.size())
                lines += QLatin1Char('\n');
            start = end + 1;
        }
        // When the lines that decode are plain ASCII, nothing speaks for UTF-8 and GB18030 is
        // tried; otherwise the decoded lines stand, and only then is badLines written.
        if (utf8Text) {
            text = lines;
            if (badLines)
                *badLines = bad;
        } else {
            QStringDecoder gb18030("GB18030");
            if (!gb18030.isValid())
                return std::nullopt;
            text = gb18030.decode(body);
            if (gb18030.hasError())
                return std::nullopt;
            found = Encoding::Gb18030;
        }
    }
    if (encoding)
        *encoding = found;
    return text;
}

QList<Record> parse(const QString& text)
{
    QList<Record> records;
    Record current;
    QString field;
    bool inQuotes = false;
    bool wasQuoted = false;  // the field so far was a quoted one, closed
    bool any = false;  // the record has content
    int line = 1;
    current.line = 1;

    const auto endField = [&] {
        current.fields << CsvText::unguarded(field);
        field.clear();
        wasQuoted = false;
    };
    const auto endRecord = [&] {
        endField();
        // A line holding just two quotes sets any and stays as a record with one empty field; a
        // blank line does not.
        const bool blank = !any && current.fields.size() == 1 && current.fields.first().isEmpty();
        if (!blank)
            records << current;
        current = Record{};
        any = false;
    };

    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                // A doubled quote is one quote of data: "a""b" reads as a"b.
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    inQuotes = false;
                    wasQuoted = true;
                }
            } else {
                if (c == QLatin1Char('\n'))
                    ++line;
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char(',')) {
            any = true;
            endField();
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            ++line;
            endRecord();
            // endRecord has reset current, so the line can only be set after it.
            current.line = line;
        } else if (c == QLatin1Char('"') && field.isEmpty() && !wasQuoted) {
            inQuotes = true;
            any = true;
        } else {
            // The text is still added: "a"b gives the field ab and this error.
            if (wasQuoted && current.error.isEmpty())
                current.error = QStringLiteral("text after a closing quote");
            field += c;
            any = true;
        }
    }
    if (inQuotes)
        current.error = QStringLiteral("a quoted field is not closed");
    // Takes in a last record without a line break; after a final break nothing is open and no
    // record is added.
    if (any || !field.isEmpty() || !current.fields.isEmpty())
        endRecord();
    return records;
}

QString line(const QStringList& fields)
{
    return CsvText::record(fields, CsvText::Quoting::KeepEdgeBlanks);
}

}  // namespace RosterCsv
