#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Reads a photo named by an import without trusting the name: only a regular file, a symbolic link only when
// it resolves inside the photo folder, the size taken from the open file before anything is read, and never
// more than that read. A FIFO, a device, a folder or a growing file cannot stall or exhaust an import.
class PhotoFile {
public:
    enum class Fault { None, CannotOpen, NotRegular, OutsideFolder, TooLarge };

    struct Result {
        std::optional<QByteArray> bytes;
        Fault fault = Fault::None;
        QString detail;  // the system's message, or the size in KB
    };

    // `path` must lie in `folder`; `maxBytes` bounds the file's size.
    static Result read(const QString& path, const QString& folder, qint64 maxBytes);
};
