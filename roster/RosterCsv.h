#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Spreadsheet text as the roster reads and writes it: RFC 4180 fields (quotes, doubled quotes, commas and
// line breaks inside quotes), UTF-8 with or without a byte-order mark, GB18030 when the bytes are no UTF-8.
namespace RosterCsv {

enum class Encoding { Utf8, Utf8Bom, Gb18030 };

// The text of `bytes`; nullopt when they are neither UTF-8 nor GB18030. The encoding is the file's, not a
// guess per line: a file with any UTF-8 beyond ASCII (or a byte-order mark) is UTF-8, and its lines that are
// not UTF-8 are listed in `badLines` (from 1, their bytes replaced) so their rows can be refused by line;
// GB18030 only for a file that is not UTF-8 anywhere.
std::optional<QString> decode(const QByteArray& bytes, Encoding* encoding = nullptr, QList<int>* badLines = nullptr);

struct Record {
    int line = 0;  // the line it starts on, from 1
    QStringList fields;
    QString error;  // set when the record is malformed (a quote left open, text after a closing quote)
};

// Splits `text` into records; blank lines are skipped.
QList<Record> parse(const QString& text);

// One record as written, with CR LF: a field is quoted when it holds a comma, quote, line break or
// leading/trailing blank.
QString line(const QStringList& fields);

}  // namespace RosterCsv
