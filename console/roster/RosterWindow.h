#pragma once

#include "console/widgets/BackgroundRunner.h"

#include <QWidget>
#include <memory>

class ConsoleHost;
class PhotoCheck;
class PhotoMeasuresView;
class QLabel;
class QPushButton;
class QTableWidget;
class RosterStore;

// "人员名单": the persons Miravel keeps, with photo thumbnails and check state; import, edit, remove, photo
// check, export, copy from a terminal and the sync. The selected person's photo is shown with its measures.
// Checks and exchanges run on worker threads.
class RosterWindow : public QWidget {
    Q_OBJECT

public:
    // The syncs and copies record their exchanges in the history the host keeps.
    RosterWindow(ConsoleHost& host, QWidget* parent);

    // The entry in the console's "人员" menu; the window opens once and is brought forward after that.
    static QString menuText();

    void refresh();

private:
    void openImport();
    void openPerson(bool fresh);
    void removeSelected();
    void checkPhotos();
    void exportRoster();
    void openSync();
    void openCopy();
    void showDialog(QWidget* dialog);
    void setBusy(const QString& status);
    void measureSelected();

    ConsoleHost& m_host;
    std::shared_ptr<RosterStore> m_store;
    QTableWidget* m_table;
    QLabel* m_status;
    QList<QPushButton*> m_buttons;
    PhotoMeasuresView* m_measures;
    std::shared_ptr<const PhotoCheck> m_check;  // its cache spares checking a photo again on each selection
    int m_refreshes = 0;
    int m_measured = 0;
    BackgroundRunner m_runner;  // last: its work ends before the members it may read
};
