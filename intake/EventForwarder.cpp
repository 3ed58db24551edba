/*
 * Copies journal rows to each sink on a thread of its own and keeps a cursor of what the sink has
 * confirmed. addSink() loads or creates the cursor, start() gives each sink its thread in
 * Forwarding::run(), and stop() wakes and joins them. The loop alone moves a running sink's
 * cursor, under the sink's mutex, while status() and writeMetrics() copy it from other threads.
 * Sinks and the fault reporter have to be in place before start().
 */
#include "intake/EventForwarder.h"

#include "intake/EventJournal.h"
#include "intake/PrometheusText.h"
#include "intake/SinkModuleLoader.h"
#include "intake/WebhookSink.h"

#include <QCoreApplication>
#include <QDateTime>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

// One sink with its thread. Held by pointer, because the thread keeps the address and a mutex
// cannot be moved. The counters are atomic and are read without `mutex`, which guards the cursor
// and `stopping`.
struct EventForwarder::Forwarding {
    SinkUrl url;
    std::unique_ptr<EventSink> sink;
    SinkCursor cursor;  // under `mutex`
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::atomic<qint64> delivered{0};
    std::atomic<qint64> failed{0};
    std::atomic<qint64> altered{0};  // rows the sink changed to store them
    MetricHistogram lag;  // from receipt to the sink's confirmation, per row

    void run(EventJournal& journal, const ForwarderSettings& settings,
             const std::function<void(const QString&, const QString&)>& reporter);
    // Waits `period` or until stop(); false when stopping.
    bool pause(std::chrono::milliseconds period)
    {
        // The predicate is checked before the first wait as well, so a stop() that came earlier is
        // not slept through. wait_for gives the predicate's last value, hence the negation.
        std::unique_lock lock(mutex);
        return !wake.wait_for(lock, period, [this] { return stopping; });
    }
};

// Each round reads the rows after those in flight, hands them to the sink, matches its
// confirmations against `taken`, and then moves the cursor. A round without error goes straight on
// to the next; a failed one waits first.
void EventForwarder::Forwarding::run(EventJournal& journal, const ForwarderSettings& settings,
                                     const std::function<void(const QString&, const QString&)>& reporter)
{
    const QString source = journal.sourceId();
    std::chrono::milliseconds retry = settings.retryFirst;
    QString reported;
    // Tells the reporter only when the text changes, so a fault that comes back on each retry is
    // told once. An empty text tells that it is over; a sink that works from the start reports
    // nothing.
    auto report = [&](const QString& error) {
        if (error != reported && reporter)
            reporter(url.masked(), error);
        reported = error;
    };
    // The cursor goes to the journal when its fault changes, and otherwise at most every kSaveEvery while rows
    // flow (each save is a write beside the intake's): one not saved only means rows sent again after a crash.
    constexpr std::chrono::milliseconds kSaveEvery{250};
    bool unsaved = false;
    auto lastSave = std::chrono::steady_clock::now();
    auto save = [&] {
        SinkCursor saved;
        {
            std::lock_guard lock(mutex);
            saved = cursor;
        }
        QString saveError;
        // A fault of the sink itself goes before a failed save, since one text at a time is
        // reported.
        if (!journal.saveCursor(saved, &saveError) && saved.lastError.isEmpty())
            report(QCoreApplication::translate("EventForwarder", "转发进度无法保存：%1").arg(saveError));
        unsaved = false;
        lastSave = std::chrono::steady_clock::now();
    };
    // Rows the sink took and has not confirmed yet (id, receipt), oldest first; the next read follows them.
    std::deque<std::pair<qint64, qint64>> taken;
    for (;;) {
        qint64 after = 0;
        QString lastError;
        {
            std::lock_guard lock(mutex);
            if (stopping)
                break;
            after = cursor.confirmedId;
            lastError = cursor.lastError;
        }
        // Rows in flight are not read twice. With the cursor at 40 and rows 41 to 50 taken, the
        // read starts after 50; a confirmation of 45 moves the cursor to 45, but the next read
        // still starts after 50.
        if (!taken.empty())
            after = std::max(after, taken.back().first);
        QString readError;
        const std::vector<EventRow> rows = journal.readAfter(after, settings.batch, &readError);
        DeliveryResult result;
        // With confirmations outstanding, deliver() is called even without new rows, so that they
        // can come in. The sink's idle() runs only when there is nothing to send and nothing to
        // wait for, and an error from it is handled like a failed delivery.
        if (rows.empty() && !sink->awaiting()) {
            if (!readError.isEmpty())
                report(QCoreApplication::translate("EventForwarder", "事件日志无法读取：%1").arg(readError));
            result.error = sink->idle();
            if (result.error.isEmpty()) {
                if (unsaved)
                    save();
                if (!pause(settings.poll))
                    break;
                continue;
            }
        } else {
            result = sink->deliver(source, rows);
        }
        for (size_t i = 0; i < result.taken && i < rows.size(); ++i)
            taken.emplace_back(rows[i].id, rows[i].event.receivedUtcMs);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        qint64 confirmed = 0;
        // A confirmation covers each taken row up to its id, and an id of 0 covers none. With 41,
        // 42 and 43 taken, a confirmed 42 pops two rows, and 43 stays at the front.
        while (!taken.empty() && result.confirmedId > 0 && taken.front().first <= result.confirmedId) {
            // The wall clock may have been set back since receipt; the delay is then counted as 0
            // and not as a negative time.
            lag.observe(static_cast<double>(std::max<qint64>(0, now - taken.front().second)) / 1000.0);
            taken.pop_front();
            ++confirmed;
        }
        delivered += confirmed;
        altered += static_cast<qint64>(result.altered);
        if (!result.error.isEmpty())
            taken.clear();  // the sink dropped them: offered again from the cursor
        if (confirmed > 0 || result.error != lastError) {
            std::lock_guard lock(mutex);
            if (confirmed > 0) {
                cursor.confirmedId = result.confirmedId;
                cursor.confirmedAtMs = now;
            }
            cursor.lastError = result.error;
            cursor.errorAtMs = result.error.isEmpty() ? 0 : now;
            unsaved = true;
        }
        // A fault that appears, changes or ends is saved at once. Progress alone waits for the
        // interval, and an idle round saves whatever is left.
        if (unsaved && (result.error != lastError || std::chrono::steady_clock::now() - lastSave >= kSaveEvery))
            save();
        if (result.error.isEmpty()) {
            report(QString());
            retry = settings.retryFirst;
            continue;
        }
        ++failed;
        report(result.error);
        if (!pause(retry))
            break;
        // With a first wait of 1 s and a cap of 30 s, the waits are 1, 2, 4, 8, 16, 30 and then 30
        // s again, until a round without error resets them.
        retry = std::min(retry * 2, settings.retryMax);
    }
    // Reached by each way out of the loop, so that progress held back by the interval is kept for
    // the next start.
    if (unsaved)
        save();
}

