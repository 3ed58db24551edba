#pragma once

#include "fleet/FleetDevice.h"
#include "fleet/FleetTarget.h"

#include <QList>
#include <optional>

class PasswordStore;

// The targets of a run with their passwords: the password given for the run (--pass, MIRAVEL_PASS) for
// every terminal when there is one; else each terminal's keyring entry; a terminal without an entry gets the
// factory password setting. A keyring that cannot be read fails just those terminals.
QList<FleetTarget> targetsWithPasswords(const QList<FleetDevice>& devices, const std::optional<QString>& runPassword,
                                        PasswordStore* store);
