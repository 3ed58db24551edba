/*
 * Connects the console's exchanges to one history recorder and offers the windows that show them.
 * The constructor creates the recorder, hands an observer to the device session and one to the
 * cloud page, and adds two entries to the tools menu. Failures to write travel from the recorder's
 * hook to the memo. The history window reads from the same recorder, so it must not outlive it.
 */
#include "console/shell/ConsoleHistory.h"

#include "console/history/HistoryWindow.h"
#include "console/history/ReportDialog.h"
#include "console/main/CloudTestPage.h"
#include "console/main/DeviceSession.h"
#include "console/widgets/Memo.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryStore.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>

ConsoleHistory::ConsoleHistory(QWidget& window, QPlainTextEdit* memo, DeviceSession& session, CloudTestPage& cloudPage,
                               QMenu& toolsMenu)
    : m_window(window)
    , m_memo(memo)
    , m_recorder(std::make_unique<HistoryRecorder>(HistoryStore::defaultPath()))
{
    setObjectName(QStringLiteral("ConsoleHistory"));
    // Told on the writer thread; the memo line is written on the GUI thread.
    m_recorder->setFailureHook([this](const QString& reason) {
        // A queued call on this object; Qt drops it if the object is destroyed before it is
        // delivered.
        QMetaObject::invokeMethod(
            this,
            [this, reason] {
                // The memo is tested here, at delivery, since it may have been destroyed after the
                // failure was reported.
                if (m_memo)
                    Memo::append(m_memo, tr("操作历史无法写入（操作照常进行）：%1").arg(reason));
            },
            Qt::QueuedConnection);
    });
    // Both observers feed the same recorder; the differing sources keep the two origins apart.
    session.setExchangeObserver(m_recorder->observer(HistorySource::console));
    cloudPage.setExchangeObserver(m_recorder->observer(HistorySource::cloudPage));

    QAction* history = toolsMenu.addAction(tr("操作历史…"));
    history->setObjectName(QStringLiteral("actHistory"));
    connect(history, &QAction::triggered, this, [this] { openHistoryWindow(); });
    QAction* report = toolsMenu.addAction(tr("生成调试报告…"));
    report->setObjectName(QStringLiteral("actSiteReport"));
    connect(report, &QAction::triggered, this, [this] { openReportDialog(); });
}

// The guarded pointer is null if the window was closed earlier, and deleting null does nothing.
ConsoleHistory::~ConsoleHistory()
{
    // The window reads through the recorder; it goes first.
    delete m_historyWindow;
}

ReportDialog* ConsoleHistory::openReportDialog()
{
    // The dialog deletes itself on close, which resets the guarded pointer, so the next call
    // builds a new one.
    if (!m_reportDialog) {
        m_reportDialog = new ReportDialog(&m_window);
        m_reportDialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_reportDialog->show();
    m_reportDialog->raise();
    return m_reportDialog;
}

ReportDialog* ConsoleHistory::reportDialog() const
{
    return m_reportDialog;
}

// Null before the first opening and again after the window is closed and deleted.
HistoryWindow* ConsoleHistory::historyWindow() const
{
    return m_historyWindow;
}

HistoryWindow* ConsoleHistory::openHistoryWindow()
{
    if (!m_historyWindow) {
        m_historyWindow = new HistoryWindow(*m_recorder, &m_window);
        m_historyWindow->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        // A window that is already open is brought up to date before it is raised.
        m_historyWindow->refresh();
    }
    m_historyWindow->show();
    m_historyWindow->raise();
    m_historyWindow->activateWindow();
    return m_historyWindow;
}
