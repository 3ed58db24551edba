#pragma once

#include "console/widgets/BackgroundRunner.h"
#include "intake/EventJournal.h"

#include <QWidget>

class EventTableModel;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTableWidget;
class QTimer;
class SessionEvents;

// "事件记录": the events of this session, and the journal's older ones while journaling is on, live as they
// arrive; filters by kind, device, person and time; every field of the chosen event; CSV export of the
// filtered rows; and the health of every terminal. Journal reads run on a worker thread, never on the GUI
// thread.
class EventLogWindow : public QWidget {
    Q_OBJECT
public:
    explicit EventLogWindow(SessionEvents* events, QWidget* parent = nullptr);
    ~EventLogWindow() override;

    EventTableModel* model() const { return m_model; }
    // No journal read is under way.
    bool isIdle() const { return m_pendingReads == 0; }
    EventFilter filter() const;
    // Writes the filtered rows as CSV (UTF-8 with BOM). False with the reason.
    bool exportCsv(const QString& path, QString* error) const;

private:
    // What the device box matches: its text as part of a serial or an address, and for a device list name that
    // device's serial and address.
    static QStringList devicePartsFor(const QString& typed);
    void reload();
    void onEvent(const EventRecord& event);
    void showDetail();
    void refreshHealth();
    void showHealth(const std::vector<DeviceHealth>& devices);
    void widenDeviceColumn(const QString& deviceKey);
    void widenDeviceColumn();
    void switchJournal(bool on);
    void exportClicked();
    void updateStatus();

    SessionEvents* m_events;
    EventTableModel* m_model;
    QComboBox* m_kind;
    QLineEdit* m_device;
    QLineEdit* m_person;
    QCheckBox* m_useSince;
    QDateTimeEdit* m_since;
    QCheckBox* m_useUntil;
    QDateTimeEdit* m_until;
    QCheckBox* m_journal;
    QPushButton* m_export;
    QTableView* m_table;
    QPlainTextEdit* m_detail;
    QTableWidget* m_health;
    QLabel* m_status;
    QLabel* m_listenerOff;  // "listener off — online state unknown (start it)"
    QTimer* m_reloadLater;
    QTimer* m_healthTimer;
    int m_generation = 0;
    int m_pendingReads = 0;
    bool m_healthSoon = false;
    QString m_readError;
    mutable QString m_partsTyped;  // the device box text m_deviceParts were found for
    mutable QStringList m_deviceParts;
    QString m_notice;  // the journal's last notice (its file opened again)
    BackgroundRunner m_runner;  // last: its work ends before the members it may read
};
