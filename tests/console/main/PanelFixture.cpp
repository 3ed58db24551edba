/*
 * Prepares what a panel test runs against: startTerminal() once per binary, then initTest() and
 * cleanupTest() around each test, which move the process into a fresh directory and out again.
 */
#include "tests/console/main/PanelFixture.h"

#include "console/widgets/Dialogs.h"

#include <QDir>
#include <QTest>

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

void PanelFixture::startTerminal()
{
    originalCwd = QDir::currentPath();
    peer = std::make_unique<ScriptedPeer>(m_host, 8090);
    ftp = std::make_unique<FtpServerProcess>(m_host, ftpRoot.path().toStdString());
    QVERIFY2(ftp->startError().empty(), ftp->startError().c_str());
}

void PanelFixture::initTest()
{
    Dialogs::setTestMode(true);
    peer->clear();
    root = std::make_unique<QTemporaryDir>();
    // The working directory lies one level below the temporary root, so a file that escapes
    // through ".." lands where a test can look for it.
    QVERIFY(QDir(root->path()).mkdir(QStringLiteral("work")));
    QVERIFY(QDir::setCurrent(root->filePath("work")));
    w = std::make_unique<PanelWindow>();
    connectClient();
}

void PanelFixture::cleanupTest()
{
    // The window goes while its working directory still exists, and the process leaves that
    // directory before it is removed.
    w.reset();
    QDir::setCurrent(originalCwd);
    root.reset();
}

void PanelFixture::connectClient()
{
    w->session.createClient(QString::fromLatin1(m_host), QStringLiteral("pw"));
}

QString PanelFixture::cwdFile(const QString& name) const
{
    return QDir::current().filePath(name);
}

QStringList PanelFixture::cwdEntries() const
{
    return QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}
