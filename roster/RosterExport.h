#pragma once

#include <QString>

class RosterStore;

// The roster as a CSV file and a photo folder in the import's own form, so that importing them gives the
// same roster back. Each person's first face goes out as its photo.
namespace RosterExport {

// UTF-8 with a byte-order mark (what spreadsheets need to see UTF-8); `count` receives the persons written.
bool write(const RosterStore& store, const QString& csvPath, const QString& photoDirectory, QString* error,
           int* count = nullptr);

}  // namespace RosterExport
