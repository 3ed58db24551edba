#include "base/CsvText.h"

#include <algorithm>

namespace CsvText {

QString field(const QString& text, Quoting quoting)
{
    if (quoting == Quoting::GuardFormulas && !text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front()))
        return field(QLatin1Char('\'') + text);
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
    bool fieldStarted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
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
            record << field;
            field.clear();
            fieldStarted = false;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            record << field;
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
    if (fieldStarted || !record.isEmpty()) {
        record << field;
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
