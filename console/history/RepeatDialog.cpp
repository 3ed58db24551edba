#include "console/history/RepeatDialog.h"

#include "base/AppSettings.h"
#include "console/widgets/Dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

RepeatDialog::RepeatDialog(RepeatPlan plan, const QStringList& terminals, QWidget* parent)
    : QDialog(parent)
    , m_plan(std::move(plan))
{
    setObjectName(QStringLiteral("RepeatDialog"));
    setWindowTitle(tr("重复操作 %1").arg(m_plan.call.op));
    auto* form = new QFormLayout(this);

    m_target = new QComboBox(this);
    m_target->setObjectName(QStringLiteral("cbbTarget"));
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
    m_password->setText(AppSettings::factoryPassword());
    if (!m_plan.cloud)
        form->addRow(tr("终端密码"), m_password);
    else
        m_password->hide();

    for (const QString& name : m_plan.secrets) {
        auto* box = new QLineEdit(this);
        box->setObjectName(QStringLiteral("edtSecret_") + name);
        box->setEchoMode(QLineEdit::Password);
        form->addRow(tr("%1（历史中未保存，请重新输入）").arg(name), box);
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

QString RepeatDialog::target() const
{
    return m_target->currentText().trimmed();
}

QString RepeatDialog::password() const
{
    return m_password->text();
}

void RepeatDialog::accept()
{
    if (target().isEmpty()) {
        Dialogs::showMessage(this, tr("请填写目标终端的地址。"));
        return;
    }
    RepeatPlan plan = m_plan;
    for (auto it = m_pictures.cbegin(); it != m_pictures.cend(); ++it) {
        QString error;
        const QString base64 = HistoryRepeat::pictureBase64(it.value()->text(), &error);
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
