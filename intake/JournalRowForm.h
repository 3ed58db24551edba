#pragma once

#include "base/SqliteStatement.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <optional>

class SqliteDatabase;

// How a row sits in the table `event_rows`: the kind and the verdict as small numbers, the sender (deviceKey and
// address together) and the person as ids into `event_sources` and `event_persons`, the terminal's time as an
// integer when its text is an integer written plainly (the integer reads back as the same text). Any other
// text stays text in its column, so nothing is lost. The view `events` shows the rows with their texts, as the
// table of that name held them before.
namespace JournalRowForm {

// The kind's number in the table; 0 for a kind without one (stored as its text).
int kindCode(QByteArrayView kind);
// The kind of a number, a view without data for a number without one.
QByteArrayView kindText(qint64 code);
// The verdict's number: 1 accepted, 0 rejected, -1 for any other text (stored as it is).
int statusCode(QByteArrayView status);
// `text` as an integer when it is one in its plain decimal form ("0" or 1 to 18 digits without a leading 0),
// whose text SQLite gives back byte for byte.
std::optional<qint64> plainInteger(QByteArrayView text);

}  // namespace JournalRowForm

// The writer's side: inserts rows in that form on one connection, finding or adding their sender and person.
class JournalRowWriter {
public:
    explicit JournalRowWriter(const SqliteDatabase& db);
    explicit operator bool() const;

    // Texts in JournalPending's order: kind, peer, device_key, person_id, device_time, status, reason, fields.
    bool insert(qint64 receivedUtcMs, const QByteArrayView (&texts)[8], const bool (&isNull)[8]);
    // A new transaction begins: the ids remembered in the last one go, since retention on another connection
    // may have removed a sender or person no row needs any more.
    void beginCommit();

private:
    std::optional<qint64> idOf(SqliteStatement& find, SqliteStatement& add, QHash<QByteArray, qint64>& known,
                               QByteArrayView first, QByteArrayView second);

    const SqliteDatabase& m_db;
    SqliteStatement m_insert;
    SqliteStatement m_findSource;
    SqliteStatement m_addSource;
    SqliteStatement m_findPerson;
    SqliteStatement m_addPerson;
    QHash<QByteArray, qint64> m_sources;
    QHash<QByteArray, qint64> m_persons;
    QByteArray m_key;
};
