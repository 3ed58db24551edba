/*
 * Runs the callback listener behind one push button and shows its messages in a memo box. Events
 * go from the listener to SessionEvents, which signals them back to this panel; the journal it
 * holds is lent to the listener and, while listening, to the forwarding. start() brings up the
 * listener first and the forwarding after it. Stopping goes in the same order, listener then
 * forwarding, and the destructor closes the journal last because both use it. Fault reports reach
 * the memo through post(), as queued steps on the panel's thread.
 */
#include "console/main/CallbackListenerPanel.h"

#include "base/AppSettings.h"
#include "base/Clock.h"
#include "console/events/SessionEvents.h"
#include "console/widgets/Dialogs.h"
#include "console/widgets/HandlerGuard.h"
#include "console/widgets/Memo.h"
#include "console/widgets/SessionFields.h"
#include "fleet/ForwardingSetup.h"
#include "intake/CallbackListener.h"
#include "intake/EventJournal.h"
#include "intake/PortHolder.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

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

const QString kRunningKey = QStringLiteral("listenerRunning");
const QString kHeartbeatsKey = QStringLiteral("showHeartbeats");
const QString kHeartbeatsOfferedKey = QStringLiteral("heartbeatsOffered");
// The offer comes when this number is exceeded, so with the fourth terminal.
constexpr int kHeartbeatTerminalsBeforeOffer = 3;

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
    // The observer holds a plain pointer to the events object, which must therefore outlive the
    // listener's callbacks; the destructor stops the listener first.
    m_listener->setEventObserver([events = m_events.get()](const EventRecord& event) { events->record(event); });
    // Goes through post() because the report may come from a thread that must not touch the memo.
    m_listener->setJournalFaultReporter([this](const QString& reason) {
        post([this, reason] {
            showLine(tr("事件日志无法写入（%1）：识别记录暂以 503 拒收，终端会重新发送").arg(reason));
        });
    });
    connect(m_events.get(), &SessionEvents::journalNotice, this, [this](const QString& text) { showLine(text); });
    connect(m_events.get(), &SessionEvents::journalSwitched, this, [this](bool on) {
        m_forwarding.reset();  // it reads the journal that goes, and stops before it closes
        m_listener->setJournal(on ? m_events->journal().get() : nullptr);
        // Forwarding was dropped above, so it has to be set up anew on the new journal, but only
        // while the listener runs. Otherwise start() does it later.
        if (on && m_listener->isRunning())
            startForwarding();
    });
    if (SessionEvents::journalWanted()) {
        QString error;
        // Only failure is handled here. On success the listener gets its journal from the
        // journalSwitched handler, which must be connected before this call.
        if (!m_events->setJournalOn(true, &error)) {
            // Wanted but not to be had: records are refused (503, the terminal sends them again) until the
            // journal opens or the operator switches journaling off in the event view.
            m_listener->setJournal(m_events->journal().get());
            showLine(tr("事件日志无法打开（%1）：识别记录暂以 503 拒收，可在“事件记录”窗口中关闭事件日志").arg(error));
        }
    }
    m_listener->setAddress(AppSettings::ipv4Address(QStringLiteral("listener_host")),
                           static_cast<quint16>(AppSettings::integer(QStringLiteral("listener_port"))));
    m_button->setText(startCaption());
    connect(m_button, &QPushButton::clicked, this, &CallbackListenerPanel::BitBtn46Click);

    // The switch sits in the memo box's title row, right-aligned, so the memo keeps its place and size.
    QWidget* box = m_memo ? m_memo->parentWidget() : nullptr;
    m_showHeartbeats = new QCheckBox(tr("显示心跳"), box ? box : window);
    m_showHeartbeats->setObjectName(QStringLiteral("chkShowHeartbeats"));
    // Set before the toggled signal is connected, so restoring the stored state does not write it
    // back.
    m_showHeartbeats->setChecked(SessionFields::flag(kHeartbeatsKey, true));
    const QSize wanted = m_showHeartbeats->sizeHint();
    if (box && m_memo) {
        const QRect memo = m_memo->geometry();
        // Fits the box into the space above the memo, but not below 12 pixels unless the size hint
        // is smaller. For a memo at x 10, y 16, 300 wide, and a hint of 80 by 20, the height is
        // 16, x is 309 + 1 - 80 = 230 and y is 0, so both right edges meet.
        const int height = std::min(wanted.height(), std::max(memo.top(), 12));
        m_showHeartbeats->setGeometry(memo.right() + 1 - wanted.width(), std::max(0, memo.top() - height),
                                      wanted.width(), height);
    } else {
        m_showHeartbeats->resize(wanted);
    }
    m_heartbeatOffered = SessionFields::flag(kHeartbeatsOfferedKey, false);
    connect(m_showHeartbeats, &QCheckBox::toggled, this, [](bool on) { SessionFields::setFlag(kHeartbeatsKey, on); });
    // Only accepted heartbeats count towards the offer; refused ones and other kinds of event are
    // passed over.
    connect(m_events.get(), &SessionEvents::eventArrived, this, [this](const EventRecord& event) {
        if (event.kind == QLatin1String("heartbeat") && event.accepted)
            noteHeartbeat(event.deviceKey);
    });
}

