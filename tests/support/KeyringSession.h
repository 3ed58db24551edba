#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A private D-Bus session with an unlocked gnome-keyring-daemon serving the Secret Service, for the tests that
// store passwords. start() points this process at it (DBUS_SESSION_BUS_ADDRESS); environment() gives the
// same to child programs. Both daemons end with the object.
class KeyringSession {
public:
    KeyringSession();
    ~KeyringSession();

    bool start(QString* error);
    QProcessEnvironment environment() const { return m_environment; }

private:
    QTemporaryDir m_home;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_keyring;
    QProcessEnvironment m_environment;
};
