#pragma once

#include "client/ExchangeRecord.h"
#include "history/HistoryEntry.h"

#include <QString>
#include <functional>
#include <memory>

// Writes the exchanges it is told about into the history, from a thread of its own: the exchange that told
// it never waits for the disk and never fails because of it. When the history cannot be opened or written,
// the rows are dropped and the failure hook hears of it once.
class HistoryRecorder {
public:
    explicit HistoryRecorder(QString path);
    ~HistoryRecorder();  // writes what is queued first
    HistoryRecorder(const HistoryRecorder&) = delete;
    HistoryRecorder& operator=(const HistoryRecorder&) = delete;

    // An observer for a client whose exchanges count as coming from `source` (HistorySource).
    ExchangeObserver observer(const QString& source);
    void record(const QString& source, const ExchangeRecord& record);
    void record(HistoryEntry entry);

    // Called once, on the writer thread, with the reason the history could not be written.
    void setFailureHook(std::function<void(const QString&)> hook);
    // Waits until every row queued so far is written or dropped.
    void flush();
    QString path() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
