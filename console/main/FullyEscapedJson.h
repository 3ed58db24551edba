#pragma once

#include <QByteArray>
#include <QString>

// The fully escaped JSON text of the saved face list ("face.json"): compact, one byte per character, the
// quotation mark, backslash and "/" escaped, control characters as \b \t \n \f \r, every other character
// outside 32..127 as \u with four lowercase hex digits. Only this file uses it; requests use CompactJson.
namespace FullyEscapedJson {

// Rewrites valid JSON text, keeping its member order and its numbers as they are written.
QByteArray rewrite(const QString& jsonText);

}  // namespace FullyEscapedJson
