#pragma once

#include "fleet/FleetDevice.h"

#include <QDialog>

class QLineEdit;
class QSpinBox;

// Name, address, port, tags and note of one terminal, for adding it to the device list by hand.
class FleetDeviceDialog : public QDialog {
    Q_OBJECT
public:
    explicit FleetDeviceDialog(QWidget* parent);
    FleetDevice device() const;

private:
    void acceptIfValid();

    QLineEdit* m_name;
    QLineEdit* m_ip;
    QSpinBox* m_port;
    QLineEdit* m_tags;
    QLineEdit* m_note;
};
