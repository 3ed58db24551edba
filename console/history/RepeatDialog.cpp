/*
 * Builds the form that completes a repeat plan, then hands it back through plan(), target() and
 * password() once accept() has succeeded. The constructor lays out one input for each secret and
 * each picture the plan lists, and keeps these boxes in two hashes keyed by argument name.
 * Changing the target runs prefillPassword(), which looks the address up in the inventory and then
 * in the keyring. accept() walks both hashes and writes what was entered into a copy of the plan,
 * so the stored plan changes only when everything could be read.
 */
#include "console/history/RepeatDialog.h"

#include "base/AppSettings.h"
#include "client/TerminalPorts.h"
#include "console/widgets/Dialogs.h"
#include "fleet/Inventory.h"
#include "fleet/KeyringPasswordStore.h"
#include "history/ExchangeMask.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

RepeatDialog::RepeatDialog(RepeatPlan plan, const QStringList& terminals, QWidget* parent)
    : QDialog(parent)
    , m_plan(std::move(plan))
{
    setObjectName(QStringLiteral("RepeatDialog"));
    setWindowTitle(tr("重复操作 %1").arg(m_plan.call.op));
    auto* form = new QFormLayout(this);

    m_target = new QComboBox(this);
    m_target->setObjectName(QStringLiteral("cbbTarget"));
    // A cloud call keeps its single fixed target. For a terminal the operator may pick from the
    // list or type an address that is not in it.
    m_target->setEditable(!m_plan.cloud);
    m_target->addItem(m_plan.target);
    if (!m_plan.cloud) {
        for (const QString& terminal : terminals)
            if (terminal != m_plan.target)
                m_target->addItem(terminal);
    }
    form->addRow(m_plan.cloud ? tr("云平台") : tr("目标终端"), m_target);

    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("edtPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_passwordSource = new QLabel(this);
    m_passwordSource->setObjectName(QStringLiteral("lblPasswordSource"));
    if (!m_plan.cloud) {
        form->addRow(tr("终端密码"), m_password);
        form->addRow(QString(), m_passwordSource);
        // Runs once by hand because the signal is connected only on the next line, after the combo
        // box has been filled. Both the password box and the source label must exist by now, since
        // the function writes to them.
        prefillPassword();
        connect(m_target, &QComboBox::currentTextChanged, this, &RepeatDialog::prefillPassword);
    } else {
        // The hidden boxes are still created, so password() can read its box for a cloud plan too.
        m_password->hide();
        m_passwordSource->hide();
    }

    // What goes out: the arguments as kept, secrets and pictures as marks until given below.
    m_args = new QTreeWidget(this);
    m_args->setObjectName(QStringLiteral("repeatArgs"));
    m_args->setColumnCount(2);
    m_args->setHeaderLabels({tr("参数"), tr("将发送的值")});
    m_args->setRootIsDecorated(false);
    for (const auto& [name, value] : m_plan.call.args) {
        // The secret test comes first, then the picture test. Any other argument is shown through
        // maskValue(), so the tree holds display text only and is not read back in accept().
        const QString shown = m_plan.secrets.contains(name) ? tr("（下方输入的值）")
            : m_plan.payloads.contains(name)                ? tr("（下方选择的图片）")
                                                            : ExchangeMask::maskValue(name, value);
        auto* item = new QTreeWidgetItem(m_args, {name, shown});
        item->setToolTip(1, shown);
    }
    m_args->setMaximumHeight(160);
    form->addRow(tr("参数"), m_args);

    for (const QString& name : m_plan.secrets) {
        auto* box = new QLineEdit(this);
        box->setObjectName(QStringLiteral("edtSecret_") + name);
        box->setEchoMode(QLineEdit::Password);
        form->addRow(tr("%1（历史中未保存，请重新输入）").arg(name), box);
        // The argument name is the key under which accept() supplies the value to the plan.
        m_secrets.insert(name, box);
    }
    for (const QString& name : m_plan.payloads) {
        auto* row = new QWidget(this);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* box = new QLineEdit(row);
        box->setObjectName(QStringLiteral("edtPicture_") + name);
        auto* choose = new QPushButton(tr("选择…"), row);
        layout->addWidget(box);
        layout->addWidget(choose);
        // The box is captured as a pointer by value; it belongs to the row inside this dialog, so
        // it is there whenever the button can be clicked. Cancelling the file choice gives an
        // empty path and leaves the earlier one in place.
        connect(choose, &QPushButton::clicked, this, [this, box] {
            const QString path = Dialogs::getOpenFileName(this, tr("图片 (*.jpg *.jpeg *.bmp)"));
            if (!path.isEmpty())
                box->setText(path);
        });
        form->addRow(tr("%1（图片，请重新选择）").arg(name), row);
        m_pictures.insert(name, box);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("发送"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &RepeatDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &RepeatDialog::reject);
    form->addRow(buttons);
}

// Works in two steps: it first sets the factory password and its label, then replaces them as more
// is found out. An early return therefore leaves a usable default. It runs on every change of the
// target text and overwrites what the password box held.
void RepeatDialog::prefillPassword()
{
    QString ip = target();
    int port = TerminalPorts::kLan;
    if (const qsizetype colon = ip.lastIndexOf(QLatin1Char(':')); colon > 0) {
        port = ip.mid(colon + 1).toInt();
        ip = ip.left(colon);
    }
    m_password->setText(AppSettings::factoryPassword());
    m_passwordSource->setText(tr("出厂密码（设备列表中没有这台终端）"));
    Inventory inventory;
    QString error;
    // The file is checked before open() is called, so without an inventory file the lookup ends
    // here with the factory password.
    if (ip.isEmpty() || !QFileInfo::exists(Inventory::defaultPath()) ||
        !inventory.open(Inventory::defaultPath(), &error))
        return;
    const std::optional<FleetDevice> device = inventory.findByAddress(ip, port);
    if (!device)
        return;
    // The keyring answers on this thread (a short local wait), as for every run from the device list.
    KeyringPasswordStore keyring;
    const PasswordStore::ReadResult read = keyring.read(PasswordStore::passwordKey(device->name));
    // Only Found changes the password. The other outcomes keep the factory one and alter just the
    // label, so the operator can tell a missing entry from a keyring that could not be read.
    if (read.lookup == PasswordStore::Lookup::Found) {
        m_password->setText(read.password);
        m_passwordSource->setText(tr("钥匙串中 %1 的密码").arg(device->name));
    } else if (read.lookup == PasswordStore::Lookup::Missing) {
        m_passwordSource->setText(tr("出厂密码（钥匙串中没有 %1 的密码）").arg(device->name));
    } else {
        m_passwordSource->setText(tr("出厂密码（无法读取钥匙串：%1）").arg(read.error));
    }
}

QString RepeatDialog::target() const
{
    return m_target->currentText().trimmed();
}

QString RepeatDialog::password() const
{
    return m_password->text();
}

// Leaves the dialog open, with all input kept, when the target is empty or a picture cannot be
// read.
void RepeatDialog::accept()
{
    if (target().isEmpty()) {
        Dialogs::showMessage(this, tr("请填写目标终端的地址。"));
        return;
    }
    // Works on a copy: if the second of two pictures fails, the first has gone into the copy only
    // and m_plan is unchanged for the next attempt.
    RepeatPlan plan = m_plan;
    for (auto it = m_pictures.cbegin(); it != m_pictures.cend(); ++it) {
        QString error;
        const QString base64 = HistoryRepeat::pictureBase64(it.value()->text(), &error);
        // An empty result counts as failure, which also covers a picture box left blank. Secrets
        // below get no such check and are supplied even when empty.
        if (base64.isEmpty()) {
            Dialogs::showMessage(this, tr("无法读取图片：%1").arg(error));
            return;
        }
        plan.supply(it.key(), base64);
    }
    for (auto it = m_secrets.cbegin(); it != m_secrets.cend(); ++it)
        plan.supply(it.key(), it.value()->text());
    m_plan = std::move(plan);
    QDialog::accept();
}
