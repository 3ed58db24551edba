#pragma once

#include "console/widgets/BackgroundRunner.h"

#include <QDialog>
#include <QPair>
#include <vector>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// "生成调试报告": the site name, the terminals to cover (all of the inventory unless the operator unticks
// some), the format and the sign-off (installer, customer's representative, date, remarks); the report is
// gathered and written on a worker thread.
class ReportDialog : public QDialog {
    Q_OBJECT
public:
    explicit ReportDialog(QWidget* parent = nullptr);
    ~ReportDialog() override;

    // Asks for the file, then gathers and writes the report.
    void generate();
    bool busy() const { return m_busy; }

Q_SIGNALS:
    void candidatesLoaded(int count);
    // The report was written to `path` (empty with `error` when it was not).
    void reportWritten(const QString& path, const QString& error);

private:
    void showCandidates(const std::vector<QPair<QString, QString>>& candidates);

    BackgroundRunner m_worker;  // one piece after the other
    bool m_busy = false;
    QLineEdit* m_site = nullptr;
    QListWidget* m_devices = nullptr;
    QComboBox* m_format = nullptr;
    QLineEdit* m_installer = nullptr;
    QLineEdit* m_customer = nullptr;
    QDateEdit* m_date = nullptr;
    QLineEdit* m_remarks = nullptr;
    QPushButton* m_generate = nullptr;
    QLabel* m_status = nullptr;
};
