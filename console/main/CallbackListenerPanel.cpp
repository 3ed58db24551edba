#include "console/main/CallbackListenerPanel.h"

#include "base/AppSettings.h"
#include "base/Clock.h"
#include "console/events/SessionEvents.h"
#include "console/widgets/HandlerGuard.h"
#include "console/widgets/Memo.h"
#include "intake/CallbackListener.h"
#include "intake/EventJournal.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// The switch keeps its state in its caption.
QString startCaption()
{
    return CallbackListenerPanel::tr("开启监听服务");
}

QString stopCaption()
{
    return CallbackListenerPanel::tr("关闭监听服务");
}

}  // namespace

CallbackListenerPanel::CallbackListenerPanel(QPushButton* BitBtn46, QPlainTextEdit* mmoOffline, QWidget* window)
    : QObject(window)
    , m_button(BitBtn46)
    , m_memo(mmoOffline)
    , m_window(window)
    , m_events(std::make_unique<SessionEvents>())
    , m_listener(std::make_unique<CallbackListener>(*this))
{
    m_listener->setLimits(ListenerLimits::fromSettings());
    m_listener->setEventObserver([events = m_events.get()](const EventRecord& event) { events->record(event); });
    m_listener->setJournalFaultReporter([this](const QString& reason) {
        post([this, reason] {
            showLine(tr("事件日志无法写入（%1）：识别记录暂以 503 拒收，终端会重新发送").arg(reason));
        });
    });
    connect(m_events.get(), &SessionEvents::journalNotice, this, [this](const QString& text) { showLine(text); });
    connect(m_events.get(), &SessionEvents::journalSwitched, this,
            [this](bool on) { m_listener->setJournal(on ? m_events->journal().get() : nullptr); });
    if (SessionEvents::journalWanted()) {
        QString error;
        if (!m_events->setJournalOn(true, &error)) {
            // Wanted but not to be had: records are refused (503, the terminal sends them again) until the
            // journal opens or the operator switches journaling off in the event view.
            m_listener->setJournal(m_events->journal().get());
            showLine(tr("事件日志无法打开（%1）：识别记录暂以 503 拒收，可在“事件记录”窗口中关闭事件日志").arg(error));
        }
    }
    m_listener->setAddress(AppSettings::text(QStringLiteral("listener_host")),
                           static_cast<quint16>(AppSettings::integer(QStringLiteral("listener_port"))));
    m_button->setText(startCaption());
    connect(m_button, &QPushButton::clicked, this, &CallbackListenerPanel::BitBtn46Click);
}

CallbackListenerPanel::~CallbackListenerPanel()
{
    // Records still waiting for the GUI thread are withdrawn; the queued steps die with this object.
    m_listener->stop();
    // Commits still under way finish here, while this panel can still take their fault reports.
    m_events->journal()->close();
}

void CallbackListenerPanel::BitBtn46Click()
{
    runGuarded(m_window, [this] {
        if (m_button->text() == startCaption()) {
            QString error;
            if (!m_listener->start(&error))
                throw HandlerError(error);
            showLine(CallbackListener::startLine(Clock::localNow(), m_listener->port()));
            m_button->setText(stopCaption());
        } else {
            m_button->setText(startCaption());
            m_listener->stop();
        }
    });
}

void CallbackListenerPanel::post(std::function<void()> step)
{
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

void CallbackListenerPanel::showLine(const QString& text)
{
    if (m_memo)
        Memo::append(m_memo, text);
}
