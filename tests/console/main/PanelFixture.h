#pragma once

#include "tests/console/main/PanelWindow.h"
#include "tests/support/FtpServerProcess.h"
#include "tests/support/QtTestWaits.h"
#include "tests/support/ScriptedPeer.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#define WAIT_IDLE() QTRY_VERIFY_WITH_TIMEOUT(!w->session.isBusy(), 20000)

QString u8(const char* text);

// What the panel test classes share: a scripted terminal and a real FTP service on the binary's own loopback
// address, and for each test a fresh window, a client and an empty working directory. A test class derives
// from it beside QObject and calls these from its initTestCase / init / cleanup slots.
class PanelFixture {
protected:
    explicit PanelFixture(const char* host)
        : m_host(host)
    {
    }

    // Starts the terminal and the FTP service over `ftpRoot` (write the photos first).
    void startTerminal();
    void initTest();
    void cleanupTest();

    void connectClient();
    QString cwdFile(const QString& name) const;
    QStringList cwdEntries() const;

    const char* const m_host;
    std::unique_ptr<ScriptedPeer> peer;
    QTemporaryDir ftpRoot;
    std::unique_ptr<FtpServerProcess> ftp;
    QString originalCwd;
    std::unique_ptr<QTemporaryDir> root;
    std::unique_ptr<PanelWindow> w;
};
