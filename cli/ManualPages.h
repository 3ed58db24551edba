#pragma once

#include <QString>

// The manual pages and the bash completion of miravelctl, written from the same rows as its --help (the command
// table and the operation catalog), so that none of the three can name what another lacks. The build writes them
// with `miravelctl-tools --print-manpage miravelctl|miravelctl-tools` and `--print-completion`.
namespace ManualPages {

QString miravelctl();  // miravelctl(1), troff
QString miravelctlTools();  // miravelctl-tools(1), troff
QString bashCompletion();

}  // namespace ManualPages
