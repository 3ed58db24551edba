/*
 * Gives each test a store and a photo folder inside one temporary directory, and closes the store
 * before that directory is deleted. SetUp has to run before addPhoto, which writes into
 * m_photoDir.
 */
#include "tests/roster/RosterFixture.h"

#include <QDir>
#include <QFile>

void RosterFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    // Set before openDefault so that the store opens inside the temporary directory.
    qputenv("MIRAVEL_DATA_DIR", m_dir.filePath(QStringLiteral("data")).toUtf8());
    m_photoDir = m_dir.filePath(QStringLiteral("photos"));
    QDir().mkpath(m_photoDir);
    QString error;
    m_store = RosterStore::openDefault(&error);
    ASSERT_TRUE(m_store) << error.toStdString();
}

void RosterFixture::TearDown()
{
    // The store goes first, while its folder still exists; m_dir deletes that folder later, in its
    // destructor.
    m_store.reset();
    qunsetenv("MIRAVEL_DATA_DIR");
}

QByteArray RosterFixture::picture(const QString& name)
{
    QFile file(QStringLiteral(TEST_PICTURES_DIR "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

void RosterFixture::addPhoto(const QString& name, const QByteArray& bytes)
{
    QFile file(QDir(m_photoDir).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QString RosterFixture::writeCsv(const QByteArray& bytes)
{
    const QString path = m_dir.filePath(QStringLiteral("roster.csv"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

PhotoCheck RosterFixture::defaultCheck()
{
    return PhotoCheck(PhotoProfile::fromSettings());
}
