#pragma once

#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class DisplayHandOff;
class EventJournal;
class IntakeDisplay;
class TcpLinkSocket;

// The receive loop of the record link: reads one line at a time, shows every record push ("action" 201) as
// "deviceKey personGuid showTime" through the display thread, waiting until it is shown, and ignores every
// other line. When the link closes or breaks it asks the display thread to arm the reconnect (unless it was
// asked to stop) and ends. It touches no control and no timer.
class TRevDataThread : public QThread {
    Q_OBJECT
public:
    static constexpr int kMaxLineChars = 16384;

    // `dropped` runs as a posted step on the display thread when the link drops without a stop request.
    TRevDataThread(std::shared_ptr<TcpLinkSocket> link, IntakeDisplay& display, std::function<void()> dropped,
                   QObject* parent = nullptr);
    ~TRevDataThread() override;

    // Thread-safe. A display step the thread waits for is withdrawn, so the thread never waits on the caller.
    void requestStop();
    // Every record push becomes a "push" row of `journal` (not owned; it outlives the thread). Set before start.
    void setJournal(EventJournal* journal, const QString& peer)
    {
        m_journal = journal;
        m_peer = peer;
    }
    bool stopRequested() const { return m_stop->load(); }

protected:
    void run() override;

private:
    void handleLine();
    void journalPush() const;

    std::shared_ptr<TcpLinkSocket> m_link;
    IntakeDisplay& m_display;
    std::function<void()> m_dropped;
    EventJournal* m_journal = nullptr;
    QString m_peer;
    std::shared_ptr<std::atomic<bool>> m_stop;
    std::mutex m_mutex;
    std::shared_ptr<DisplayHandOff> m_showing;

    // The line last read and the last record push.
    QString buf;
    QString deviceKey;
    QString personGuid;
    QString showTime;
};
