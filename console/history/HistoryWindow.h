#pragma once

#include "console/widgets/BackgroundRunner.h"
#include "history/HistoryEntry.h"

#include <QDialog>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class HistoryRecorder;
class HistoryStore;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class TFaceClient;
struct RepeatPlan;

// "操作历史": the exchanges of the history in a table with filters (terminal, operation, outcome, time range),
// the detail of a row (arguments and reply text), repeat and CSV export. Queries and repeats run on a worker
// thread of the window's own; the GUI thread only shows.
class HistoryWindow : public QDialog {
    Q_OBJECT
public:
    HistoryWindow(HistoryRecorder& recorder, QWidget* parent = nullptr);
    ~HistoryWindow() override;

    // Runs the query of the filters as they are now (the window does so when it opens).
    void refresh();
    const std::vector<HistoryEntry>& rows() const { return m_rows; }
    HistoryFilter currentFilter() const;

    // Sends the selected row again after asking for what the history does not keep.
    void repeatSelected();
    void exportCsv();

Q_SIGNALS:
    void queryFinished(int rowCount);
    void repeatFinished(bool outcome, const QString& message);
    // The repeat dialog exists and is about to be shown (tests fill it from here).
    void repeatDialogOpening(QDialog* dialog);

private:
    void showRows(std::vector<HistoryEntry> rows, std::vector<QPair<QString, QString>> terminals, const QString& error);
    void showDetail();
    void sendRepeat(const RepeatPlan& plan, const QString& target, const QString& password);
    void onWorker(std::function<void()> work);
    const HistoryEntry* selectedEntry() const;

    HistoryRecorder& m_recorder;
    std::shared_ptr<HistoryStore> m_store;
    BackgroundRunner m_worker;  // one piece after the other
    std::atomic<TFaceClient*> m_repeatClient{nullptr};
    std::vector<HistoryEntry> m_rows;
    QStringList m_terminals;

    QComboBox* m_device = nullptr;
    QComboBox* m_op = nullptr;
    QComboBox* m_outcome = nullptr;
    QCheckBox* m_useSince = nullptr;
    QDateTimeEdit* m_since = nullptr;
    QCheckBox* m_useUntil = nullptr;
    QDateTimeEdit* m_until = nullptr;
    QTableWidget* m_table = nullptr;
    QPlainTextEdit* m_detail = nullptr;
    QPushButton* m_repeat = nullptr;
    QLabel* m_status = nullptr;
};
