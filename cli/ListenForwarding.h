#pragma once

#include "intake/EventForwarder.h"

#include <QStringList>
#include <functional>

class EventJournal;

// The forwarders of `miravelctl listen`: sinks made from the URLs given, their secrets read from the keyring
// once at start (on the main thread, where the keyring's jobs run), faults told through `say`.
class ListenForwarding {
public:
    ListenForwarding(EventJournal& journal, std::function<void(const QString&)> say);

    // The URLs of --forward, else of the setting `event_forward` (space-separated).
    static QStringList urls(const QStringList& given);
    // Adds a sink per URL; a URL that cannot be used is told and left out, the others go on.
    void setUp(const QStringList& urls);
    void start() { m_forwarder.start(); }
    void stop() { m_forwarder.stop(); }
    EventForwarder& forwarder() { return m_forwarder; }

private:
    EventJournal& m_journal;
    std::function<void(const QString&)> m_say;
    EventForwarder m_forwarder;
};
