#pragma once

#include "intake/EventForwarder.h"

#include <QStringList>
#include <functional>

class EventJournal;

// The forwarders of a listener (miravelctl listen and the window's): sinks made from the URLs given, their
// secrets read from the keyring once, at setUp() (call it on a thread where the keyring's jobs can run, the
// main thread).
class ForwardingSetup {
public:
    explicit ForwardingSetup(EventJournal& journal);

    // The URLs of --forward when given, else of the setting `event_forward` (space-separated).
    static QStringList urls(const QStringList& given = {});
    // Adds a sink per URL. A URL that cannot be used is told to `refused` (why, the URL masked) and left
    // out; the others go on.
    void setUp(const QStringList& urls, const std::function<void(const QString& reason)>& refused);
    void start() { m_forwarder.start(); }
    void stop() { m_forwarder.stop(); }
    EventForwarder& forwarder() { return m_forwarder; }

private:
    EventJournal& m_journal;
    EventForwarder m_forwarder;
};
