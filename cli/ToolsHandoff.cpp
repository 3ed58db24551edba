/*
 * Sorts a parsed command line by the program that must run it, and starts that program when it is
 * another one. The caller asks runsInFleetProgram first, then runsHere; what neither claims goes
 * to the tools program. Both tests rely on readsHere, so a command added there changes both
 * answers. handOver then passes argv on untouched.
 */
#include "cli/ToolsHandoff.h"

#include "cli/CtlOptions.h"
#include "cli/JournalCommands.h"
#include "client/OperationCatalog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace ToolsHandoff {

namespace {

// The folder this program was started from, with its separator; empty when unknown (the search path decides).
std::string ownFolder(const char* argv0)
{
    std::string path;
#ifdef __linux__
    char buffer[4096];
    // readlink writes no terminating null, so the string is built from the returned length. On
    // failure the path stays empty and argv[0] is used.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length > 0)
        path.assign(buffer, static_cast<size_t>(length));
#endif
    if (path.empty() && argv0)
        path = argv0;
    const size_t slash = path.find_last_of("/\\");
    // "/usr/bin/miravelctl" gives "/usr/bin/", while a bare "miravelctl" gives an empty string.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

QStringList commandWords(int argc, char** argv)
{
    QStringList words;
    for (int i = 0; i < argc; ++i)
        words.append(QString::fromLocal8Bit(argv[i]));
    return words;
}

bool runsHere(const CtlOptions& options)
{
    if (options.help || options.version || options.command == QLatin1String("help"))
        return false;
    // An operation's usage (OPERATION --help) is written by miravelctl-tools with every other command's.
    if (options.arguments.contains(QLatin1String("--help")) || options.arguments.contains(QLatin1String("-h")))
        return false;
    // A batch with a command word besides is left to miravelctl-tools, which answers it with a
    // usage error.
    if (options.batch)
        return options.command.isEmpty();
    // The other groups' commands (listen, fleet, roster, report, ...) are no catalog names.
    return findOperation(options.command) != nullptr || readsHere(options);
}

bool runsInFleetProgram(const CtlOptions& options)
{
    if (options.help || options.version || options.batch || readsHere(options))
        return false;
    if (options.arguments.contains(QLatin1String("--help")) || options.arguments.contains(QLatin1String("-h")))
        return false;
    // value(0) is empty when no word follows, so a bare "devices" or "fleet" counts as the fleet
    // program's too.
    const QString what = options.arguments.value(0);
    return (options.command == QLatin1String("devices") && what != QLatin1String("set")) ||
        (options.command == QLatin1String("fleet") && what != QLatin1String("check"));
}

bool readsHere(const CtlOptions& options)
{
    if (options.batch)
        return false;
    const QString what = options.arguments.value(0);
    const bool listsDevices =
        options.command == QLatin1String("devices") && (what == QLatin1String("add") || what == QLatin1String("list"));
    return JournalCommands::runsHere(options) || listsDevices || options.command == QLatin1String("history");
}

int handOver(char** argv, const char* program)
{
    const std::string folder = ownFolder(argv[0]);
#ifdef _WIN32
    const std::string path = folder + program + ".exe";
    // _P_WAIT blocks until the child ends and yields its exit status; -1 means that it could not
    // be started.
    const intptr_t status = _spawnv(_P_WAIT, path.c_str(), argv);
    if (status >= 0)
        return static_cast<int>(status);
#else
    std::string path = folder + program;
    if (folder.empty()) {
        execvp(program, argv);
    } else {
        // When neither place holds an executable, path still names the one beside this program, so
        // execv fails on it and the message below reports that path.
        if (::access(path.c_str(), X_OK) != 0) {
            const std::string installed = folder + "../libexec/miravel/" + program;
            if (::access(installed.c_str(), X_OK) == 0)
                path = installed;
        }
        execv(path.c_str(), argv);
    }
#endif
    // Reached on failure alone, since a successful exec does not return; errno is still the one
    // the failed start set.
    std::fprintf(stderr, "miravelctl: cannot start %s: %s\n", path.c_str(), std::strerror(errno));
    return 2;
}

}  // namespace ToolsHandoff
