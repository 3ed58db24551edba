#pragma once

#include "intake/IntakeDisplay.h"
#include "intake/TestRecordSender.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class EventJournal;
class TRevDataThread;
class TcpLinkSocket;

// The TCP record link test, as the hidden page drives it and miravelctl runs it: the link client, its
// receive thread, the reconnect timer `tmrTcpLink`, the extra clients of "Create Clients" and the test
// record sender. Lives on the display thread (the GUI thread); everything it shows goes to `showLine`, the
// keep-alive complaints to `showMessage` (message boxes in the window).
class TcpLink : public QObject, public IntakeDisplay {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 9921;

    TcpLink(std::function<void(const QString&)> showLine, std::function<void(const QString&)> showMessage,
            QObject* parent = nullptr);
    ~TcpLink() override;

    // Defaults "127.0.0.1" and 9921.
    void setEndpoint(const QString& host, quint16 port);
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }
    // The reconnect timer's interval; 2000 ms by default.
    void setReconnectInterval(int ms) { m_timer->setInterval(ms); }

    // Every record push becomes a row of `journal` (not owned; nullptr: none), from the next connect on.
    void setJournal(EventJournal* journal) { m_journal = journal; }

    // Connect button: connects, says hello and starts a receive thread. False with the error's text.
    bool connectLink(QString* error);
    // Disconnect button: asks the receive thread to stop, then closes the link. A pending reconnect stays.
    void disconnectLink();
    bool isConnected() const;

    // "Create Clients": count + 1 more connections, each with keep-alive and hello, kept until destruction.
    // A negative count does nothing. Stops at the first failed connect (false, with its text); the clients
    // made before it stay.
    bool createClients(int count, QString* error);
    int extraClientCount() const { return static_cast<int>(m_clients.size()); }

    // "测试发送记录": the test record POST to the `test_record_url` setting.
    void sendTestRecord();
    static QString testRecordUrl();
    TestRecordSender& testRecordSender() { return m_sender; }

    QTimer* tmrTcpLink() const { return m_timer; }
    TRevDataThread* receiveThread() const { return m_thread; }

    // IntakeDisplay: steps run on this object's thread.
    void post(std::function<void()> step) override;
    void showLine(const QString& text) override;

signals:
    // A receive thread has ended (after its reference was cleared).
    void receiveThreadEnded();

private:
    std::shared_ptr<TcpLinkSocket> connectClient(QString* error);
    void startReceiveThread();
    void tmrTcpLinkTimer();

    std::function<void(const QString&)> m_showLine;
    std::function<void(const QString&)> m_showMessage;
    QString m_host = QStringLiteral("127.0.0.1");
    quint16 m_port = kDefaultPort;
    QTimer* m_timer;
    std::shared_ptr<TcpLinkSocket> m_link;
    TRevDataThread* m_thread = nullptr;  // the receive-thread reference; cleared when it ends
    std::vector<TRevDataThread*> m_threads;  // every thread not yet finished and deleted
    std::vector<std::shared_ptr<TcpLinkSocket>> m_clients;
    TestRecordSender m_sender;
    EventJournal* m_journal = nullptr;
};
