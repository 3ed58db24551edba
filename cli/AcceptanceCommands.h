#pragma once

#include <QStringList>

struct CtlOptions;

// miravelctl fleet check: the acceptance check of the site's terminals. Returns the exit status.
int runFleetCheck(const CtlOptions& options, const QStringList& arguments);
