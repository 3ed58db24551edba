#pragma once

#include "console/widgets/BackgroundRunner.h"
#include "roster/RosterImport.h"

#include <QDialog>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class RosterStore;

// Import from CSV: the file and the photo folder, a preview that judges every row (on a worker thread), then
// the accepted rows in one go.
class RosterImportDialog : public QDialog {
    Q_OBJECT

public:
    explicit RosterImportDialog(std::shared_ptr<RosterStore> store, QWidget* parent = nullptr);

    const ImportPreview& preview() const { return m_preview; }

signals:
    void imported(int count);

private:
    void chooseCsv();
    void choosePhotos();
    void runPreview();
    void showPreview(const ImportPreview& preview);
    void runImport();
    void setBusy(bool busy);

    std::shared_ptr<RosterStore> m_store;  // shared with the work still running when the dialog closes
    ImportPreview m_preview;
    QLineEdit* m_csv;
    QLineEdit* m_photos;
    QPushButton* m_previewButton;
    QPushButton* m_importButton;
    QTableWidget* m_table;
    QLabel* m_summary;
    BackgroundRunner m_runner;  // last: its work ends before the members it may read
};
