#include "base/StoreSchema.h"

#include "base/SqliteStatement.h"
#include "base/SqliteTransaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace {

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

bool stamp(const SqliteDatabase& db, qint32 applicationId, int version, QString* error)
{
    // PRAGMA takes no bound values; both numbers are ours, never input.
    const QByteArray sql = "PRAGMA application_id=" + QByteArray::number(applicationId) +
        ";PRAGMA user_version=" + QByteArray::number(version);
    return db.exec(sql.constData(), error);
}

// The file's own tables, by name (SQLite's internal ones aside); false when they cannot be read.
bool tablesOf(const SqliteDatabase& db, QStringList* names)
{
    SqliteStatement tables(db,
                           "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                           "ESCAPE '\\' ORDER BY name");
    while (tables.next())
        *names << tables.text(0);
    return tables.ok();
}

// The words of a step's SQL as written, identifiers unquoted ("b", [b], `b`) and punctuation a word of its own;
// string literals and comments are left out.
std::vector<std::string_view> wordsOf(std::string_view sql)
{
    std::vector<std::string_view> words;
    const auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (size_t i = 0; i < sql.size();) {
        const char c = sql[i];
        if (sql.substr(i, 2) == "--") {
            i = std::min(sql.find('\n', i), sql.size());
        } else if (sql.substr(i, 2) == "/*") {
            const size_t end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? sql.size() : end + 2;
        } else if (c == '\'') {
            const size_t end = sql.find('\'', i + 1);
            i = end == std::string_view::npos ? sql.size() : end + 1;
        } else if (c == '"' || c == '`' || c == '[') {
            const size_t end = std::min(sql.find(c == '[' ? ']' : c, i + 1), sql.size());
            words.push_back(sql.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (isWord(c)) {
            size_t end = i;
            while (end < sql.size() && isWord(sql[end]))
                ++end;
            words.push_back(sql.substr(i, end - i));
            i = end;
        } else {
            if (!std::isspace(static_cast<unsigned char>(c)))
                words.push_back(sql.substr(i, 1));
            ++i;
        }
    }
    return words;
}

bool sameWord(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// The tables a file of this store holds at `version`, read off the steps' SQL: each CREATE TABLE adds its
// table, each DROP TABLE takes it away and ALTER TABLE … RENAME TO renames it, in the steps' order. Reading the
// text costs microseconds where running the steps on a database in memory cost most of a small command's start.
QStringList tablesOfSteps(const StoreSchema& schema, int version)
{
    QStringList names;
    const auto remove = [&names](std::string_view name) {
        names.removeIf([name](const QString& known) { return sameWord(known.toStdString(), name); });
    };
    for (int step = 0; step < version && step < schema.version(); ++step) {
        const std::vector<std::string_view> words = wordsOf(schema.steps[static_cast<size_t>(step)].sql);
        const auto is = [&words](size_t i, std::string_view word) {
            return i < words.size() && sameWord(words[i], word);
        };
        for (size_t i = 0; i < words.size(); ++i) {
            size_t k = i + 1;
            if (is(i, "CREATE")) {
                if (is(k, "TEMP") || is(k, "TEMPORARY"))
                    ++k;
                if (!is(k, "TABLE") || ++k >= words.size())
                    continue;
                if (is(k, "IF") && is(k + 1, "NOT") && is(k + 2, "EXISTS"))
                    k += 3;
                if (k < words.size()) {
                    remove(words[k]);  // CREATE TABLE IF NOT EXISTS of a table that is there changes nothing
                    names << QString::fromUtf8(words[k].data(), static_cast<qsizetype>(words[k].size()));
                }
            } else if (is(i, "DROP") && is(k, "TABLE")) {
                k += is(k + 1, "IF") && is(k + 2, "EXISTS") ? 3 : 1;
                if (k < words.size())
                    remove(words[k]);
            } else if (is(i, "ALTER") && is(k, "TABLE") && is(i + 3, "RENAME") && is(i + 4, "TO") &&
                       i + 5 < words.size()) {
                remove(words[i + 2]);
                names << QString::fromUtf8(words[i + 5].data(), static_cast<qsizetype>(words[i + 5].size()));
            }
        }
    }
    names.sort();
    return names;
}

// A folder where the store's file should be: said before SQLite says "disk I/O error" or "unable to open".
bool refuseFolder(const QString& path, QString* error)
{
    if (!QFileInfo(path).isDir())
        return false;
    setError(error,
             QCoreApplication::translate("StoreSchema", "%1 是文件夹，不是文件").arg(QDir::toNativeSeparators(path)));
    return true;
}

}  // namespace

QStringList StoreSchema::tablesAt(int version) const
{
    return tablesOfSteps(*this, version);
}

int StoreSchema::versionOf(const SqliteDatabase& db, const QString& path, bool* unstamped, QString* error) const
{
    *unstamped = true;
    const QString where = QDir::toNativeSeparators(path);
    // Only a refusal needs the text: every command opens a store, and most find it theirs.
    auto notOursText = [&] { return QCoreApplication::translate("StoreSchema", notOurs).arg(where); };
    // Both stamps in one statement: it runs at every open.
    SqliteStatement stamps(db,
                           "SELECT a.application_id, u.user_version FROM pragma_application_id() a, "
                           "pragma_user_version() u");
    if (!stamps.next()) {
        // Not a database at all ("file is not a database") or not readable.
        setError(error, QStringLiteral("%1 (%2)").arg(notOursText(), db.lastError()));
        return -1;
    }
    const qint32 applicationIdFound = static_cast<qint32>(stamps.integer(0));
    const int found = static_cast<int>(stamps.integer(1));
    if (applicationIdFound == applicationId) {
        if (found > version()) {
            setError(error,
                     QCoreApplication::translate("StoreSchema",
                                                 "%1 由更新版本的 Miravel 写入（版本 %2，本程序只认识到版本 %3）")
                         .arg(where)
                         .arg(found)
                         .arg(version()));
            return -1;
        }
        // Every table must be one this store makes by that version: a file that holds others is refused.
        QStringList names;
        if (!tablesOf(db, &names)) {
            setError(error, QStringLiteral("%1 (%2)").arg(notOursText(), db.lastError()));
            return -1;
        }
        const QStringList ours = tablesAt(found);
        for (const QString& name : names)
            if (!ours.contains(name)) {
                setError(error, notOursText());
                return -1;
            }
        *unstamped = false;
        return found;
    }
    if (applicationIdFound != 0 || found != 0) {
        setError(error, notOursText());
        return -1;
    }
    QStringList names;
    if (!tablesOf(db, &names)) {
        setError(error, QStringLiteral("%1 (%2)").arg(notOursText(), db.lastError()));
        return -1;
    }
    if (names.isEmpty())
        return 0;  // a new file
    QStringList known = unstampedTables;
    known.sort();
    if (names == known)
        return 1;
    setError(error, notOursText());
    return -1;
}

bool StoreSchema::open(SqliteDatabase& db, const QString& path, SqliteDatabase::Locking locking,
                       SqliteDatabase::Sync sync, QString* error) const
{
    if (refuseFolder(path, error) || !db.open(path, locking, error))
        return false;
    auto fail = [&](const QString& reason) {
        setError(error, reason);
        db.close();
        return false;
    };
    QString reason;
    {
        // The write lock first, so that two programs opening a new file at once do not both create it.
        SqliteTransaction transaction(db, SqliteTransaction::Kind::Immediate, &reason);
        if (!transaction.begun()) {
            const QString where = QDir::toNativeSeparators(path);
            return fail(
                QStringLiteral("%1 (%2)").arg(QCoreApplication::translate("StoreSchema", notOurs).arg(where), reason));
        }
        bool unstamped = false;
        const int found = versionOf(db, path, &unstamped, &reason);
        if (found < 0)
            return fail(reason);
        const QString where = QDir::toNativeSeparators(path);
        for (int step = found; step < version(); ++step) {
            const Step& next = steps[static_cast<size_t>(step)];
            if (!db.exec(next.sql, &reason) || (next.fill && !next.fill(db, &reason)))
                return fail(QStringLiteral("%1: %2").arg(where, reason));
        }
        if ((unstamped || found < version()) && !stamp(db, applicationId, version(), &reason))
            return fail(QStringLiteral("%1: %2").arg(where, reason));
        if (!transaction.commit(&reason))
            return fail(QStringLiteral("%1: %2").arg(where, reason));
    }
    if (!db.useWal(sync, &reason))
        return fail(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason));
    return true;
}

bool StoreSchema::openReadOnly(SqliteDatabase& db, const QString& path, SqliteDatabase::Locking locking,
                               QString* error) const
{
    if (refuseFolder(path, error) || !db.openReadOnly(path, locking, error))
        return false;
    QString reason;
    SqliteTransaction snapshot(db, SqliteTransaction::Kind::Deferred, &reason);
    bool unstamped = false;
    const int found = snapshot.begun() ? versionOf(db, path, &unstamped, &reason) : -1;
    if (found == version())
        return true;
    if (found >= 0)
        reason = QCoreApplication::translate("StoreSchema", "%1 是旧版本（版本 %2），需先以可写方式打开一次以升级")
                     .arg(QDir::toNativeSeparators(path))
                     .arg(found);
    setError(error, reason);
    snapshot.rollback();
    db.close();
    return false;
}
