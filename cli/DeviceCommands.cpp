/*
 * Carries out the miravelctl devices actions that remove a device, store its password and scan the
 * network for terminals. runDeviceCommand picks the action and returns its exit status, or -1 when
 * the command is not handled here. Each action checks its arguments before it opens the inventory,
 * and keyring entries are keyed by device name through PasswordStore::passwordKey. A scan reports
 * hits through a sink while it runs and adds to the device list only afterwards, with --add.
 */
#include "cli/CommandArgs.h"
#include "cli/CommandTable.h"
#include "cli/CtlOptions.h"
#include "cli/FleetCli.h"
#include "cli/Subcommands.h"
#include "client/OperationCall.h"
#include "fleet/DeviceChange.h"
#include "fleet/Inventory.h"
#include "fleet/KeyringPasswordStore.h"
#include "fleet/ScanResults.h"
#include "fleet/Scanner.h"

#include <QJsonArray>
#include <cstdio>

namespace {

int removeDevice(const QStringList& arguments)
{
    // The action takes no options, so a name that starts with "--" is refused as a usage error
    // instead of being looked up.
    if (arguments.size() != 1 || arguments.first().startsWith(QLatin1String("--")))
        return CommandOutput::usage(QStringLiteral("usage: devices remove NAME"));
    Inventory inventory;
    if (!FleetCli::openInventory(inventory))
        return 1;
    QString error;
    if (!inventory.remove(arguments.first(), &error)) {
        CommandOutput::error(error);
        return 1;
    }
    // Its password goes with it; a keyring that cannot be reached only earns a warning.
    KeyringPasswordStore store;
    // The device is already off the list at this point, so the exit status stays 0 even if the
    // keyring refuses.
    if (!store.remove(PasswordStore::passwordKey(arguments.first()), &error))
        CommandOutput::error(QStringLiteral("removed, but its password stays in the keyring: %1").arg(error));
    return 0;
}

int setPassword(const CtlOptions& options, const QStringList& arguments)
{
    QString error;
    const CommandSyntax& syntax = CommandTable::syntax(QStringLiteral("devices"), QStringLiteral("set-password"));
    const std::optional<CommandArgs> args = CommandArgs::parse(arguments, syntax.valued, syntax.flags, &error);
    if (!args)
        return CommandOutput::usage(error);
    if (args->words.size() != 1)
        return CommandOutput::usage(QStringLiteral("usage: devices set-password NAME"));
    const QString name = args->words.first();
    Inventory inventory;
    if (!FleetCli::openInventory(inventory))
        return 1;
    // Checked before the prompt, so that a mistyped name neither asks for a secret nor leaves a
    // keyring entry no device owns.
    if (!inventory.find(name)) {
        CommandOutput::error(QStringLiteral("there is no device \"%1\"").arg(name));
        return 1;
    }
    std::optional<QString> password = FleetCli::runPassword(options, *args);
    if (!password)
        password = FleetCli::readSecret(QStringLiteral("password of %1: ").arg(name));
    if (!password)
        return CommandOutput::usage(QStringLiteral("no password on stdin"));
    KeyringPasswordStore store;
    if (!store.write(PasswordStore::passwordKey(name), *password, &error)) {
        CommandOutput::error(error);
        return 1;
    }
    return 0;
}

int scan(const CtlOptions& options, const QStringList& arguments)
{
    QString error;
    const CommandSyntax& syntax = CommandTable::syntax(QStringLiteral("devices"), QStringLiteral("scan"));
    const std::optional<CommandArgs> args = CommandArgs::parse(arguments, syntax.valued, syntax.flags, &error);
    if (!args)
        return CommandOutput::usage(error);
    if (args->value(QStringLiteral("format"), QStringLiteral("jsonl")) != QLatin1String("jsonl"))
        return CommandOutput::usage(QStringLiteral("--format takes jsonl"));
    ScanOptions scanOptions = ScanOptions::fromSettings();
    if (args->has(QStringLiteral("port"))) {
        const std::optional<qint64> port = parseDecimal(args->value(QStringLiteral("port")), 1, 65535);
        if (!port)
            return CommandOutput::usage(QStringLiteral("--port takes a port number"));
        scanOptions.port = static_cast<quint16>(*port);
    }
    QList<Ipv4Range> ranges;
    if (args->words.isEmpty()) {
        ranges = Ipv4Range::localSubnets();
        if (ranges.isEmpty()) {
            CommandOutput::error(QStringLiteral("this PC has no IPv4 network to scan; name a range"));
            return 1;
        }
    } else {
        const auto parsed = Scanner::parseRanges(args->words, args->has(QStringLiteral("force")), &error);
        if (!parsed)
            return CommandOutput::usage(error);
        ranges = *parsed;
    }

    Inventory inventory;
    if (!FleetCli::openInventory(inventory))
        return 1;
    // Passwords are read here, on the main thread, before the scan's threads ask for them.
    KeyringPasswordStore store;
    // Needs the final scanOptions.port, so it follows the --port handling, and it must be set
    // before the Scanner is built from scanOptions.
    scanOptions.passwordFor =
        ScanResults::passwords(inventory, store, FleetCli::runPassword(options, *args), scanOptions.port);

    quint64 total = 0;
    QStringList names;
    for (const Ipv4Range& range : ranges) {
        total += range.hostCount();
        names << range.text();
    }
    // Only a terminal gets the progress line; redirected stderr gets just the plain messages, with
    // no control codes.
    const bool bar = CommandOutput::stderrIsTerminal();
    std::fprintf(stderr, "scanning %s (%llu addresses, port %u)\n", names.join(QLatin1Char(' ')).toUtf8().constData(),
                 static_cast<unsigned long long>(total), unsigned(scanOptions.port));
    Scanner scanner(scanOptions);
    const bool add = args->has(QStringLiteral("add"));
    int added = 0;
    // The lambda holds `inventory` and `bar` by reference, so both must live until run() returns.
    // A known address gets its name; an unknown one gets a note only when its serial is missing
    // too, so a hit with a serial but no device carries neither.
    scanner.setHitSink([&](const ScanHit& hit) {
        QJsonObject line{{QStringLiteral("ip"), hit.ip}, {QStringLiteral("port"), hit.port}};
        if (!hit.serial.isEmpty())
            line.insert(QStringLiteral("serial"), hit.serial);
        if (const std::optional<FleetDevice> device = inventory.findByAddress(hit.ip, hit.port))
            line.insert(QStringLiteral("name"), device->name);
        else if (hit.serial.isEmpty())
            line.insert(QStringLiteral("note"), QLatin1String(ScanResults::kSerialUnknown));
        // Wipes the progress text (carriage return, then erase to the line's end), so that the
        // JSON does not start behind "12/254 tried" when both streams share a terminal.
        if (bar)
            std::fputs("\r\033[K", stderr);
        CommandOutput::jsonLine(line);
    });
    scanner.setProgressSink([&](const ScanProgress& progress) {
        if (bar) {
            std::fprintf(stderr, "\r%llu/%llu tried, %d found", static_cast<unsigned long long>(progress.tried),
                         static_cast<unsigned long long>(progress.total), progress.found);
            std::fflush(stderr);
        }
    });
    const QList<ScanHit> hits = scanner.run(ranges);
    if (bar)
        std::fputs("\n", stderr);
    std::fprintf(stderr, "%lld terminal(s) found\n", static_cast<long long>(hits.size()));

    // Runs after the scan, so the names printed with the hits come from the list as it was before.
    if (add) {
        for (const ScanHit& hit : hits) {
            // Cleared for each hit, since an add that returns false without a text is passed over
            // silently and an older message would otherwise be printed again. With 5 hits, 3
            // added, 1 refused with a message and 1 without, one error appears and the count is 3.
            error.clear();
            if (ScanResults::add(inventory, hit, &error))
                ++added;
            else if (!error.isEmpty())
                CommandOutput::error(error);
        }
        std::fprintf(stderr, "%d added to the device list\n", added);
    }
    return 0;
}

}  // namespace

int runDeviceCommand(const CtlOptions& options)
{
    // devices set is miravelctl-tools' alone (runDeviceSetCommand): a new name is carried into the roster.
    if (options.command != QLatin1String("devices") || options.arguments.value(0) == QLatin1String("set"))
        return -1;
    const QString action = options.arguments.value(0);
    const QStringList rest = options.arguments.mid(1);
    // A negative status means the action is not one that runDeviceListCommand handles, so the
    // choice goes on here.
    if (const int status = runDeviceListCommand(options); status >= 0)
        return status;
    if (action == QLatin1String("remove"))
        return removeDevice(rest);
    if (action == QLatin1String("set-password"))
        return setPassword(options, rest);
    if (action == QLatin1String("scan"))
        return scan(options, rest);
    // Also reached by `devices` alone, since value(0) gives an empty string when there are no
    // arguments.
    return CommandOutput::usage(QStringLiteral("devices takes add, set, list, remove, set-password or scan"));
}
