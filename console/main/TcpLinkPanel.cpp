/*
 * Connects four buttons, a count box and a memo to a TcpLink that the panel creates and owns. The
 * link reports back through two callbacks, one for memo lines and one for message boxes. Click
 * handlers run guarded and turn a failed link call into a HandlerError.
 */
#include "console/main/TcpLinkPanel.h"

#include "base/AppSettings.h"
#include "console/widgets/Dialogs.h"
#include "console/widgets/HandlerGuard.h"
#include "console/widgets/Memo.h"
#include "intake/TcpLink.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

TcpLinkPanel::TcpLinkPanel(const Controls& controls)
    : QObject(controls.page)
    , m_page(controls.page)
    , m_connect(controls.connect)
    , m_disconnect(controls.disconnect)
    , m_createClients(controls.createClients)
    , m_sendRecord(controls.sendRecord)
    , m_count(controls.count)
    , m_memo(controls.memo)
{
    // The memo is tested at each line because it is a guarded pointer and may be gone or never
    // supplied.
    m_link = new TcpLink(
        [this](const QString& text) {
            if (m_memo)
                Memo::append(m_memo, text);
        },
        [this](const QString& text) { Dialogs::showMessage(m_page, text); }, this);
    m_link->setEndpoint(AppSettings::ipv4Address(QStringLiteral("tcp_link_host")),
                        static_cast<quint16>(AppSettings::integer(QStringLiteral("tcp_link_port"))));

    if (m_connect)
        connect(m_connect, &QPushButton::clicked, this, &TcpLinkPanel::BitBtn22Click);
    if (m_disconnect) {
        // There is nothing to disconnect at the start; the connect and disconnect handlers then
        // keep exactly one of the two buttons enabled.
        m_disconnect->setEnabled(false);
        connect(m_disconnect, &QPushButton::clicked, this, &TcpLinkPanel::BitBtn23Click);
    }
    if (m_createClients)
        connect(m_createClients, &QPushButton::clicked, this, &TcpLinkPanel::BitBtn26Click);
    if (m_sendRecord)
        connect(m_sendRecord, &QPushButton::clicked, this, &TcpLinkPanel::BitBtn20Click);
}

TcpLinkPanel::~TcpLinkPanel()
{
    // Left to the QObject base, the link would be deleted only after the guarded pointers its
    // callbacks read were destroyed.
    delete m_link;  // before the widgets it writes to
}

QTimer* TcpLinkPanel::tmrTcpLink() const
{
    return m_link->tmrTcpLink();
}

void TcpLinkPanel::BitBtn22Click()
{
    runGuarded(m_page, [this] {
        QString error;
        // The throw skips the two lines below, so after a failure the operator can press connect
        // again.
        if (!m_link->connectLink(&error))
            throw HandlerError(error);
        m_connect->setEnabled(false);
        m_disconnect->setEnabled(true);
    });
}

void TcpLinkPanel::BitBtn23Click()
{
    runGuarded(m_page, [this] {
        m_link->disconnectLink();
        m_connect->setEnabled(true);
        m_disconnect->setEnabled(false);
    });
}

void TcpLinkPanel::BitBtn26Click()
{
    runGuarded(m_page, [this] {
        const int count = requireInteger(m_count->text());
        QString error;
        if (!m_link->createClients(count, &error))
            throw HandlerError(error);
    });
}

void TcpLinkPanel::BitBtn20Click()
{
    runGuarded(m_page, [this] { m_link->sendTestRecord(); });
}
