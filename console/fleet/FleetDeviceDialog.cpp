/*
 * Builds the form for one device record and turns its boxes back into a FleetDevice. The
 * constructor keeps a copy of the device being changed, or a default one, in m_base, and fills the
 * boxes only when a device was given. device() lays the box contents over that copy, and
 * acceptIfValid() checks the result of device(), so the checks see the same trimmed values the
 * caller will read. OK closes the dialog only through acceptIfValid(); Cancel rejects without
 * checks.
 */
#include "console/fleet/FleetDeviceDialog.h"

#include "base/Ipv4Address.h"
#include "client/TerminalPorts.h"
#include "console/widgets/AddressTexts.h"
#include "console/widgets/Dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>

FleetDeviceDialog::FleetDeviceDialog(QWidget* parent, const std::optional<FleetDevice>& existing)
    : QDialog(parent)
    , m_base(existing.value_or(FleetDevice()))
{
    setObjectName(QStringLiteral("FleetDeviceDialog"));
    setWindowTitle(existing ? tr("编辑设备") : tr("添加设备"));
    // The dialog deletes itself on closing, so a caller has to read device() while handling the
    // acceptance, not later.
    setAttribute(Qt::WA_DeleteOnClose);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("edtDeviceName"));
    m_ip = new QLineEdit(this);
    m_ip->setObjectName(QStringLiteral("edtDeviceIp"));
    m_port = new QSpinBox(this);
    m_port->setObjectName(QStringLiteral("spnDevicePort"));
    m_port->setRange(1, 65535);
    // Must follow setRange(), since a QSpinBox starts with 0 to 99 and would clamp a larger port
    // to 99.
    m_port->setValue(TerminalPorts::kLan);
    m_tags = new QLineEdit(this);
    m_tags->setObjectName(QStringLiteral("edtDeviceTags"));
    m_tags->setPlaceholderText(tr("用逗号分开"));
    m_note = new QLineEdit(this);
    m_note->setObjectName(QStringLiteral("edtDeviceNote"));
    m_serial = new QLineEdit(this);
    m_serial->setObjectName(QStringLiteral("edtDeviceSerial"));
    m_serial->setPlaceholderText(tr("读序列号后自动填写"));
    if (existing) {
        m_name->setText(existing->name);
        m_ip->setText(existing->ip);
        m_port->setValue(existing->port);
        m_tags->setText(existing->tags.join(QStringLiteral(", ")));
        m_note->setText(existing->note);
        m_serial->setText(existing->serial);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* form = new QFormLayout(this);
    form->addRow(tr("名称"), m_name);
    form->addRow(tr("地址"), m_ip);
    form->addRow(tr("端口"), m_port);
    form->addRow(tr("标签"), m_tags);
    form->addRow(tr("备注"), m_note);
    form->addRow(tr("序列号"), m_serial);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &FleetDeviceDialog::acceptIfValid);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

FleetDevice FleetDeviceDialog::device() const
{
    FleetDevice device = m_base;
    device.name = m_name->text().trimmed();
    device.ip = m_ip->text().trimmed();
    device.port = m_port->value();
    device.tags.clear();
    // For "a, ,b," the split drops the empty end, the trim test drops the blank middle, and the
    // tags become a and b.
    for (const QString& tag : m_tags->text().split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!tag.trimmed().isEmpty())
            device.tags << tag.trimmed();
    device.note = m_note->text();
    device.serial = m_serial->text().trimmed();
    return device;
}

void FleetDeviceDialog::acceptIfValid()
{
    const FleetDevice d = device();
    if (d.name.isEmpty()) {
        Dialogs::showError(this, tr("请输入设备名称"));
        return;
    }
    if (!Ipv4Address::isValid(d.ip)) {
        Dialogs::showError(this, AddressTexts::notIpv4(d.ip));
        return;
    }
    // The test ignores case, so "All" and "ALL" are refused as well as "all".
    if (d.name.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0 || d.name.contains(QLatin1Char(','))) {
        Dialogs::showError(this, tr("设备名称不能是“all”，也不能含逗号，否则无法按名称选择它"));
        return;
    }
    accept();
}
