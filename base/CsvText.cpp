/*
 * Converts between lists of fields and CSV text in memory. Writing runs from record() through
 * row() to field(), which adds the formula guard first and the quotes second. records() undoes
 * this in one pass: it drops the quotes, then lets unguarded() take off the guard. Both directions
 * ask startsLikeFormula(), so they agree on which fields carry one.
 */
#include "base/CsvText.h"

#include <algorithm>

namespace CsvText {

namespace {

// A formula's first character, after any quotes already there: "'=x" gets one more, so reading gives it back.
bool startsLikeFormula(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char('\''))
        ++i;
    return i < text.size() && QStringLiteral("=+-@\t\r").contains(text[i]);
}

}  // namespace

QString unguarded(const QString& text)
{
    // The quote goes only when the rest would have been guarded: "'=1" becomes "=1", while "'abc"
    // keeps its quote.
    if (text.startsWith(QLatin1Char('\'')) && startsLikeFormula(QStringView(text).mid(1)))
        return text.mid(1);
    return text;
}

QString field(const QString& given, Quoting quoting)
{
    // Guarding before quoting puts the mark inside the quotes: -1,5 is written as "'-1,5".
    const QString text = startsLikeFormula(given) ? QLatin1Char('\'') + given : given;
    static const QString special = QStringLiteral(",\"\r\n");
    const bool edgeBlank =
        quoting == Quoting::KeepEdgeBlanks && !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
    if (!edgeBlank && !std::any_of(text.begin(), text.end(), [](QChar c) { return special.contains(c); }))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

std::optional<QList<QStringList>> records(const QString& text, QString* error)
{
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    // Tells an opening quotation mark from one inside a field: in a"b the mark is kept as text. It
    // stays set after the closing mark, so `""` counts as a field.
    bool fieldStarted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // A doubled mark stands for one; the extra step keeps its second half from ending
                // the field.
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char('"') && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (c == QLatin1Char(',')) {
            record << unguarded(field);
            field.clear();
            fieldStarted = false;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // CR LF counts as one line end; a lone CR or LF ends a record too.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            record << unguarded(field);
            // A line whose single field is empty is skipped, so blank lines give no record.
            if (!(record.size() == 1 && record[0].isEmpty()))
                records << record;
            record.clear();
            field.clear();
            fieldStarted = false;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (quoted) {
        *error = QStringLiteral("the CSV report ends inside a quoted field");
        return std::nullopt;
    }
    // The last record may lack a line end. After "a," the record is not empty, so the missing
    // second field is added as an empty one.
    if (fieldStarted || !record.isEmpty()) {
        record << unguarded(field);
        records << record;
    }
    return records;
}

QString row(const QStringList& fields, Quoting quoting)
{
    QStringList quoted;
    for (const QString& text : fields)
        quoted << field(text, quoting);
    return quoted.join(QLatin1Char(','));
}

QString record(const QStringList& fields, Quoting quoting)
{
    return row(fields, quoting) + QStringLiteral("\r\n");
}

}  // namespace CsvText
