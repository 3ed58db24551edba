#pragma once

#include <QString>
#include <optional>

// Times as exports write them and as the command line takes them.
namespace TimeText {

// ISO 8601 in UTC with milliseconds: "2026-12-21T00:36:34.123Z".
QString isoUtc(qint64 utcMs);

// Unix milliseconds (digits only), an ISO 8601 date-time (local unless it names a zone) or an ISO 8601 date
// (its local midnight); nullopt when the text is none of these.
std::optional<qint64> parse(const QString& text);

}  // namespace TimeText
