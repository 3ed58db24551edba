/*
 * Holds the steps several commands share: opening the inventory, finding the password of a run,
 * reading a secret, and turning options into a device and a device into JSON. Failures come back
 * as false or nullopt; openInventory prints its own error, while readDeviceOptions leaves the text
 * to its caller.
 */
#include "cli/FleetCli.h"

#include "base/Ipv4Address.h"
#include "cli/CommandArgs.h"
#include "cli/CtlOptions.h"
#include "fleet/Inventory.h"
#include "fleet/ResultWords.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace FleetCli {

bool openInventory(Inventory& inventory)
{
    QString error;
    if (inventory.open(Inventory::defaultPath(), &error))
        return true;
    CommandOutput::error(error);
    return false;
}

std::optional<QString> runPassword(const CtlOptions& options, const CommandArgs& args)
{
    if (args.values.contains(QStringLiteral("pass")))
        return args.value(QStringLiteral("pass"));
    // The global option was given when it stands before the command word.
    const QStringList argv = QCoreApplication::arguments();
    // For "miravelctl --pass x fleet run", --pass is at 1 and fleet at 3, so the global option
    // counts as given.
    const qsizetype commandAt = argv.indexOf(options.command);
    const qsizetype passAt = argv.indexOf(QStringLiteral("--pass"));
    // Index 0 is the program itself and -1 means not found; both fail the first test.
    if (passAt > 0 && (commandAt < 0 || passAt < commandAt))
        return options.pass;
    // A variable that is set but empty still counts as given and yields an empty password, not
    // nullopt.
    if (qEnvironmentVariableIsSet("MIRAVEL_PASS"))
        return qEnvironmentVariable("MIRAVEL_PASS");
    return std::nullopt;
}

std::optional<QString> readSecret(const QString& prompt)
{
    // The prompt and the echo change are for a person typing; piped input gets neither. The prompt
    // goes to stderr, which keeps stdout for results.
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal) {
        std::fputs(prompt.toUtf8().constData(), stderr);
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        // A copy is altered so that the settings in saved can be put back unchanged after the
        // read.
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    // A last line without a newline still counts as read. Input that ends before any character
    // gives nullopt, an empty line an empty string.
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // The Enter key was not echoed, so the line is ended here.
        std::fputs("\n", stderr);
    }
    if (!read)
        return std::nullopt;
    // Piped text with Windows line ends leaves a carriage return: "abc\r" becomes "abc".
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

bool readDeviceOptions(const CommandArgs& args, FleetDevice& device, QString* error)
{
    // Fields are written as they are checked, so after a false return the device may be partly
    // changed. Both callers then drop it.
    if (args.has(QStringLiteral("name")))
        device.name = args.value(QStringLiteral("name"));
    if (args.has(QStringLiteral("ip"))) {
        device.ip = args.value(QStringLiteral("ip"));
        if (!Ipv4Address::isValid(device.ip)) {
            *error = QStringLiteral("--ip: ") + Ipv4Address::refusal(device.ip);
            return false;
        }
    }
    if (args.has(QStringLiteral("port"))) {
        const std::optional<qint64> port = parseDecimal(args.value(QStringLiteral("port")), 1, 65535);
        if (!port) {
            *error = QStringLiteral("--port takes a port number from 1 to 65535");
            return false;
        }
        device.port = static_cast<int>(*port);
    }
    // The given tags replace the whole list: a device tagged a and b, set with --tag c, keeps c
    // alone.
    if (args.has(QStringLiteral("tag")))
        device.tags = args.values.value(QStringLiteral("tag"));
    if (args.has(QStringLiteral("note")))
        device.note = args.value(QStringLiteral("note"));
    if (args.has(QStringLiteral("serial")))
        device.serial = args.value(QStringLiteral("serial"));
    return true;
}

QJsonObject deviceJson(const FleetDevice& device)
{
    return QJsonObject{{QStringLiteral("name"), device.name},
                       {QStringLiteral("ip"), device.ip},
                       {QStringLiteral("port"), device.port},
                       {QStringLiteral("serial"), device.serial},
                       {QStringLiteral("tags"), QJsonArray::fromStringList(device.tags)},
                       {QStringLiteral("note"), device.note},
                       {QStringLiteral("addedUtcMs"), device.addedUtcMs},
                       {QStringLiteral("lastSeenUtcMs"), device.lastSeenUtcMs},
                       {QStringLiteral("lastResult"), ResultWords::lastResult(device)}};
}

}  // namespace FleetCli
