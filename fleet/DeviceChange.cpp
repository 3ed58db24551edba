/*
 * Checks the edited device, copies a renamed device's password to a key under the new name,
 * updates the row, and removes the old key last. With this order a failure before the row is
 * changed leaves the old name and its password together. If the row update fails, the copy under
 * the new name is taken back.
 */
#include "fleet/DeviceChange.h"

#include "fleet/Inventory.h"
#include "fleet/PasswordStore.h"

bool changeDevice(Inventory& inventory, PasswordStore& passwords, const QString& oldName, const FleetDevice& changed,
                  QString* error, QString* warning)
{
    // Checked before the keyring is touched, so a name the list refuses gets no password entry.
    if (!inventory.check(changed, error))
        return false;
    const bool renamed = changed.name != oldName;
    bool moved = false;
    if (renamed) {
        const PasswordStore::ReadResult read = passwords.read(PasswordStore::passwordKey(oldName));
        if (read.lookup == PasswordStore::Lookup::Failed) {
            *error =
                QStringLiteral("the keyring cannot be read, so the password of \"%1\" cannot follow its new name: %2")
                    .arg(oldName, read.error);
            return false;
        }
        if (read.lookup == PasswordStore::Lookup::Found) {
            if (!passwords.write(PasswordStore::passwordKey(changed.name), read.password, error))
                return false;
            moved = true;
        }
    }
    if (!inventory.update(changed, error)) {
        QString ignored;
        if (moved)
            passwords.remove(PasswordStore::passwordKey(changed.name), &ignored);
        return false;
    }
    QString removeError;
    // The row already carries the new name here, so a failed removal is a warning and not a
    // failure.
    if (moved && !passwords.remove(PasswordStore::passwordKey(oldName), &removeError))
        *warning = QStringLiteral("the password also stays in the keyring under the old name: %1").arg(removeError);
    return true;
}
