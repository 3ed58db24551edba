#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The roster's photo files, each named by the SHA-256 of its content: the same photo is kept once, and a
// changed photo is a new name, which is how a sync sees that a face changed.
class PhotoFolder {
public:
    explicit PhotoFolder(QString directory);

    const QString& directory() const { return m_directory; }

    // Now: the photo is on disk when put returns. Later: its bytes are on their way to the disk, and the caller
    // runs syncPhoto and then syncNames before anything names the photo (a batch of photos then waits for the
    // disk side by side, not one after another).
    enum class Sync { Now, Later };

    // Stores `bytes` (once per content) and returns its hash; nullopt with `error` when it cannot be written.
    // Safe to call from many threads at once.
    std::optional<QString> put(const QByteArray& bytes, QString* error, Sync sync = Sync::Now);
    // The bytes of a photo put with Sync::Later on disk; then the folder's entries (the photos' names).
    bool syncPhoto(const QString& hash, QString* error) const;
    bool syncNames(QString* error) const;
    std::optional<QByteArray> read(const QString& hash) const;
    QString path(const QString& hash) const;

    static QString hashOf(const QByteArray& bytes);
    // "jpg" or "png" by the content's signature, "jpg" for anything else.
    static QString extensionOf(const QByteArray& bytes);

private:
    QString m_directory;
};
