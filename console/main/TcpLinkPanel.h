#pragma once

#include <QObject>
#include <QPointer>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QWidget;
class TcpLink;

// The TCP link test on the hidden cloud page: wires `BitBtn22` (connect), `BitBtn23` (disconnect),
// `BitBtn26` (Create Clients, count from `Edit6`) and `BitBtn20` (测试发送记录) to the link, whose lines go to
// `Memo1`; the page that holds them is handed over with them. The link's endpoint comes from the settings
// `tcp_link_host` ("127.0.0.1") and `tcp_link_port` (9921), the reconnect interval from `tcp_reconnect_ms`.
class TcpLinkPanel : public QObject {
    Q_OBJECT
public:
    // The page's controls the panel drives; any of them may be missing.
    struct Controls {
        QWidget* page = nullptr;  // where the link's messages are shown over
        QPushButton* connect = nullptr;  // BitBtn22
        QPushButton* disconnect = nullptr;  // BitBtn23
        QPushButton* createClients = nullptr;  // BitBtn26
        QPushButton* sendRecord = nullptr;  // BitBtn20
        QLineEdit* count = nullptr;  // Edit6
        QPlainTextEdit* memo = nullptr;  // Memo1
    };

    explicit TcpLinkPanel(const Controls& controls);
    ~TcpLinkPanel() override;

    TcpLink& link() { return *m_link; }
    QTimer* tmrTcpLink() const;

    void BitBtn22Click();
    void BitBtn23Click();
    void BitBtn26Click();
    void BitBtn20Click();

private:
    QPointer<QWidget> m_page;
    QPointer<QPushButton> m_connect;
    QPointer<QPushButton> m_disconnect;
    QPointer<QPushButton> m_createClients;
    QPointer<QPushButton> m_sendRecord;
    QPointer<QLineEdit> m_count;
    QPointer<QPlainTextEdit> m_memo;
    TcpLink* m_link;
};
