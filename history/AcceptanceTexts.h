#pragma once

#include "history/AcceptanceCheck.h"

#include <QCoreApplication>
#include <QString>

// The words for what the acceptance checks found: in the interface language for windows and the report, in
// English for the command line's output (which is never translated).
struct AcceptanceTexts {
    Q_DECLARE_TR_FUNCTIONS(Acceptance)

public:
    enum class Language { Interface, English };

    static QString detail(const AcceptanceCheck& check, Language language = Language::Interface);
    static QString hint(const AcceptanceCheck& check, Language language = Language::Interface);
    // The check's name as a column title ("可达" / "reachable").
    static QString checkTitle(const QString& check);
};
