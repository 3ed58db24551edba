#pragma once

#include "fleet/PasswordStore.h"

// Passwords in the system keyring through QtKeychain (the Secret Service on Linux), under the service name of
// the setting "keyring_service" ("Miravel" by default). Call it on a thread with a Qt event loop available
// (the main thread of the window or of miravelctl): each call waits for its keyring job in a local loop.
class KeyringPasswordStore final : public PasswordStore {
public:
    KeyringPasswordStore();
    explicit KeyringPasswordStore(const QString& service);

    ReadResult read(const QString& key) override;
    bool write(const QString& key, const QString& password, QString* error) override;
    bool remove(const QString& key, QString* error) override;

private:
    QString m_service;
};
