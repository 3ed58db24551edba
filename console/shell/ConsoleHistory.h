#pragma once

#include "client/ExchangeRecord.h"

#include <QObject>
#include <QPointer>
#include <memory>

class CloudTestPage;
class DeviceSession;
class HistoryRecorder;
class HistoryWindow;
class QMenu;
class QPlainTextEdit;
class QWidget;
class ReportDialog;

// The console's part of the history: records every exchange of the main window's client and of the cloud page,
// says in `memo` when the history cannot be written, and opens the history window from "工具" → "操作历史…" and
// the site report from "工具" → "生成调试报告…", both over `window`.
class ConsoleHistory : public QObject {
    Q_OBJECT
public:
    ConsoleHistory(QWidget& window, QPlainTextEdit* memo, DeviceSession& session, CloudTestPage& cloudPage,
                   QMenu& toolsMenu);
    ~ConsoleHistory() override;

    HistoryRecorder& recorder() { return *m_recorder; }
    // Opens (or raises) the history window; it stays open beside the main window.
    HistoryWindow* openHistoryWindow();
    HistoryWindow* historyWindow() const;
    // "工具" → "生成调试报告…".
    ReportDialog* openReportDialog();
    ReportDialog* reportDialog() const;

private:
    QWidget& m_window;
    QPointer<QPlainTextEdit> m_memo;
    std::unique_ptr<HistoryRecorder> m_recorder;
    QPointer<HistoryWindow> m_historyWindow;
    QPointer<ReportDialog> m_reportDialog;
};
