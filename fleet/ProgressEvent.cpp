/*
 * Gives each progress state its fixed, untranslated word. The switch has no default, so compilers
 * that check enum switches can point out a state added without a word.
 */
#include "fleet/ProgressEvent.h"

QString progressStateText(ProgressState state)
{
    switch (state) {
    case ProgressState::Running:
        return QStringLiteral("running");
    case ProgressState::Retrying:
        return QStringLiteral("retrying");
    case ProgressState::Succeeded:
        return QStringLiteral("ok");
    case ProgressState::Failed:
        return QStringLiteral("failed");
    case ProgressState::Cancelled:
        return QStringLiteral("cancelled");
    case ProgressState::Skipped:
        return QStringLiteral("skipped");
    case ProgressState::NotRun:
        return QStringLiteral("not-run");
    }
    // Reached only by a value outside the enum.
    return QString();
}
