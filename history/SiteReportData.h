#pragma once

#include "history/HistoryEntry.h"
#include "history/TerminalAcceptance.h"

#include <QDate>

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// What the site report says about one terminal, gathered from the inventory, the history, the event journal
// and the roster (SiteReportBuilder); the report only lays it out.
struct TerminalReport {
    QString name;
    QString ip;
    QString serial;
    // The last successful exchange of every setting operation, oldest first.
    std::vector<HistoryEntry> settings;
    // Callback addresses: the last successful setting of each of the three, with the URL it set.
    struct Callback {
        QString op;
        QString url;
        qint64 setUtcMs = 0;
        qint64 lastReceivedUtcMs = 0;  // the last event of its kind from this terminal; 0 when none
    };
    std::vector<Callback> callbacks;
    std::optional<int> personCount;  // persons synced (roster), else as the last heartbeat said
    std::optional<int> faceCount;
    QStringList persons;  // "id name (faces)" for the appendix
    qint64 lastHeartbeatUtcMs = 0;
    qint64 lastRecordUtcMs = 0;
    bool online = false;
    std::optional<qint64> clockOffsetMs;
    // Operations whose last attempt failed and that have not succeeded since.
    std::vector<HistoryEntry> openFailures;
    // The newest acceptance check of the terminal; none when it was never checked.
    std::optional<TerminalAcceptance> acceptance;
    // What changed since that check of what it judged (in the interface language); empty when it still holds.
    QStringList acceptanceStale;
};

// Who hands the site over and who takes it: the report's sign-off block, blank lines where nothing was given.
struct SiteSignOff {
    QString installer;
    QString customer;  // the customer's representative
    QDate date;  // null: the report's date
    QString remarks;
};

struct SiteReportData {
    QString site;
    qint64 generatedUtcMs = 0;
    std::vector<TerminalReport> terminals;
    QStringList notes;  // sources that could not be read, said in the report rather than left out silently
    SiteSignOff signOff;
};
