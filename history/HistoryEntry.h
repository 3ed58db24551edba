#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <optional>

// Where an exchange was started from; the texts are what the store and the command line keep.
namespace HistorySource {
inline const QString console = QStringLiteral("console");
inline const QString commandLine = QStringLiteral("cli");
inline const QString batch = QStringLiteral("batch");
inline const QString plan = QStringLiteral("plan");
inline const QString roster = QStringLiteral("roster");
inline const QString cloudPage = QStringLiteral("cloud-page");
inline const QString copyFrom = QStringLiteral("copy-from");  // persons read from a terminal into the roster
inline const QString repeat = QStringLiteral("repeat");  // a history row sent again
}  // namespace HistorySource

// What the history left out of a long text: the whole text's length in UTF-8 bytes and its SHA-256 (lowercase
// hexadecimal), so that a row still tells which text it was without holding all of it.
struct HistoryCut {
    qint64 bytes = 0;
    QString sha256;
};

// One remembered exchange. Arguments and message are kept as masked (ExchangeMask): never a secret, never a
// whole picture, and each at most `history_reply_bytes` long (the rest cut, see HistoryCut).
struct HistoryEntry {
    qint64 id = 0;
    qint64 timeUtcMs = 0;
    QString source;
    QString ip;  // the terminal's address, or the cloud root URL
    QString serial;  // the terminal's serial when it was known at the time
    QString op;
    QList<QPair<QString, QString>> args;
    bool outcome = false;
    bool transportFault = false;
    // A lookup the terminal answered with "not found": what was asked about is absent there, which is a fact
    // and no failure (outcome stays false; the Failed filter and the report's failures leave it out).
    bool absent = false;
    QString message;  // the exchange's rltMsg text (rlt_msg; "rltMsg" in exports)
    // `message` as UTF-8 when the client kept it so (empty otherwise): a long reply is then cut without converting
    // it back. Never stored.
    QByteArray messageUtf8;
    qint64 durationMs = 0;
    std::optional<HistoryCut> messageCut;  // set when `message` was cut
    QMap<int, HistoryCut> argCuts;  // by index into args, for the values that were cut
};

// Which rows a query returns; empty texts and unset bounds match everything. Bounds are inclusive UTC ms.
struct HistoryFilter {
    QString device;  // address or serial
    QString op;
    std::optional<bool> outcome;  // true: succeeded; false: failed (an absent lookup is neither)
    bool absent = false;  // only the lookups that found nothing; `outcome` is then not looked at
    std::optional<qint64> sinceUtcMs;
    std::optional<qint64> untilUtcMs;
    int limit = 0;  // at most this many, the newest; 0 for all
};
