#pragma once

#include <QString>

// A photo's file name as a CSV row gives it: a plain name inside the photo folder, never a path that leads
// out of it.
namespace PhotoName {

bool isPlain(const QString& name);

// A person ID that travels unchanged in the terminal's queries (they are not percent-encoded) and makes a
// plain file name: ASCII letters, digits, "-", "_" and ".".
bool isSafeId(const QString& id);

// "-1": terminals take it for every person (a find lists all, a delete deletes all).
bool isReservedId(const QString& id);

}  // namespace PhotoName