EventForwarder::EventForwarder(EventJournal& journal, ForwarderSettings settings)
    : m_journal(journal)
    , m_settings(settings)
{
}

EventForwarder::~EventForwarder()
{
    stop();
}

std::unique_ptr<EventSink> EventForwarder::makeSink(const SinkUrl& url, SecretLookup secrets,
                                                    const ForwarderSettings& settings)
{
    switch (url.kind) {
    case SinkUrl::Kind::Postgres:
    case SinkUrl::Kind::Mqtt:
        return makeModuleSink(url, std::move(secrets), settings);  // libpqxx and libmosquitto: loaded now
    case SinkUrl::Kind::Webhook:
        return std::make_unique<WebhookSink>(url, std::move(secrets), settings);
    }
    return nullptr;
}

// The sink joins the list only after its cursor is saved, so a failure leaves the forwarder as it
// was. `error` must not be null.
bool EventForwarder::addSink(const SinkUrl& url, std::unique_ptr<EventSink> sink, QString* error)
{
    auto forwarding = std::make_unique<Forwarding>();
    forwarding->url = url;
    forwarding->sink = std::move(sink);
    QString reason;
    const std::optional<SinkCursor> kept = m_journal.cursor(url.cursorKey(), &reason);
    // An empty cursor without a reason means a new sink. A failed read has to stop here: going on
    // would overwrite the kept position with a fresh cursor.
    if (!reason.isEmpty()) {
        *error = reason;
        return false;
    }
    forwarding->cursor = kept.value_or(SinkCursor{.sink = url.cursorKey()});
    forwarding->cursor.maskedUrl = url.masked();
    if (!m_journal.saveCursor(forwarding->cursor, error))
        return false;
    m_sinks.push_back(std::move(forwarding));
    return true;
}

// The threads hold a reference to this member and read it without a lock, so it is set before
// start().
void EventForwarder::setFaultReporter(std::function<void(const QString&, const QString&)> reporter)
{
    m_reporter = std::move(reporter);
}

void EventForwarder::start()
{
    // A sink whose thread is still joinable is passed over, so a second start() does not run it
    // twice.
    for (auto& forwarding : m_sinks)
        if (!forwarding->thread.joinable())
            forwarding->thread =
                std::thread([this, f = forwarding.get()] { f->run(m_journal, m_settings, m_reporter); });
}

