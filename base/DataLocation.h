#pragma once

#include <QString>

// Where Miravel keeps its stores (fleet inventory, roster and its photos, event journal, history): the
// environment variable MIRAVEL_DATA_DIR when set (tests, portable use), else the application data location
// of the program "Miravel" (~/.local/share/Miravel on Linux), whichever program asks.
namespace DataLocation {

// The folder, created when missing; empty when it cannot be created.
QString directory();

// `name` inside that folder ("fleet.db", "events.db").
QString file(const QString& name);

}  // namespace DataLocation
