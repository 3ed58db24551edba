// The journal's file: opened (brought forward to the current schema, switched to WAL) and closed, the
// threads started and stopped, and the calls that queue work for the writer.
#include "intake/EventJournal.h"

#include "base/AppSettings.h"
#include "base/StoreSchema.h"
#include "intake/JournalSchema.h"
#include "intake/JournalState.h"
#include "intake/JournalTerminals.h"

#include <QCoreApplication>
#include <QDir>

namespace {

// In bytes, 8 MiB (8 * 1024 * 1024): SQLite cuts a larger log file back to this size when it
// starts the log over.
constexpr const char* kSizeLimit = "PRAGMA journal_size_limit=8388608";

}  // namespace

// Opens everything into locals and touches the State only after the last step that can fail, so a
// failed attempt leaves it as it was and can be repeated.
bool EventJournal::State::openFiles(const QString& journalPath, QString* error)
{
    SqliteDatabase newWriter;
    SqliteDatabase newReader;
    SqliteDatabase newCheckpointer;
    auto fail = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(journalPath), reason);
        return false;
    };
    if (journalPath.isEmpty())
        return fail(QCoreApplication::translate("EventJournal", "没有事件日志路径"));
    QString reason;
    const auto locking = SqliteDatabase::Locking::SingleThread;
    // The writer goes first: it brings the schema forward, and the reader and checkpointer then
    // open a file that is already current.
    if (!journalSchema().open(newWriter, journalPath, locking, SqliteDatabase::Sync::Full, &reason))
        return fail(reason);
    // journal_mode answers with the mode it took; a file system without shared memory stays in another mode.
    if (newWriter.journalMode() != QLatin1String("wal"))
        return fail(QCoreApplication::translate("EventJournal", "事件日志无法使用预写式日志（WAL）"));
    if (!newWriter.exec(kSizeLimit, &reason) || !newReader.open(journalPath, locking, &reason) ||
        !newCheckpointer.open(journalPath, locking, &reason))
        return fail(reason);
    const QString newSource = journalSourceId(newWriter, true, &reason);
    if (newSource.isEmpty())
        return fail(reason);
    FileIdentity newIdentity;
    // Open connections do not prove that the path still leads to a file, so its identity is taken
    // from the path, and a missing file fails the opening.
    if (!newIdentity.take(journalPath))
        return fail(QCoreApplication::translate("EventJournal", "事件日志文件在打开期间消失了"));
    checkpointer.watch(newWriter);
    loadTally(newWriter, tally);
    identity = std::move(newIdentity);
    {
        // Released before `mutex` is taken below. Where both are held, as in openReadOnly(),
        // `mutex` comes first; nesting them the other way round here could deadlock.
        std::lock_guard readLock(readMutex);
        reader = std::move(newReader);
    }
    checkpointer.setConnection(std::move(newCheckpointer));
    // These belong to the former writer connection and have to go before it is replaced.
    insert.reset();
    upsert.reset();
    saveCursor.reset();
    forgetCursor.reset();
    forgetTerminal.reset();
    // Changed in one step under the lock, so that appendAsync() sees `opened` only together with
    // the new writer and source id.
    std::lock_guard lock(mutex);
    writer = std::move(newWriter);
    sourceId = newSource;
    knownChanged = true;  // the tally is the file's: its unknown terminals are ordered again
    opened = true;
    waitingReason.clear();
    return true;
}

// The checkpointer and reader are closed before the writer, which makes the writer the last
// connection. close() also calls this on a journal that was never opened.
void EventJournal::State::closeFiles(bool reopening)
{
    {
        // While the file is opened again, appends keep queueing for it.
        std::lock_guard lock(mutex);
        opened = reopening;
    }
    checkpointer.closeConnection();
    {
        std::lock_guard readLock(readMutex);
        reader.close();
    }
    // The last connection to go checkpoints the log into the file and removes it.
    insert.reset();
    upsert.reset();
    saveCursor.reset();
    forgetCursor.reset();
    forgetTerminal.reset();
    writer.close();
    identity.release();
    checkpointer.logEmptied();
}

// Calls a copy with the lock released, so the notifier may call back into the journal; `mutex` is
// not recursive.
void EventJournal::State::notify(const QString& text)
{
    std::function<void(const QString&)> told;
    {
        std::lock_guard lock(mutex);
        told = notifier;
    }
    if (told)
        told(text);
}

void EventJournal::State::startThreads()
{
    // start() runs close() first, which leaves this flag set. It has to be cleared before the
    // writer thread begins, and until then appendAsync() refuses events although the file is open.
    stopping = false;
    running = true;
    lastPrune = std::chrono::steady_clock::now();  // the opener prunes at start (pruneByRetention)
    writerThread = std::thread([this] { writerLoop(); });
    checkpointer.start();
}

EventJournal::EventJournal()
    : m_state(std::make_unique<State>())
{
}

EventJournal::~EventJournal()
{
    // The writer thread uses the State, so it has to be joined before m_state is destroyed.
    close();
}

QString EventJournal::defaultPath()
{
    return AppSettings::text(QStringLiteral("event_journal_path"));
}

int EventJournal::retentionDays()
{
    return AppSettings::integer(QStringLiteral("event_retention_days"));
}

int EventJournal::heartbeatRetentionHours()
{
    return AppSettings::integer(QStringLiteral("heartbeat_retention_hours"));
}

bool EventJournal::open(const QString& path, QString* error)
{
    return start(path, false, error);
}

bool EventJournal::openAndKeepTrying(const QString& path, QString* error)
{
    return start(path, true, error);
}

