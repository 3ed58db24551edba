/*
 * Events and journal notices raised on other threads are handed to this object's thread by queued
 * calls, so m_events is changed there alone and needs no lock. record only queues; keep stores the
 * event and then announces it. setJournalOn switches the journal, and chooseJournal adds the saved
 * setting on top.
 */
#include "console/events/SessionEvents.h"

#include "base/AppSettings.h"

#include <QDateTime>
#include <QSettings>

SessionEvents::SessionEvents(QObject* parent)
    : QObject(parent)
    , m_journal(std::make_shared<EventJournal>())
    , m_startedUtcMs(QDateTime::currentMSecsSinceEpoch())
    , m_limit(static_cast<std::size_t>(AppSettings::integer(QStringLiteral("event_view_limit"))))
{
    // Told on the journal's writer thread; announced on this object's.
    m_journal->setNotifier([this](const QString& text) {
        QMetaObject::invokeMethod(
            this, [this, text] { emit journalNotice(text); }, Qt::QueuedConnection);
    });
}

SessionEvents::~SessionEvents()
{
    m_journal->close();
    // The journal is shared and may outlive this object, which the notifier captures, so the
    // notifier is cleared here.
    m_journal->setNotifier({});
}

void SessionEvents::record(const EventRecord& event)
{
    QMetaObject::invokeMethod(
        this, [this, event] { keep(event); }, Qt::QueuedConnection);
}

void SessionEvents::keep(const EventRecord& event)
{
    // At the limit a tenth plus one of the oldest go together, so the vector is not shifted for
    // every event: with 100000, 10001 are erased and 90000 remain after the push.
    if (m_events.size() >= m_limit)
        m_events.erase(m_events.begin(), m_events.begin() + static_cast<long>(m_limit / 10 + 1));
    m_events.push_back(event);
    emit eventArrived(event);
}

bool SessionEvents::setJournalOn(bool on, QString* error)
{
    if (on == journalOn()) {
        emit journalSwitched(on);
        return true;
    }
    if (on) {
        if (!m_journal->openAndKeepTrying(EventJournal::defaultPath(), error))
            return false;
        m_journal->pruneByRetention();
        emit journalSwitched(true);
    } else {
        emit journalSwitched(false);  // the listener lets go of the journal first
        m_journal->close();
    }
    return true;
}

bool SessionEvents::chooseJournal(bool on, QString* error)
{
    // The setting is written only once the switch has worked, so a failed opening leaves the saved
    // choice as it was.
    if (!setJournalOn(on, error))
        return false;
    QSettings settings(AppSettings::settingsFilePath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("Miravel/event_journal"), on);
    return true;
}

bool SessionEvents::journalWanted()
{
    return AppSettings::flag(QStringLiteral("event_journal"));
}

void SessionEvents::setListenerRunning(bool running)
{
    if (running == m_listenerRunning)
        return;
    m_listenerRunning = running;
    Q_EMIT listenerSwitched(running);
}

QString SessionEvents::listenerOffText()
{
    return tr("监听服务已关闭——在线状态未知（请开启监听服务）");
}
