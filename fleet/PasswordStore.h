#pragma once

#include <QString>
#include <optional>

// Where terminal passwords are kept: never a file or the inventory, only a store like the system keyring.
// Keys are the names passwordKey() makes.
class PasswordStore {
public:
    virtual ~PasswordStore() = default;

    enum class Lookup { Found, Missing, Failed };
    struct ReadResult {
        Lookup lookup = Lookup::Failed;
        QString password;  // with Found
        QString error;  // with Failed
    };

    virtual ReadResult read(const QString& key) = 0;
    virtual bool write(const QString& key, const QString& password, QString* error) = 0;
    // Removing a key that is not there succeeds.
    virtual bool remove(const QString& key, QString* error) = 0;

    // The key of a terminal's password: the device's inventory name.
    static QString passwordKey(const QString& deviceName) { return QStringLiteral("terminal/") + deviceName; }
};
