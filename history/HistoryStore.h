#pragma once

#include "history/HistoryEntry.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The history of exchanges: one SQLite file (WAL) with the table `history`, beside the other stores. Every
// row is masked on the way in (ExchangeMask), whoever wrote it. It also remembers the serial each address
// answered getDeviceKey with, so later rows of that address carry it. Thread-safe: one connection, one lock.
class HistoryStore {
public:
    // Whether a kept row is a findPerson or findFace the terminal answered with "not found" (a new exchange
    // asks its outcome: absent()).
    static bool isAbsentLookup(const HistoryEntry& entry);
    // findPerson and findFace: the lookups whose "not found" is a fact, not a failure.
    static bool isLookup(const QString& op);

    HistoryStore();
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // The setting `history_path`, default "history.db" in the data location.
    static QString defaultPath();
    // The setting `history_retention_days` (default 365); 0 or less keeps everything.
    static int retentionDays();

    // Opens (creating when missing) the store at `path`. False with the reason in `error`.
    bool open(const QString& path, QString* error);
    // Opens an existing store for reading only (a history the user cannot write can be read).
    bool openReadOnly(const QString& path, QString* error);
    bool isOpen() const;
    QString path() const;
    // The connection's PRAGMA synchronous (0 off, 1 normal, 2 full), -1 when not open.
    int synchronousLevel() const;

    // Adds `entry` (masked and cut here) and returns its id, or 0 with the reason in `error`.
    qint64 append(const HistoryEntry& entry, QString* error = nullptr);
    // Adds every entry in one commit; false with the reason when none was kept.
    bool appendAll(const std::vector<HistoryEntry>& entries, QString* error = nullptr);

    // Rows in ascending id order (with `limit`, the newest `limit` of them, still ascending).
    std::vector<HistoryEntry> query(const HistoryFilter& filter, QString* error = nullptr) const;
    // Hands each matching entry to `entry` in ascending id order as it is read (bounded memory whatever the
    // store's size) until it returns false; `filter.limit` is not used. False with `error` when the read failed.
    bool forEach(const HistoryFilter& filter, const std::function<bool(const HistoryEntry&)>& entry,
                 QString* error = nullptr) const;
    std::optional<HistoryEntry> entry(qint64 id, QString* error = nullptr) const;
    // Every terminal address the history holds (no cloud roots), with the serial last known for it.
    std::vector<QPair<QString, QString>> terminals(QString* error = nullptr) const;
    QString serialFor(const QString& ip) const;

    // Deletes rows older than `beforeUtcMs`; returns how many, or -1 on failure.
    int prune(qint64 beforeUtcMs, QString* error = nullptr);
    // Deletes rows older than retentionDays() before `nowUtcMs` (default: now); nothing when it is 0 or less.
    int pruneByRetention(std::optional<qint64> nowUtcMs = std::nullopt, QString* error = nullptr);

    // The setting `history_reply_bytes` (default 8192): how much of each reply and argument text is kept.
    static int keptBytes();

    // The JSON text the table keeps the arguments in: an array of [name, value] pairs in order, a cut value's
    // pair followed by its whole length and SHA-256.
    static QString argsJson(const QList<QPair<QString, QString>>& args, const QMap<int, HistoryCut>& cuts = {});
    static QList<QPair<QString, QString>> argsFromJson(const QString& text, QMap<int, HistoryCut>* cuts = nullptr);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
