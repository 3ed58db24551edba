/*
 * Copies chosen persons from one terminal of the device list into the roster without blocking the
 * window. The constructor fills the terminal list from the inventory; run() settles the ids and
 * the password first, then gives m_runner a work lambda that holds its own copies of what it
 * needs. The result callback sorts the outcomes, writes the summary and emits copied(). The copy
 * button stays disabled between those two steps, so one dialog runs one copy at a time.
 */
#include "console/roster/RosterCopyDialog.h"

#include "client/FaceClient.h"
#include "fleet/Inventory.h"
#include "fleet/JobEngine.h"
#include "fleet/KeyringPasswordStore.h"
#include "fleet/RunPasswords.h"
#include "roster/CopyFromTerminal.h"
#include "roster/PhotoCheck.h"
#include "roster/RosterStore.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

RosterCopyDialog::RosterCopyDialog(std::shared_ptr<RosterStore> store, ExchangeObserver history, QWidget* parent)
    : QDialog(parent)
    , m_store(std::move(store))
    , m_history(std::move(history))
{
    setObjectName(QStringLiteral("rosterCopyDialog"));
    setWindowTitle(tr("从终端复制人员"));
    m_device = new QComboBox(this);
    m_device->setObjectName(QStringLiteral("deviceCombo"));
    m_ids = new QLineEdit(this);
    m_ids->setObjectName(QStringLiteral("idsEdit"));
    m_ids->setPlaceholderText(tr("人员ID，用逗号分隔；留空则为名单中的全部人员"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("passwordEdit"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(tr("留空则使用钥匙环中保存的密码"));
    m_copyButton = new QPushButton(tr("复制"), this);
    m_copyButton->setObjectName(QStringLiteral("copyButton"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_status->setWordWrap(true);
    auto* form = new QFormLayout(this);
    form->addRow(tr("终端："), m_device);
    form->addRow(tr("人员ID："), m_ids);
    form->addRow(tr("本次密码："), m_password);
    form->addRow(m_copyButton);
    form->addRow(m_status);
    resize(520, 220);

    Inventory inventory;
    QString error;
    if (inventory.open(Inventory::defaultPath(), &error))
        m_devices = inventory.list(&error);
    // The entries are added in the order of m_devices, so a combo index is also an index into that
    // list; run() relies on this.
    for (const FleetDevice& device : m_devices)
        m_device->addItem(QStringLiteral("%1  %2").arg(device.name, device.ip));
    // An empty list has two causes: a failed read shows its error text, an inventory without
    // devices shows the hint to add one.
    if (m_devices.isEmpty()) {
        m_copyButton->setEnabled(false);
        m_status->setText(error.isEmpty() ? tr("设备列表为空：请先在“设备”→“设备列表…”中添加终端") : error);
    }
    connect(m_copyButton, &QPushButton::clicked, this, &RosterCopyDialog::run);
}

void RosterCopyDialog::run()
{
    const int index = m_device->currentIndex();
    if (index < 0 || index >= m_devices.size())
        return;
    // Trimmed after the split, so "7, 8,," gives "7" and "8".
    QStringList ids = m_ids->text().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString& id : ids)
        id = id.trimmed();
    if (ids.isEmpty())
        for (const RosterPerson& person : m_store->persons())
            ids << person.id;
    // Still empty only when the box named nobody and the roster has no persons either.
    if (ids.isEmpty()) {
        m_status->setText(tr("请输入人员ID"));
        return;
    }
    KeyringPasswordStore keyring;
    // An empty box becomes nullopt rather than an empty string, which keeps "nothing typed"
    // distinct from a password for this run.
    const std::optional<QString> runPassword =
        m_password->text().isEmpty() ? std::nullopt : std::optional<QString>(m_password->text());
    const FleetTarget target = targetsWithPasswords({m_devices[index]}, runPassword, &keyring).first();
    // Checked before the work is started, so a password problem ends here with the button still
    // enabled.
    if (!target.passwordError.isEmpty()) {
        m_status->setText(target.passwordError);
        return;
    }
    // The early returns all lie above this line; from here on the result callback is what enables
    // the button again.
    m_copyButton->setEnabled(false);
    m_status->setText(tr("正在复制 %1 人…").arg(ids.size()));
    // Local copies let the work lambda do without `this`, and the shared pointer keeps the store
    // alive until the work is done.
    const std::shared_ptr<RosterStore> store = m_store;
    const ExchangeObserver history = m_history;
    const auto work = [store, target, ids, history] {
        // The client is created, set up, used and destroyed inside the work, so it is not shared
        // with the GUI thread.
        TFaceClient client;
        client.setHttpLimits(JobOptions::fromSettings().limits);
        client.bind(target.ip, target.password, target.port);
        client.setExchangeObserver(history);
        return CopyFromTerminal::copy(client, target.name, ids, *store, PhotoCheck(PhotoProfile::fromSettings()));
    };
    m_runner.run(work, [this](const QList<CopyResult>& results) {
        m_copyButton->setEnabled(true);
        int ok = 0;
        QStringList absent;
        QStringList failures;
        for (const CopyResult& result : results) {
            if (result.ok)
                ++ok;
            else if (result.absent)
                absent << result.personId;
            else
                failures << tr("%1：%2").arg(result.personId, result.message);
        }
        // Of five ids with three copied, one absent and one failed, the first line says 3 copied
        // and 1 failed; the absent id and the failure message follow on lines of their own.
        QString text = tr("已复制 %1 人，失败 %2 人").arg(ok).arg(failures.size());
        // Ids the terminal does not have are neither copied nor failed.
        if (!absent.isEmpty())
            text += QLatin1Char('\n') + tr("终端上没有：%1").arg(absent.join(QStringLiteral(", ")));
        if (!failures.isEmpty())
            text += QLatin1Char('\n') + failures.join(QLatin1Char('\n'));
        m_status->setText(text);
        // Emitted even when the count is 0, so a listener hears of a copy that brought nobody too.
        emit copied(ok);
    });
}