void EventForwarder::stop()
{
    // All sinks are told to stop before the first join, so their last deliveries end side by side
    // and the waits do not add up.
    for (auto& forwarding : m_sinks) {
        std::lock_guard lock(forwarding->mutex);
        forwarding->stopping = true;
        forwarding->wake.notify_all();
    }
    for (auto& forwarding : m_sinks)
        if (forwarding->thread.joinable())
            forwarding->thread.join();
}

namespace {

SinkStatus statusOf(const SinkCursor& cursor, const EventJournal& journal, qint64 now)
{
    SinkStatus status;
    status.maskedUrl = cursor.maskedUrl;
    status.cursor = cursor.confirmedId;
    status.lastError = cursor.lastError;
    const JournalBacklog backlog = journal.backlogAfter(cursor.confirmedId);
    status.lagEvents = backlog.events;
    // Counted from the oldest waiting row: received at 1000000 ms and looked at at 1005500 ms, it
    // gives 5.5 s. A clock set back gives 0.
    status.lagSeconds =
        backlog.events > 0 ? static_cast<double>(std::max<qint64>(0, now - backlog.oldestReceivedMs)) / 1000.0 : 0;
    return status;
}

}  // namespace

std::vector<SinkStatus> EventForwarder::status() const
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::vector<SinkStatus> found;
    for (const auto& forwarding : m_sinks) {
        SinkCursor cursor;
        {
            // Only the copy is made under the lock; the journal query in statusOf() runs without
            // it and does not hold up the sink's thread.
            std::lock_guard lock(forwarding->mutex);
            cursor = forwarding->cursor;
        }
        SinkStatus status = statusOf(cursor, m_journal, now);
        status.delivered = forwarding->delivered;
        status.failed = forwarding->failed;
        status.altered = forwarding->altered;
        found.push_back(status);
    }
    return found;
}

// Works from the saved cursors alone, so the delivered, failed and altered counts stay 0: they
// belong to a running forwarder.
std::vector<SinkStatus> EventForwarder::journalStatus(const EventJournal& journal, qint64 nowUtcMs, QString* error)
{
    std::vector<SinkStatus> found;
    for (const SinkCursor& cursor : journal.cursors(error))
        found.push_back(statusOf(cursor, journal, nowUtcMs));
    return found;
}

std::vector<QString> EventForwarder::labels() const
{
    std::vector<QString> names;
    std::map<QString, int> seen;
    for (const auto& forwarding : m_sinks) {
        const QString name = forwarding->url.label();
        // Three sinks with the same label become `name`, `name#2` and `name#3`. The numbers follow
        // the order of adding, so another order gives the metrics other names.
        const int n = ++seen[name];
        names.push_back(n == 1 ? name : QStringLiteral("%1#%2").arg(name).arg(n));
    }
    return names;
}

void EventForwarder::writeMetrics(PrometheusText& out) const
{
    // `sinks`, `names` and `m_sinks` are matched by index below, which holds because status() and
    // labels() both walk m_sinks in order.
    const std::vector<SinkStatus> sinks = status();
    const std::vector<QString> names = labels();
    // Writes the family's head once and then a sample per sink, as the Prometheus text format
    // wants a family's samples together.
    auto each = [&](const char* name, const char* type, const char* help, auto value) {
        out.family(name, type, help);
        for (size_t i = 0; i < sinks.size(); ++i)
            out.sample(name, {{"sink", names[i].toStdString()}}, static_cast<double>(value(sinks[i])));
    };
    each("miravel_forward_lag_events", "gauge", "Journal rows the sink has not confirmed yet.",
         [](const SinkStatus& s) { return s.lagEvents; });
    each("miravel_forward_lag_seconds", "gauge", "How long the oldest unconfirmed row has waited.",
         [](const SinkStatus& s) { return s.lagSeconds; });
    each("miravel_forward_delivered_total", "counter", "Rows the sink confirmed.",
         [](const SinkStatus& s) { return s.delivered; });
    each("miravel_forward_failed_total", "counter", "Deliveries that failed and are retried.",
         [](const SinkStatus& s) { return s.failed; });
    each("miravel_forward_nul_replaced_total", "counter",
         "Rows stored with U+FFFD for the NUL characters the sink cannot hold (the journal keeps them exact).",
         [](const SinkStatus& s) { return s.altered; });
    out.family("miravel_forward_delay_seconds", "histogram", "From receipt to the sink's confirmation, per row.");
    for (size_t i = 0; i < m_sinks.size(); ++i)
        out.histogram("miravel_forward_delay_seconds", {{"sink", names[i].toStdString()}}, m_sinks[i]->lag.snapshot());
}
