/*
 * Adds a device to the inventory, or prints the inventory as JSON lines or CSV, without contacting
 * a terminal. runDeviceListCommand picks the action and hands on the arguments after it. Both
 * actions check their command line before opening the inventory, so a usage error leaves the
 * device list alone. Results go out through CommandOutput and the returned number is the exit
 * status, while -1 means the command belongs to another handler.
 */
#include "base/CsvText.h"
#include "cli/CommandArgs.h"
#include "cli/CommandTable.h"
#include "cli/CtlOptions.h"
#include "cli/FleetCli.h"
#include "cli/Subcommands.h"
#include "fleet/Inventory.h"
#include "fleet/ResultWords.h"

// devices add and devices list: the device list alone, with nothing of the keyring, the network or the roster
// linked, so that miravelctl runs them itself.
namespace {

int addDevice(const QStringList& arguments)
{
    QString error;
    const CommandSyntax& syntax = CommandTable::syntax(QStringLiteral("devices"), QStringLiteral("add"));
    const std::optional<CommandArgs> args = CommandArgs::parse(arguments, syntax.valued, syntax.flags, &error);
    if (!args)
        return CommandOutput::usage(error);
    if (!args->words.isEmpty())
        return CommandOutput::usage(QStringLiteral("unexpected argument \"%1\"").arg(args->words.first()));
    FleetDevice device;
    device.name = args->value(QStringLiteral("name"));
    device.ip = args->value(QStringLiteral("ip"));
    // This has to be checked here: readDeviceOptions looks at the options that were given and
    // would not notice that one is absent. It runs next and validates the address and the port.
    if (device.name.isEmpty() || device.ip.isEmpty())
        return CommandOutput::usage(QStringLiteral("devices add needs --name and --ip"));
    if (!FleetCli::readDeviceOptions(*args, device, &error))
        return CommandOutput::usage(error);
    Inventory inventory;
    if (!FleetCli::openInventory(inventory))
        return 1;
    if (!inventory.add(device, &error)) {
        CommandOutput::error(error);
        return 1;
    }
    CommandOutput::jsonLine(FleetCli::deviceJson(device));
    return 0;
}

int listDevices(const QStringList& arguments)
{
    QString error;
    const CommandSyntax& syntax = CommandTable::syntax(QStringLiteral("devices"), QStringLiteral("list"));
    const std::optional<CommandArgs> args = CommandArgs::parse(arguments, syntax.valued, syntax.flags, &error);
    if (!args)
        return CommandOutput::usage(error);
    const QString format = args->value(QStringLiteral("format"), QStringLiteral("jsonl"));
    if (format != QLatin1String("jsonl") && format != QLatin1String("csv"))
        return CommandOutput::usage(QStringLiteral("--format takes jsonl or csv"));
    Inventory inventory;
    if (!FleetCli::openInventory(inventory))
        return 1;
    const QList<FleetDevice> devices = inventory.list(&error);
    // An empty list is no failure, so the error text tells the two apart.
    if (!error.isEmpty()) {
        CommandOutput::error(error);
        return 1;
    }
    // With no devices, jsonl prints nothing, while csv still prints its header record.
    if (format == QLatin1String("jsonl")) {
        for (const FleetDevice& device : devices)
            CommandOutput::jsonLine(FleetCli::deviceJson(device));
        return 0;
    }
    // The column names and the fields of each record below are matched by position alone, so
    // change both together.
    QString text =
        CsvText::record({"name", "ip", "port", "serial", "tags", "note", "addedUtcMs", "lastSeenUtcMs", "lastResult"});
    // All tags share one field: the tags a and b are written as a;b.
    for (const FleetDevice& d : devices)
        text += CsvText::record({d.name, d.ip, QString::number(d.port), d.serial, d.tags.join(QLatin1Char(';')), d.note,
                                 QString::number(d.addedUtcMs), QString::number(d.lastSeenUtcMs),
                                 ResultWords::lastResult(d)});
    CommandOutput::text(text);
    return 0;
}

}  // namespace

int runDeviceListCommand(const CtlOptions& options)
{
    if (options.command != QLatin1String("devices"))
        return -1;
    // value(0) gives an empty string when no action was typed, which matches neither name and ends
    // in -1.
    const QString action = options.arguments.value(0);
    if (action == QLatin1String("add"))
        return addDevice(options.arguments.mid(1));
    if (action == QLatin1String("list"))
        return listDevices(options.arguments.mid(1));
    return -1;
}
