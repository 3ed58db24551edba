#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Text encodings of the terminal and cloud wire: form fields, query values and integers.
namespace WireFormat {

// Form encoding of a form field name or value: UTF-8 bytes, A-Z a-z 0-9 * - . _ kept, a blank as "+",
// every other byte as %XX with upper-case hex digits.
QByteArray formEncode(const QString& text);

// Decoding of a form field name or value: "+" as a blank, %XX (either case) as its byte; a "%" not followed
// by two hex digits stays as it is. The bytes come back undecoded as text: their character set is the caller's.
QByteArray formDecode(QByteArrayView encoded);

// Percent-encoding of a query value: UTF-8 bytes, the RFC 3986 unreserved characters kept, a blank as %20.
// The terminal's HTTP server decodes it back to the same text.
QByteArray queryEncode(const QString& text);

// Percent-encoding of one path segment: like a query value, so that "/", "?", "#" cannot change the path; a
// segment "." or ".." is sent as "%2E" or "%2E%2E", so that it stays a segment of its own.
QByteArray pathSegmentEncode(const QString& text);

// Decimal text of an integer: a leading "-" when negative, no leading zeros.
QString decimal(qint64 value);

// A boolean form field: "-1" for true, "0" for false.
QString boolField(bool value);

}  // namespace WireFormat
