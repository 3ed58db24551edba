#include "base/LanguageChoice.h"
#include "cli/CommandArgs.h"
#include "cli/CtlOptions.h"
#include "cli/Subcommands.h"
#include "cli/ToolsHandoff.h"

#include <QCoreApplication>
#include <algorithm>

// miravelctl-fleet: the devices and fleet commands that reach the terminals or the keyring (all but devices set
// and fleet check), started by miravelctl with its command line. It links nothing of the roster, the sinks or
// the report. Installed beside miravelctl-tools' helpers, not on the search path.
int main(int argc, char** argv)
{
    CommandOutput::quietQtNoise();
    QCoreApplication app(argc, argv);
    QString error;
    const std::optional<CtlOptions> options = parseCtlOptions(QCoreApplication::arguments(), &error);
    if (!options)
        return CommandOutput::usage(error);
    if (!ToolsHandoff::runsInFleetProgram(*options))
        return CommandOutput::usage(
            QStringLiteral("miravelctl-fleet runs the devices and fleet commands miravelctl hands it: run them with "
                           "miravelctl (see miravelctl --help)"));
    // In English, as miravelctl-tools speaks for them, so that a text of the stores they open is English too.
    if (!LanguageChoice::install(app, LanguageChoice::Language::English))
        CommandOutput::error(QStringLiteral("the English translation is missing; some messages stay Chinese"));
    return std::max(runDeviceCommand(*options), runFleetCommand(*options));
}
