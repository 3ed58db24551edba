#pragma once

#include "fleet/FleetDevice.h"

#include <QDialog>
#include <optional>

class QLineEdit;
class QSpinBox;

// Name, address, port, tags, note and serial of one terminal, for adding it to the device list by hand or
// changing one that is there (`existing`).
class FleetDeviceDialog : public QDialog {
    Q_OBJECT
public:
    explicit FleetDeviceDialog(QWidget* parent, const std::optional<FleetDevice>& existing = std::nullopt);
    // What the boxes hold, over the device being changed (its id, times and last result stay).
    FleetDevice device() const;

private:
    void acceptIfValid();

    QLineEdit* m_name;
    QLineEdit* m_ip;
    QSpinBox* m_port;
    QLineEdit* m_tags;
    QLineEdit* m_note;
    QLineEdit* m_serial;
    FleetDevice m_base;
};
