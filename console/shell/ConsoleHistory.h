#pragma once

#include "client/ExchangeRecord.h"

#include <QObject>
#include <QPointer>
#include <memory>

class CloudTestPage;
class DeviceSession;
class HistoryRecorder;
class HistoryWindow;
class QPlainTextEdit;
class ReportDialog;
class TfrmFaceOpenDemo;

// The console's part of the history: records every exchange of the window's client and of the cloud page,
// says once in the memo when the history cannot be written, and opens the history window from
// "工具" → "操作历史…", and the site report from "工具" → "生成调试报告…".
class ConsoleHistory : public QObject {
    Q_OBJECT
public:
    ConsoleHistory(TfrmFaceOpenDemo& window, DeviceSession& session, CloudTestPage& cloudPage);
    ~ConsoleHistory() override;

    HistoryRecorder& recorder() { return *m_recorder; }
    // An observer that records as `source`, from the console history of the window `inside` lives in; an empty
    // one outside such a window. For the windows that make clients of their own (fleet runs, roster syncs).
    static ExchangeObserver observerFor(const QObject* inside, const QString& source);
    // Opens (or raises) the history window; it stays open beside the main window.
    HistoryWindow* openHistoryWindow();
    HistoryWindow* historyWindow() const;
    // "工具" → "生成调试报告…".
    ReportDialog* openReportDialog();
    ReportDialog* reportDialog() const;

private:
    TfrmFaceOpenDemo& m_window;
    std::unique_ptr<HistoryRecorder> m_recorder;
    QPointer<HistoryWindow> m_historyWindow;
    QPointer<ReportDialog> m_reportDialog;
};
