/*
 * Changes a device already in the inventory, and on a new name brings the keyring and the roster
 * into line. setDevice finds the device, lays the given options over a copy, and lets changeDevice
 * store the result before the roster is touched. A failure up to that point ends the command with
 * an error status; a later one is printed and the status stays 0.
 */
#include "cli/CommandArgs.h"
#include "cli/CommandTable.h"
#include "cli/CtlOptions.h"
#include "cli/FleetCli.h"
#include "cli/Subcommands.h"
#include "fleet/DeviceChange.h"
#include "fleet/Inventory.h"
#include "fleet/KeyringPasswordStore.h"
#include "roster/RosterStore.h"

// devices set, apart from the other devices commands: a new name is carried into the roster, whose store only
// miravelctl-tools links.
namespace {

// Changes what is given of one device; a new name takes its keyring password and its roster state along.
int setDevice(const QStringList& arguments)
{
    QString error;
    const CommandSyntax& syntax = CommandTable::syntax(QStringLiteral("devices"), QStringLiteral("set"));
    const std::optional<CommandArgs> args = CommandArgs::parse(arguments, syntax.valued, syntax.flags, &error);
    if (!args)
        return CommandOutput::usage(error);
    if (args->words.size() != 1)
        return CommandOutput::usage(QStringLiteral(
            "usage: devices set NAME [--name N] [--ip A] [--port N] [--tag T]... [--note T] [--serial S]"));
    const QString name = args->words.first();
    Inventory inventory;
    if (!FleetCli::openInventory(inventory))
        return 1;
    // find hands back a copy. The edits below reach the inventory through changeDevice, so a
    // malformed option leaves the stored device as it was.
    std::optional<FleetDevice> device = inventory.find(name);
    if (!device) {
        CommandOutput::error(QStringLiteral("there is no device \"%1\"").arg(name));
        return 1;
    }
    if (!FleetCli::readDeviceOptions(*args, *device, &error))
        return CommandOutput::usage(error);
    KeyringPasswordStore store;
    QString warning;
    // The old name is passed beside the edited device because device->name may already hold the
    // new one.
    if (!changeDevice(inventory, store, name, *device, &error, &warning)) {
        CommandOutput::error(error);
        return 1;
    }
    if (!warning.isEmpty())
        CommandOutput::error(warning);
    // The roster follows once the inventory has the new name. If it cannot be opened or renamed,
    // the change stands and the message names the old entry.
    if (device->name != name) {
        std::unique_ptr<RosterStore> roster = RosterStore::openDefault(&error);
        if (!roster || !roster->renameTerminal(name, device->name, &error))
            CommandOutput::error(
                QStringLiteral("renamed, but the roster still knows it as \"%1\": %2").arg(name, error));
    }
    CommandOutput::jsonLine(FleetCli::deviceJson(*device));
    return 0;
}

}  // namespace

int runDeviceSetCommand(const CtlOptions& options)
{
    if (options.command != QLatin1String("devices") || options.arguments.value(0) != QLatin1String("set"))
        return -1;
    return setDevice(options.arguments.mid(1));
}
