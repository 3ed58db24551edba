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

    // Stores `bytes` (once per content) and returns its hash; nullopt with `error` when it cannot be written.
    std::optional<QString> put(const QByteArray& bytes, QString* error);
    std::optional<QByteArray> read(const QString& hash) const;
    QString path(const QString& hash) const;

    static QString hashOf(const QByteArray& bytes);
    // "jpg" or "png" by the content's signature, "jpg" for anything else.
    static QString extensionOf(const QByteArray& bytes);

private:
    QString m_directory;
};
