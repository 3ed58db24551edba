#pragma once

#include "sim/SimEvents.h"

#include <QList>
#include <QPair>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class SimLog;

// Posts the terminal's callbacks (recognition records, heartbeats, photo registrations) as form posts, one
// after another on a thread of its own, so that no request or timer waits for a slow listener.
class EventSender {
public:
    EventSender(SimLog& log, std::chrono::milliseconds timeout, bool allowRemote);
    ~EventSender();
    EventSender(const EventSender&) = delete;
    EventSender& operator=(const EventSender&) = delete;

    void post(const RecognitionEvent& e);
    void post(const HeartbeatEvent& e);
    void post(const ImgRegEvent& e);

    // Blocks until every queued post has been sent (or has failed).
    void drain();
    void stop();

private:
    struct Post {
        QString kind;
        QString url;
        QList<QPair<QString, QString>> fields;
    };
    void enqueue(Post post);
    void run();
    void send(const Post& post);

    SimLog& m_log;
    const std::chrono::milliseconds m_timeout;
    const bool m_allowRemote;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Post> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};
