/*
 * Keeps acceptance results in an SQLite database, one row per run and one per check, and reads a
 * terminal's newest run back. open() has to come first and applies the schema; record() writes a
 * run with its checks in one transaction, and newest() rebuilds the result from both tables. These
 * three share one connection and hold the mutex from start to end. A check without a verdict is
 * kept as NULL and comes back unset.
 */
#include "history/AcceptanceStore.h"

#include "base/AppSettings.h"
#include "base/SqliteStatement.h"
#include "base/SqliteTransaction.h"
#include "base/StoreSchema.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// The ok column of checks may be NULL, for a check without a verdict, and position keeps the
// checks in the order of the result. The index on terminal and id serves newest(), which looks for
// one terminal's highest id.
const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS runs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  checked_ms INTEGER NOT NULL,
  terminal TEXT NOT NULL,
  ip TEXT NOT NULL,
  serial TEXT NOT NULL,
  passed INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS runs_terminal ON runs (terminal, id);
CREATE TABLE IF NOT EXISTS checks (
  run_id INTEGER NOT NULL REFERENCES runs (id),
  position INTEGER NOT NULL,
  name TEXT NOT NULL,
  ok INTEGER,
  code TEXT NOT NULL,
  vals TEXT NOT NULL,
  PRIMARY KEY (run_id, position)
);
)";

// Each run says its result in words (passed, failed, incomplete), whether the site was declared as one
// without enrolment, and a digest of the roster it compared (a roster changed since makes it stale). Runs kept
// before this say only "passed" (1 or 0); they are read as failed or incomplete by their checks.
const char* const kResultStep = R"(
ALTER TABLE runs ADD COLUMN result TEXT;
ALTER TABLE runs ADD COLUMN no_roster INTEGER NOT NULL DEFAULT 0;
ALTER TABLE runs ADD COLUMN roster_digest TEXT NOT NULL DEFAULT '';
)";

const StoreSchema& acceptanceSchema()
{
    // The order of the steps matters, as the second alters the table the first creates.
    static const StoreSchema schema{
        .applicationId = 0x4D525641,  // "MRVA"
        .notOurs = QT_TRANSLATE_NOOP("StoreSchema", "%1 不是 Miravel 的验收记录"),
        .steps = {{kSchema}, {kResultStep}},
        .unstampedTables = {},
    };
    return schema;
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

QString valuesJson(const QStringList& values)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(values)).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON array gives an empty list instead of an error, and an element that is
// not a string becomes an empty text.
QStringList valuesFromJson(const QString& text)
{
    QStringList values;
    for (const QJsonValue& value : QJsonDocument::fromJson(text.toUtf8()).array())
        values << value.toString();
    return values;
}

}  // namespace

QString AcceptanceStore::defaultPath()
{
    return AppSettings::text(QStringLiteral("acceptance_path"));
}

bool AcceptanceStore::open(const QString& path, QString* error)
{
    std::lock_guard lock(m_mutex);
    return acceptanceSchema().open(m_db, path, SqliteDatabase::Locking::Serialized, SqliteDatabase::Sync::Full, error);
}

bool AcceptanceStore::record(const TerminalAcceptance& result, QString* error)
{
    std::lock_guard lock(m_mutex);
    // An immediate transaction takes SQLite's write lock at the start, so a locked database shows
    // here and not between the inserts. Each early return below leaves without a commit, so a run
    // is not kept with only part of its checks.
    SqliteTransaction transaction(m_db, SqliteTransaction::Kind::Immediate, error);
    if (!transaction.begun())
        return false;
    SqliteStatement run(m_db,
                        "INSERT INTO runs (checked_ms, terminal, ip, serial, passed, result, no_roster, roster_digest) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    run.bind(1, result.checkedAtUtcMs).bind(2, result.terminal).bind(3, result.ip).bind(4, result.serial);
    // Failed and incomplete runs both give 0 here; the result word in the next column tells them
    // apart.
    run.bind(5, qint64(result.passed() ? 1 : 0));
    run.bind(6, TerminalAcceptance::resultWord(result.result())).bind(7, qint64(result.noRoster ? 1 : 0));
    run.bind(8, result.rosterDigest);
    if (!run.run()) {
        setError(error, run.error());
        return false;
    }
    // Taken before the first check is inserted, because each of those inserts changes the
    // connection's last id.
    const qint64 runId = m_db.lastInsertId();
    SqliteStatement check(m_db,
                          "INSERT INTO checks (run_id, position, name, ok, code, vals) VALUES (?, ?, ?, ?, ?, ?)");
    for (qsizetype i = 0; i < result.checks.size(); ++i) {
        const AcceptanceCheck& item = result.checks[i];
        // One statement serves all checks. SQLite keeps bound values over a reset, so an unset
        // verdict has to be bound as NULL, or it could take over the previous check's verdict.
        check.reset();
        check.bind(1, runId).bind(2, qint64(i)).bind(3, item.check);
        if (item.ok)
            check.bind(4, qint64(*item.ok ? 1 : 0));
        else
            check.bindNull(4);
        check.bind(5, item.code).bind(6, valuesJson(item.values));
        if (!check.run()) {
            setError(error, check.error());
            return false;
        }
    }
    return transaction.commit(error);
}

std::optional<TerminalAcceptance> AcceptanceStore::newest(const QString& terminal, QString* error) const
{
    std::lock_guard lock(m_mutex);
    // The newest run is the one recorded last, by id and not by checked_ms, so a computer clock
    // that was set back does not change the choice.
    SqliteStatement run(m_db,
                        "SELECT id, checked_ms, ip, serial, no_roster, roster_digest FROM runs WHERE terminal = ? "
                        "ORDER BY id DESC LIMIT 1");
    run.bind(1, terminal);
    if (!run.next()) {
        // A terminal without runs and a failed read both return nullopt; only the failure sets the
        // error.
        if (!run.ok())
            setError(error, run.error());
        return std::nullopt;
    }
    TerminalAcceptance result;
    result.terminal = terminal;
    result.checkedAtUtcMs = run.integer(1);
    result.ip = run.text(2);
    result.serial = run.text(3);
    result.noRoster = run.integer(4) != 0;
    result.rosterDigest = run.text(5);
    // The verdict is asked for twice, because SQLite reads a NULL as the integer 0, which would
    // look like a failed check.
    SqliteStatement checks(m_db,
                           "SELECT name, ok IS NULL, ok, code, vals FROM checks WHERE run_id = ? ORDER BY position");
    checks.bind(1, run.integer(0));
    while (checks.next()) {
        AcceptanceCheck check;
        check.check = checks.text(0);
        if (checks.integer(1) == 0)
            check.ok = checks.integer(2) != 0;
        check.code = checks.text(3);
        check.values = valuesFromJson(checks.text(4));
        // Runs kept before an empty roster stopped passing are read by today's rule: nothing was compared.
        if (check.code == QLatin1String("empty") && !result.noRoster) {
            // Only the returned result changes, not the stored row. The new code is the one
            // emptyRoster() gives for a site not declared as without enrolment.
            check.ok.reset();
            check.code = QStringLiteral("no-roster");
        }
        result.checks << check;
    }
    if (!checks.ok())
        setError(error, checks.error());
    return result;
}
