#pragma once

#include "console/widgets/BackgroundRunner.h"
#include "fleet/Scanner.h"

#include <QDialog>
#include <memory>

class Inventory;
class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

// Discovery from the fleet window: ranges to scan, the terminals as they are found, and "add selected" into
// the device list. The scan runs on threads of its own; results come back to the GUI thread.
class FleetScanDialog : public QDialog {
    Q_OBJECT
public:
    FleetScanDialog(Inventory& inventory, QWidget* parent);
    ~FleetScanDialog() override;

    bool isScanning() const { return m_scanning; }

Q_SIGNALS:
    void scanFinished();
    void devicesAdded(int count);

private:
    void startOrStop();
    void onHit(const ScanHit& hit);
    void onDone();
    void addSelected();

    Inventory& m_inventory;
    std::shared_ptr<Scanner> m_scanner;
    bool m_scanning = false;
    QList<ScanHit> m_hits;

    QLineEdit* m_ranges;
    QCheckBox* m_force;
    QPushButton* m_start;
    QProgressBar* m_progress;
    QTableWidget* m_table;
    QPushButton* m_add;
    BackgroundRunner m_runner;  // last: the scan ends before the members its steps show in
};
