#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// One check of a terminal's acceptance: passed (true), failed (false) or not judged (nullopt). What was found
// is kept as a finding code and its values, so that the texts can be written in either language later
// (AcceptanceTexts), from the command line's output as well as from the store.
struct AcceptanceCheck {
    QString check;  // one of TerminalAcceptance::checkNames()
    std::optional<bool> ok;
    QString code;  // what was found ("refused", "mismatch", ...)
    QStringList values;  // the finding's %1, %2, ...

    static AcceptanceCheck of(const QString& check, std::optional<bool> ok, const QString& code,
                              const QStringList& values = {})
    {
        return AcceptanceCheck{check, ok, code, values};
    }
};
