#pragma once

#include "client/ExchangeRecord.h"
#include "console/widgets/BackgroundRunner.h"
#include "fleet/FleetDevice.h"

#include <QDialog>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class RosterStore;

// "Copy from a terminal": the persons given (or all of the roster) with their faces, read on a worker.
class RosterCopyDialog : public QDialog {
    Q_OBJECT

public:
    // `history` is told about every exchange with the terminals.
    RosterCopyDialog(std::shared_ptr<RosterStore> store, ExchangeObserver history, QWidget* parent = nullptr);

signals:
    void copied(int count);

private:
    void run();

    std::shared_ptr<RosterStore> m_store;
    ExchangeObserver m_history;
    QList<FleetDevice> m_devices;
    QComboBox* m_device;
    QLineEdit* m_ids;
    QLineEdit* m_password;
    QPushButton* m_copyButton;
    QLabel* m_status;
    BackgroundRunner m_runner;  // last: its work ends before the members it may read
};
