/*
 * Asks for a password twice and for how to apply it. OK goes through acceptIfValid(), which
 * accepts only a non-empty password whose two entries match; Cancel skips the checks. The caller
 * then reads password() and changeOnTerminals(), and has to do so while handling the acceptance,
 * because the dialog deletes itself on closing.
 */
#include "console/fleet/FleetPasswordDialog.h"

#include "console/widgets/Dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QRadioButton>

FleetPasswordDialog::FleetPasswordDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FleetPasswordDialog"));
    setWindowTitle(tr("设置密码"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("edtFleetPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_repeat = new QLineEdit(this);
    m_repeat->setObjectName(QStringLiteral("edtFleetPasswordRepeat"));
    m_repeat->setEchoMode(QLineEdit::Password);
    m_change = new QRadioButton(tr("在终端上修改密码（终端接受后保存到钥匙串）"), this);
    m_change->setObjectName(QStringLiteral("rdoChangeOnTerminals"));
    // Two radio buttons under one parent exclude each other, so changeOnTerminals() needs to ask
    // only this one.
    m_change->setChecked(true);
    m_storeOnly = new QRadioButton(tr("只保存到钥匙串（终端已使用此密码）"), this);
    m_storeOnly->setObjectName(QStringLiteral("rdoStoreOnly"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* form = new QFormLayout(this);
    form->addRow(tr("密码"), m_password);
    form->addRow(tr("再次输入"), m_repeat);
    form->addRow(m_change);
    form->addRow(m_storeOnly);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &FleetPasswordDialog::acceptIfValid);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString FleetPasswordDialog::password() const
{
    // Untrimmed: a leading or trailing space is part of the password, and a lone space passes the
    // empty check.
    return m_password->text();
}

bool FleetPasswordDialog::changeOnTerminals() const
{
    return m_change->isChecked();
}

void FleetPasswordDialog::acceptIfValid()
{
    if (m_password->text().isEmpty()) {
        Dialogs::showError(this, tr("请输入密码"));
        return;
    }
    if (m_password->text() != m_repeat->text()) {
        Dialogs::showError(this, tr("两次输入的密码不一致"));
        return;
    }
    accept();
}
