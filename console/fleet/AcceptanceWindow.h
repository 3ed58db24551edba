#pragma once

#include "console/widgets/BackgroundRunner.h"
#include "history/TerminalAcceptance.h"

#include <QHash>
#include <QList>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

// "验收检查…": the site's terminals against the acceptance checks, a green (passed), amber (not judged) or
// red (failed) cell each, a terminal green only when every check passed (amber: incomplete), the detail and hint of the
// chosen cell, "check again" for all or for the terminals that did not pass, and a live wait for test recognitions in
// which each arriving record ticks its terminal's events cell. Every exchange and store read runs on the window's
// worker thread.
class AcceptanceWindow : public QWidget {
    Q_OBJECT
public:
    explicit AcceptanceWindow(QWidget* parent = nullptr);
    ~AcceptanceWindow() override;

    // The caption of its entry in the menu "设备".
    static QString menuText();

    // Checks every terminal of the device list, or only those whose last check did not pass.
    void checkAll();
    void checkFailed();
    void stop();
    bool busy() const { return m_runner.isBusy(); }

    QTableWidget* matrix() const { return m_matrix; }
    // "N of M passed, K incomplete, F failed" once a check has ended.
    QString summary() const;

Q_SIGNALS:
    // A check of the listed terminals has ended (stopped or not).
    void checkFinished();

private:
    void start(bool onlyFailed);
    void show(const TerminalAcceptance& result);
    void showChosen();
    void finished();

    QList<TerminalAcceptance> m_results;  // in the matrix's row order
    QTableWidget* m_matrix = nullptr;
    QLabel* m_detail = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_status = nullptr;
    QCheckBox* m_wait = nullptr;
    QCheckBox* m_noRoster = nullptr;
    QSpinBox* m_waitSeconds = nullptr;
    QPushButton* m_checkAll = nullptr;
    QPushButton* m_checkFailed = nullptr;
    QPushButton* m_stop = nullptr;
    BackgroundRunner m_runner{BackgroundRunner::Order::Serial};  // last: its work ends before the members go
};
