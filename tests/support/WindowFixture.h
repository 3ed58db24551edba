#pragma once

#include "tests/support/KeyringSession.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class ConsoleShell;
class QTableWidget;
class TfrmFaceOpenDemo;

// What the window tests build around the windows: a private keyring (once per test binary, when the test stores
// passwords), and per test a temporary folder whose "data" folder is MIRAVEL_DATA_DIR, dialogs that tests answer,
// and the console shell with its main window.
class WindowFixture {
public:
    WindowFixture();
    ~WindowFixture();

    // Starts the private keyring and names `service` as the keyring service (MIRAVEL_KEYRING_SERVICE).
    bool startKeyring(const char* service, QString* error);
    // A fresh folder, the data folder pointed at it and a shell whose main window shows when `show`.
    bool open(bool show, QString* error);
    // A new shell over the same folder, as at the program's next start; the old one goes first.
    void restart(bool show);
    // The shell goes (its windows and clients with it), then the folder; MIRAVEL_DATA_DIR is unset.
    void close();

    ConsoleShell* shell() const { return m_shell.get(); }
    TfrmFaceOpenDemo* main() const { return m_main; }
    // A path in the test's folder (beside "data").
    QString filePath(const QString& name) const;

private:
    std::unique_ptr<KeyringSession> m_keyring;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<ConsoleShell> m_shell;
    TfrmFaceOpenDemo* m_main = nullptr;
};

// The texts of column `c` of a table, top to bottom (an empty cell as an empty text).
QStringList columnTexts(const QTableWidget* table, int c);
