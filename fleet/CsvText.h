#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// CSV as RFC 4180 has it: fields with a comma, a quotation mark or a line break go in quotes (quotes doubled),
// records end with CR LF.
namespace CsvText {
QString field(const QString& text);
QString record(const QStringList& fields);  // the fields joined, with the closing CR LF
// Every record of `text`; nullopt with `error` when it ends inside a quoted field.
std::optional<QList<QStringList>> records(const QString& text, QString* error);
}  // namespace CsvText