// Counts distinct terminals, not heartbeats: the keys go into a set, so one terminal that reports
// often stays at one. Nothing is counted once the offer was made or while heartbeats are hidden.
void CallbackListenerPanel::noteHeartbeat(const QString& deviceKey)
{
    if (m_heartbeatOffered || !m_showHeartbeats->isChecked())
        return;
    m_heartbeatKeys.insert(deviceKey);
    if (m_heartbeatKeys.size() <= kHeartbeatTerminalsBeforeOffer)
        return;
    // Marked and stored before the question is shown, so further heartbeats cannot queue a second
    // one and a refusal is remembered too.
    m_heartbeatOffered = true;
    m_heartbeatKeys.clear();
    SessionFields::setFlag(kHeartbeatsOfferedKey, true);
    // Four terminals at this point; the text says "more than" and so subtracts one again to show
    // 3.
    const int terminals = kHeartbeatTerminalsBeforeOffer + 1;
    // Asked outside the event's own signal, through the dialogs tests can answer.
    QTimer::singleShot(0, this, [this, terminals] {
        if (Dialogs::confirm(m_window,
                             tr("已有 %1 台以上终端在发送心跳，它们的心跳行会淹没按钮的应答。要在信息框中隐藏心跳吗？"
                                "（心跳仍在“事件记录”中；可随时用“显示心跳”切换。）")
                                 .arg(terminals - 1)))
            m_showHeartbeats->setChecked(false);
    });
}

CallbackListenerPanel::~CallbackListenerPanel()
{
    // Records still waiting for the GUI thread are withdrawn; the queued steps die with this object.
    m_listener->stop();
    m_forwarding.reset();
    // Commits still under way finish here, while this panel can still take their fault reports.
    m_events->journal()->close();
}

// The caption decides between starting and stopping. start() reports failure by throwing, hence
// the guard, and changes the caption only after success, so a failed start leaves the button ready
// for another try.
void CallbackListenerPanel::BitBtn46Click()
{
    runGuarded(m_window, [this] {
        if (m_button->text() == startCaption()) {
            start();
        } else {
            m_button->setText(startCaption());
            m_listener->stop();
            m_forwarding.reset();
            m_events->setListenerRunning(false);
        }
    });
}

bool CallbackListenerPanel::isRunning() const
{
    return m_listener->isRunning();
}

// Unlike the button, this turns a failed start into a line in the memo, so the exception does not
// reach the caller.
void CallbackListenerPanel::startIfRunningLastTime()
{
    if (!SessionFields::flag(kRunningKey, false) || m_listener->isRunning())
        return;
    try {
        start();
    } catch (const HandlerError& error) {
        showLine(tr("上次关闭时监听服务在运行，但这次未能启动：%1").arg(error.message()));
    }
}

// Stores the state at the moment of the call, so it must be called before the listener is stopped;
// afterwards it would store false.
void CallbackListenerPanel::rememberRunning() const
{
    SessionFields::setFlag(kRunningKey, m_listener->isRunning());
}

// Throws HandlerError when the listener cannot start; caption, events state and forwarding are
// untouched then.
void CallbackListenerPanel::start()
{
    QString error;
    if (!m_listener->start(&error)) {
        const quint16 port = m_listener->port();
        // Finds out who answers on the port to give a more helpful message than the bare error.
        // Each case throws, so the lines below belong to a successful start.
        switch (PortHolder::ask(m_listener->host(), port)) {
        case PortHolder::Kind::MiravelService:
            throw HandlerError(tr("端口 %1 已被本机的 Miravel 监听服务（miravel-listen.service）占用：终端的事件"
                                  "由该服务接收并记入它的事件日志。要在此窗口监听，请先停止该服务"
                                  "（sudo systemctl stop miravel-listen）。")
                                   .arg(port));
        case PortHolder::Kind::MiravelCommand:
            throw HandlerError(
                tr("端口 %1 已被另一个 Miravel 监听（miravelctl listen 或另一个窗口）占用。\n%2").arg(port).arg(error));
        case PortHolder::Kind::Unknown:
            throw HandlerError(error);
        }
    }
    showLine(CallbackListener::startLine(Clock::localNow(), m_listener->port()));
    m_button->setText(stopCaption());
    m_events->setListenerRunning(true);
    startForwarding();
}

// Does nothing without target addresses or an open journal; listening goes on without forwarding.
void CallbackListenerPanel::startForwarding()
{
    const QStringList urls = ForwardingSetup::urls();
    EventJournal* journal = m_events->journal().get();
    if (urls.isEmpty() || !journal || !journal->isOpen())
        return;
    // The setup works on a reference to the journal, so it has to be reset before that journal
    // closes.
    m_forwarding = std::make_unique<ForwardingSetup>(*journal);
    // Installed before start(), so that early faults are reported too. An empty error text means
    // that forwarding to this address works again.
    m_forwarding->forwarder().setFaultReporter([this](const QString& url, const QString& error) {
        post([this, url, error] {
            showLine(error.isEmpty() ? tr("转发到 %1 已恢复").arg(url)
                                     : tr("转发到 %1 失败，稍后重试：%2").arg(url, error));
        });
    });
    m_forwarding->setUp(urls, [this](const QString& reason) { showLine(tr("不转发到 %1；接收照常进行").arg(reason)); });
    m_forwarding->start();
}

// Queued even when called on the panel's own thread, so the step runs later from the event loop
// and never inside the caller.
void CallbackListenerPanel::post(std::function<void()> step)
{
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

// Can be called by the constructor before the check box exists, for instance when the journal
// fails to open, so the pointer is tested first. Without a memo the text is dropped.
void CallbackListenerPanel::showLine(const QString& text)
{
    // Hidden heartbeats stay in the event view; nothing else is ever held back.
    if (m_showHeartbeats && !m_showHeartbeats->isChecked() && CallbackListener::isHeartbeatLine(text))
        return;
    if (m_memo)
        Memo::append(m_memo, text);
}
