#include "console/fleet/FleetDeviceDialog.h"

#include "client/TerminalPorts.h"
#include "console/widgets/Dialogs.h"
#include "fleet/Ipv4Range.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>

FleetDeviceDialog::FleetDeviceDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FleetDeviceDialog"));
    setWindowTitle(tr("添加设备"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("edtDeviceName"));
    m_ip = new QLineEdit(this);
    m_ip->setObjectName(QStringLiteral("edtDeviceIp"));
    m_port = new QSpinBox(this);
    m_port->setObjectName(QStringLiteral("spnDevicePort"));
    m_port->setRange(1, 65535);
    m_port->setValue(TerminalPorts::kLan);
    m_tags = new QLineEdit(this);
    m_tags->setObjectName(QStringLiteral("edtDeviceTags"));
    m_tags->setPlaceholderText(tr("用逗号分开"));
    m_note = new QLineEdit(this);
    m_note->setObjectName(QStringLiteral("edtDeviceNote"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* form = new QFormLayout(this);
    form->addRow(tr("名称"), m_name);
    form->addRow(tr("地址"), m_ip);
    form->addRow(tr("端口"), m_port);
    form->addRow(tr("标签"), m_tags);
    form->addRow(tr("备注"), m_note);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &FleetDeviceDialog::acceptIfValid);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

FleetDevice FleetDeviceDialog::device() const
{
    FleetDevice device;
    device.name = m_name->text().trimmed();
    device.ip = m_ip->text().trimmed();
    device.port = m_port->value();
    for (const QString& tag : m_tags->text().split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!tag.trimmed().isEmpty())
            device.tags << tag.trimmed();
    device.note = m_note->text();
    return device;
}

void FleetDeviceDialog::acceptIfValid()
{
    const FleetDevice d = device();
    QString error;
    if (d.name.isEmpty()) {
        Dialogs::showError(this, tr("请输入设备名称"));
        return;
    }
    if (!Ipv4Range::parse(d.ip, &error) || d.ip.contains(QLatin1Char('/'))) {
        Dialogs::showError(this, tr("“%1”不是 IPv4 地址").arg(d.ip));
        return;
    }
    accept();
}
