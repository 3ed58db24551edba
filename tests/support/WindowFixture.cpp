/*
 * Builds and tears down the console shell around a temporary folder. open() makes the folder,
 * points the environment at it and leaves creating the shell to restart(), which a test can also
 * call to get a new shell over the same data. The keyring is separate: close() leaves it running
 * for the next open().
 */
#include "tests/support/WindowFixture.h"

#include "console/main/TfrmFaceOpenDemo.h"
#include "console/shell/ConsoleShell.h"
#include "console/widgets/Dialogs.h"

#include <QDir>
#include <QTableWidget>

WindowFixture::WindowFixture() = default;

WindowFixture::~WindowFixture()
{
    close();
}

bool WindowFixture::startKeyring(const char* service, QString* error)
{
    m_keyring = std::make_unique<KeyringSession>();
    if (!m_keyring->start(error))
        return false;
    qputenv("MIRAVEL_KEYRING_SERVICE", service);
    Dialogs::setTestMode(true);
    return true;
}

bool WindowFixture::open(bool show, QString* error)
{
    close();
    m_folder = std::make_unique<QTemporaryDir>();
    if (!m_folder->isValid()) {
        *error = m_folder->errorString();
        return false;
    }
    const QString data = m_folder->filePath(QStringLiteral("data"));
    if (!QDir().mkpath(data)) {
        *error = QStringLiteral("cannot make ") + data;
        return false;
    }
    // Set before restart(), so the variable is in place when the shell is constructed.
    qputenv("MIRAVEL_DATA_DIR", data.toUtf8());
    Dialogs::setTestMode(true);
    restart(show);
    return true;
}

void WindowFixture::restart(bool show)
{
    // m_main points into the shell, so it is cleared before its owner goes.
    m_main = nullptr;
    // Reset separately, since make_unique alone would build the new shell while the old one still
    // lived.
    m_shell.reset();
    m_shell = std::make_unique<ConsoleShell>();
    m_main = &m_shell->mainWindow();
    if (show)
        m_main->show();
}

void WindowFixture::close()
{
    m_main = nullptr;
    m_shell.reset();  // its clients go before the folder and any simulator of the test
    if (m_folder) {
        qunsetenv("MIRAVEL_DATA_DIR");
        m_folder.reset();
    }
}

QString WindowFixture::filePath(const QString& name) const
{
    return m_folder ? m_folder->filePath(name) : QString();
}

QStringList columnTexts(const QTableWidget* table, int c)
{
    QStringList texts;
    for (int r = 0; r < table->rowCount(); ++r)
        texts << (table->item(r, c) ? table->item(r, c)->text() : QString());
    return texts;
}
