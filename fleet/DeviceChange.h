#pragma once

#include "fleet/FleetDevice.h"

#include <QString>

class Inventory;
class PasswordStore;

// Writes an edited device into the list. On a rename its keyring password moves to the new name first, so
// the terminal never loses its password and the old name leaves no entry behind. False with `error` set when
// nothing was changed; `warning` names what stayed behind (an old keyring entry that could not be removed).
bool changeDevice(Inventory& inventory, PasswordStore& passwords, const QString& oldName, const FleetDevice& changed,
                  QString* error, QString* warning);
