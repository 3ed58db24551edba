#pragma once

#include "fleet/FleetDevice.h"

#include <QJsonObject>
#include <QString>
#include <optional>

class Inventory;
struct CommandArgs;
struct CtlOptions;

// What the devices and fleet commands share.
namespace FleetCli {

// Opens the inventory at its usual place; prints the error and returns false otherwise.
bool openInventory(Inventory& inventory);

// The password for every terminal of this run: --pass after the subcommand, else the global --pass or
// MIRAVEL_PASS; nullopt when none was given (each terminal's keyring entry is used then).
std::optional<QString> runPassword(const CtlOptions& options, const CommandArgs& args);

// A secret from stdin: prompted without echo on a terminal, else the first line.
std::optional<QString> readSecret(const QString& prompt);

// The options devices add and set share (--name, --ip, --port, --tag, --note, --serial), over `device`: only
// those given change it. False with the reason in `error` on a malformed one.
bool readDeviceOptions(const CommandArgs& args, FleetDevice& device, QString* error);

QJsonObject deviceJson(const FleetDevice& device);

}  // namespace FleetCli
