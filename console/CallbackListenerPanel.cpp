/*
 * Lets one button start and stop the callback listener and writes lines to a memo. The button's
 * caption is the only record of whether the listener runs, so other code must not change it. Work
 * handed to post() is queued to this object's thread, where touching the widgets is allowed.
 */
#include "CallbackListenerPanel.h"

#include "AppSettings.h"
#include "CallbackListener.h"
#include "Clock.h"
#include "HandlerGuard.h"
#include "Memo.h"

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
    , m_listener(std::make_unique<CallbackListener>(*this))
{
    const int port = AppSettings::integer(QStringLiteral("listener_port"), CallbackListener::kDefaultPort);
    // The range is checked before the cast, which would otherwise wrap: 70000 would become port
    // 4464 instead of the default.
    m_listener->setAddress(AppSettings::text(QStringLiteral("listener_host"), QStringLiteral("0.0.0.0")),
                           static_cast<quint16>(port >= 0 && port <= 65535 ? port : CallbackListener::kDefaultPort));
    m_button->setText(startCaption());
    connect(m_button, &QPushButton::clicked, this, &CallbackListenerPanel::BitBtn46Click);
}

CallbackListenerPanel::~CallbackListenerPanel()
{
    // Records still waiting for the GUI thread are withdrawn; the queued steps die with this object.
    m_listener->stop();
}

void CallbackListenerPanel::BitBtn46Click()
{
    runGuarded(m_window, [this] {
        if (m_button->text() == startCaption()) {
            QString error;
            // A failed start throws before the caption changes, so the button still offers to
            // start.
            if (!m_listener->start(&error))
                throw HandlerError(error);
            showLine(CallbackListener::startLine(Clock::localNow(), m_listener->port()));
            m_button->setText(stopCaption());
        } else {
            // The caption goes back first, so it offers a start again even if stop() throws.
            m_button->setText(startCaption());
            m_listener->stop();
        }
    });
}

void CallbackListenerPanel::post(std::function<void()> step)
{
    // Queued even when called from the GUI thread, so the step runs after the caller returns; Qt
    // drops it if this object is destroyed first.
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

void CallbackListenerPanel::showLine(const QString& text)
{
    // Without a memo the line is dropped.
    if (m_memo)
        Memo::append(m_memo, text);
}
