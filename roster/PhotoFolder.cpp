#include "roster/PhotoFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

bool isHash(const QString& text)
{
    if (text.size() != 64)
        return false;
    for (QChar c : text)
        if (!c.isDigit() && (c < QLatin1Char('a') || c > QLatin1Char('f')))
            return false;
    return true;
}

}  // namespace

PhotoFolder::PhotoFolder(QString directory)
    : m_directory(std::move(directory))
{
}

QString PhotoFolder::hashOf(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString PhotoFolder::extensionOf(const QByteArray& bytes)
{
    return bytes.startsWith("\x89PNG\r\n\x1a\n") ? QStringLiteral("png") : QStringLiteral("jpg");
}

QString PhotoFolder::path(const QString& hash) const
{
    return isHash(hash) ? m_directory + QLatin1Char('/') + hash : QString();
}

std::optional<QString> PhotoFolder::put(const QByteArray& bytes, QString* error)
{
    const QString hash = hashOf(bytes);
    const QString target = path(hash);
    if (QFile::exists(target) && QFile(target).size() == bytes.size())
        return hash;
    if (!QDir().mkpath(m_directory)) {
        *error = QStringLiteral("cannot create the photo folder %1").arg(m_directory);
        return std::nullopt;
    }
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(target, file.errorString());
        return std::nullopt;
    }
    return hash;
}

std::optional<QByteArray> PhotoFolder::read(const QString& hash) const
{
    QFile file(path(hash));
    if (!isHash(hash) || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}
