#pragma once

#include "base/SqliteDatabase.h"
#include "history/TerminalAcceptance.h"

#include <QList>
#include <QString>
#include <mutex>
#include <optional>

// acceptance.db in the data folder: every check of every acceptance run with its time, so that the site
// report can show each terminal's newest check and an installer can see when a terminal first passed.
// One connection behind a mutex.
class AcceptanceStore {
public:
    // The setting "acceptance_path", else DataLocation::file("acceptance.db").
    static QString defaultPath();

    bool open(const QString& path, QString* error);
    bool isOpen() const { return m_db.isOpen(); }

    // Keeps one terminal's checks as one run, in one transaction.
    bool record(const TerminalAcceptance& result, QString* error);
    // The newest run of a terminal (by its device list name); nullopt when it was never checked.
    std::optional<TerminalAcceptance> newest(const QString& terminal, QString* error = nullptr) const;

private:
    SqliteDatabase m_db;
    mutable std::mutex m_mutex;
};
