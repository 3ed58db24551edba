/*
 * Converts between a row's texts and their compact stored form, and inserts rows in that form. For
 * each row the writer replaces kind, verdict and plain times by integers, then swaps sender and
 * person for ids through idOf, which asks its memory, then the table, and adds what is missing.
 * beginCommit must come before each transaction's first insert, so that no id from an earlier one
 * is used.
 */
#include "intake/JournalRowForm.h"

#include "base/SqliteDatabase.h"

namespace {

// In the order of their numbers, from 1; the same list as the view `events` has in its CASE (JournalSchema.cpp).
constexpr QByteArrayView kKinds[] = {"attendance", "heartbeat", "imgreg", "push", "status"};

}  // namespace

// Compares byte for byte, so "Push" gets 0. The numbers are stored in rows, so a new kind may only
// go at the end of the list.
int JournalRowForm::kindCode(QByteArrayView kind)
{
    for (int i = 0; i < int(std::size(kKinds)); ++i)
        if (kind == kKinds[i])
            return i + 1;
    return 0;
}

QByteArrayView JournalRowForm::kindText(qint64 code)
{
    // 2 gives kKinds[1], "heartbeat"; 0 and 6 give no data.
    return code >= 1 && code <= qint64(std::size(kKinds)) ? kKinds[code - 1] : QByteArrayView();
}

int JournalRowForm::statusCode(QByteArrayView status)
{
    if (status == QByteArrayView("accepted"))
        return 1;
    if (status == QByteArrayView("rejected"))
        return 0;
    return -1;
}

std::optional<qint64> JournalRowForm::plainInteger(QByteArrayView text)
{
    // 18 digits stay below the qint64 maximum of 9223372036854775807, so the sum below cannot
    // overflow. "007" is refused because it would read back as "7".
    if (text.isEmpty() || text.size() > 18 || (text.front() == '0' && text.size() > 1))
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // "42" goes 0, 4, 42; a sign or a blank has already ended the loop.
        value = value * 10 + (c - '0');
    }
    return value;
}

JournalRowWriter::JournalRowWriter(const SqliteDatabase& db)
    : m_db(db)
    , m_insert(db,
               "INSERT INTO event_rows (received_ms, kind, source, person, device_time, status, reason, fields) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
    , m_findSource(db, "SELECT id FROM event_sources WHERE device_key = ?1 AND peer = ?2")
    , m_addSource(db, "INSERT INTO event_sources (device_key, peer) VALUES (?1, ?2)")
    , m_findPerson(db, "SELECT id FROM event_persons WHERE person_id = ?1")
    , m_addPerson(db, "INSERT INTO event_persons (person_id) VALUES (?1)")
{
}

JournalRowWriter::operator bool() const
{
    return m_insert && m_findSource && m_addSource && m_findPerson && m_addPerson;
}

void JournalRowWriter::beginCommit()
{
    m_sources.clear();
    m_persons.clear();
}

// Serves both tables: a `second` without data means a single-column key, as for persons. Returns
// nothing when a statement fails.
std::optional<qint64> JournalRowWriter::idOf(SqliteStatement& find, SqliteStatement& add,
                                             QHash<QByteArray, qint64>& known, QByteArrayView first,
                                             QByteArrayView second)
{
    m_key.resize(0);
    m_key.append(first.data(), first.size());
    if (second.data()) {
        // The zero byte keeps the pairs "ab", "c" and "a", "bc" from sharing a key.
        m_key.append('\0');
        m_key.append(second.data(), second.size());
    }
    if (const auto found = known.constFind(m_key); found != known.cend())
        return *found;
    find.reset();
    find.bindUtf8View(1, first);
    if (second.data())
        find.bindUtf8View(2, second);
    qint64 id = 0;
    if (find.next()) {
        id = find.integer(0);
    } else {
        // No row and no error means the text is new; after an error nothing may be added.
        if (!find.ok())
            return std::nullopt;
        add.reset();
        add.bindUtf8View(1, first);
        if (second.data())
            add.bindUtf8View(2, second);
        if (!add.run())
            return std::nullopt;
        id = m_db.lastInsertId();
    }
    find.reset();
    // Remembered only once the id is certain, so a failed lookup is tried afresh.
    known.insert(m_key, id);
    return id;
}

// A false return can come after a new sender or person was already added; that is left for the
// caller to undo.
bool JournalRowWriter::insert(qint64 receivedUtcMs, const QByteArrayView (&texts)[8], const bool (&isNull)[8])
{
    m_insert.reset();
    m_insert.bind(1, receivedUtcMs);
    if (const int kind = JournalRowForm::kindCode(texts[0]))
        m_insert.bind(2, qint64(kind));
    else
        m_insert.bindUtf8View(2, texts[0]);
    // A sender with neither deviceKey nor address, and a row without a person, point nowhere.
    const QByteArrayView peer = isNull[1] ? QByteArrayView("") : texts[1];
    // Empty but with data, since idOf would take a view without data for a missing second column.
    const QByteArrayView key = isNull[2] ? QByteArrayView("") : texts[2];
    if (peer.isEmpty() && key.isEmpty()) {
        m_insert.bindNull(3);
    } else {
        const std::optional<qint64> source = idOf(m_findSource, m_addSource, m_sources, key, peer);
        if (!source)
            return false;
        m_insert.bind(3, *source);
    }
    if (isNull[3] || texts[3].isEmpty()) {
        m_insert.bindNull(4);
    } else {
        const std::optional<qint64> person = idOf(m_findPerson, m_addPerson, m_persons, texts[3], QByteArrayView());
        if (!person)
            return false;
        m_insert.bind(4, *person);
    }
    if (isNull[4])
        m_insert.bindNull(5);
    else if (const std::optional<qint64> time = JournalRowForm::plainInteger(texts[4]))
        m_insert.bind(5, *time);
    else
        m_insert.bindUtf8View(5, texts[4]);
    // 0 is a real verdict here, so the test is >= 0, unlike the kind, where 0 means no number.
    if (const int status = JournalRowForm::statusCode(texts[5]); status >= 0)
        m_insert.bind(6, qint64(status));
    else
        m_insert.bindUtf8View(6, texts[5]);
    m_insert.bindUtf8View(7, texts[6], isNull[6]);
    m_insert.bindUtf8View(8, texts[7], isNull[7]);
    const bool ok = m_insert.run();
    m_insert.reset();
    return ok;
}
