#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// CSV as RFC 4180 has it: fields with a comma, a quotation mark or a line break go in quotes (quotes doubled),
// records end with CR LF. Every CSV file Miravel writes goes through here. Its cells often hold what a
// terminal or a peer sent, so a field a spreadsheet would take for a formula (= + - @ tab CR first) always
// gets a leading ', as spreadsheets write such text themselves; unguarded() takes it off again on reading.
namespace CsvText {

enum class Quoting {
    Minimal,  // quotes only where RFC 4180 needs them
    KeepEdgeBlanks,  // also quotes a field that starts or ends with a blank, so readers that trim keep it
};

// What spreadsheets need before UTF-8 text to read it as UTF-8.
inline constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

QString field(const QString& text, Quoting quoting = Quoting::Minimal);
QString row(const QStringList& fields, Quoting quoting = Quoting::Minimal);  // the fields joined, no line end
QString record(const QStringList& fields, Quoting quoting = Quoting::Minimal);  // row() with the closing CR LF
// A field as read: without the ' that field() puts before a formula's first character.
QString unguarded(const QString& text);
// Every record of `text`, fields unguarded; nullopt with `error` when it ends inside a quoted field.
std::optional<QList<QStringList>> records(const QString& text, QString* error);
}  // namespace CsvText
