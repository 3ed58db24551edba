/*
 * Pairs each device with one password source, in the order run password, keyring, factory setting,
 * and returns the targets in device order. A failed keyring read does not end the loop; it is
 * noted in that target alone.
 */
#include "fleet/RunPasswords.h"

#include "base/AppSettings.h"
#include "fleet/PasswordStore.h"

QList<FleetTarget> targetsWithPasswords(const QList<FleetDevice>& devices, const std::optional<QString>& runPassword,
                                        PasswordStore* store)
{
    QList<FleetTarget> targets;
    for (const FleetDevice& device : devices) {
        FleetTarget target = FleetTarget::of(device);
        if (runPassword) {
            target.password = *runPassword;
        } else if (!store) {
            target.password = AppSettings::factoryPassword();
        } else {
            const PasswordStore::ReadResult read = store->read(PasswordStore::passwordKey(device.name));
            switch (read.lookup) {
            case PasswordStore::Lookup::Found:
                target.password = read.password;
                break;
            case PasswordStore::Lookup::Missing:
                target.password = AppSettings::factoryPassword();
                break;
            // No fallback to the factory password here: a failed read does not tell whether an
            // entry exists, so the target carries the error instead.
            case PasswordStore::Lookup::Failed:
                target.passwordError = read.error;
                break;
            }
        }
        targets << target;
    }
    return targets;
}