// With `keepTrying`, a failed opening still starts the threads but returns false, and its reason
// is what appendAsync() gives for the events it refuses meanwhile. An empty path fails either way,
// as there is nothing to try again.
bool EventJournal::start(const QString& path, bool keepTrying, QString* error)
{
    close();
    State& state = *m_state;
    QString reason;
    const bool opened = state.openFiles(path, &reason);
    if (!opened) {
        if (error)
            *error = reason;
        if (!keepTrying || path.isEmpty())
            return false;
    }
    {
        std::lock_guard lock(state.mutex);
        state.path = path;
        state.unknownLimit = unknownTerminalLimit();
        state.readOnly = false;
        state.waitingReason = opened ? QString() : reason;
    }
    state.startThreads();
    return opened;
}

// Starts no threads and leaves `opened` false, so appends are refused while isOpen() answers true.
// Unlike openFiles(), it accepts a file without a source id.
bool EventJournal::openReadOnly(const QString& path, QString* error)
{
    close();
    SqliteDatabase reader;
    QString reason;
    if (!journalSchema().openReadOnly(reader, path, SqliteDatabase::Locking::SingleThread, &reason)) {
        if (error)
            *error = reason;
        return false;
    }
    std::lock_guard lock(m_state->mutex);
    std::lock_guard readLock(m_state->readMutex);
    m_state->reader = std::move(reader);
    m_state->sourceId = journalSourceId(m_state->reader, false, &reason);
    m_state->path = path;
    m_state->readOnly = true;
    return true;
}

// Can be called at any time, also twice: without running threads it only closes and resets. The
// lock is not held across the joins, as the writer needs it to empty the queue, and the files are
// closed only after both threads have ended.
void EventJournal::close()
{
    State& state = *m_state;
    bool running = false;
    {
        std::lock_guard lock(state.mutex);
        running = state.running;
        state.stopping = true;
    }
    if (running) {
        state.changed.notify_all();
        state.writerThread.join();  // commits what is still queued first
        state.checkpointer.stop();
    }
    state.closeFiles();
    std::lock_guard lock(state.mutex);
    state.running = false;
    state.readOnly = false;
    state.path.clear();
    state.waitingReason.clear();
}

bool EventJournal::isOpen() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->opened || (m_state->readOnly && m_state->reader);
}

QString EventJournal::path() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->path;
}

QString EventJournal::waitingReason() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->waitingReason;
}

void EventJournal::setRetryInterval(std::chrono::milliseconds interval)
{
    std::lock_guard lock(m_state->mutex);
    m_state->retryInterval = interval;
}

int EventJournal::unknownTerminalLimit()
{
    return AppSettings::integer(QStringLiteral("journal_unknown_terminals"));
}

void EventJournal::setKnownTerminals(std::set<QString> deviceKeys)
{
    // A new constant set replaces the pointer, so a thread that copied the former pointer goes on
    // reading an unchanged set.
    auto keys = std::make_shared<const std::set<QString>>(std::move(deviceKeys));
    std::lock_guard lock(m_state->mutex);
    m_state->known = std::move(keys);
    m_state->knownChanged = true;
}

qint64 EventJournal::droppedTerminals() const
{
    return m_state->dropped.load();
}

void EventJournal::setNotifier(std::function<void(const QString&)> notifier)
{
    std::lock_guard lock(m_state->mutex);
    m_state->notifier = std::move(notifier);
}

void EventJournal::appendAsync(EventRecord event, Done done)
{
    appendAsync(std::move(event), std::move(done), nullptr);
}

// An event is either queued, with `done` left to the writer's side, or refused, with `done` called
// before this returns.
void EventJournal::appendAsync(EventRecord event, Done done, std::shared_ptr<const Runner> runner)
{
    JournalPending pending =
        JournalPending::encode(std::move(event), std::move(done));  // outside the lock: appenders run side by side
    pending.runner = std::move(runner);
    QString reason = QCoreApplication::translate("EventJournal", "事件日志未打开");
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->opened && !m_state->stopping) {
            m_state->queue.push_back(std::move(pending));
            // Below `wakeAt` no signal is sent, which spares a wake-up per event. With a threshold
            // of 64, the 63rd event is queued silently and the 64th signals, as do later ones
            // until the queue shrinks.
            if (m_state->queue.size() >= m_state->wakeAt)
                m_state->changed.notify_one();
            return;
        }
        if (!m_state->waitingReason.isEmpty())
            reason = m_state->waitingReason;
    }
    // Called on the appender's own thread, even when a runner was given, and after the lock is
    // released, so that it may append again.
    if (pending.done)
        pending.done(false, reason);
}

bool EventJournal::append(EventRecord event, QString* error)
{
    // On a closed journal `done` runs inside appendAsync(), before the waiting begins, and the
    // refusal reaches the caller as an ordinary error.
    return waitForJournalDone([&](Done done) { appendAsync(std::move(event), std::move(done)); }, error);
}

void EventJournal::noteNotJournaled(const QString& deviceKey)
{
    // An empty key names no terminal to count for.
    if (deviceKey.isEmpty())
        return;
    std::lock_guard lock(m_state->mutex);
    ++m_state->notJournaled[deviceKey];
}

bool EventJournal::saveCursor(const SinkCursor& cursor, QString* error)
{
    return m_state->writeCursor(cursor, false, error);
}

bool EventJournal::forgetCursor(const QString& sink, QString* error)
{
    // No cursor means either a failed read, whose text is already in `error`, or an unknown sink,
    // for which the text is filled in here. `error` should therefore be empty on entry.
    if (!cursor(sink, error)) {
        if (error && error->isEmpty())
            *error = QCoreApplication::translate("EventJournal", "事件日志中没有该转发目标的进度");
        return false;
    }
    return m_state->writeCursor(SinkCursor{.sink = sink}, true, error);
}
