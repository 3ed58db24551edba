#pragma once

#include <QCoreApplication>

// The site report's texts, in the interface language, under the one context the catalogue keeps them in.
struct SiteReportTexts {
    Q_DECLARE_TR_FUNCTIONS(SiteReport)
};
