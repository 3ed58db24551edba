#pragma once

#include "history/HistoryRepeat.h"

#include <QDialog>
#include <QHash>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;

// Asks what a repeat needs that the history does not keep: the target (the same terminal or another), the
// terminal's password (the chosen terminal's keyring entry when the device list knows it), every secret of
// the call and every picture it sent; and shows the arguments it will send.
class RepeatDialog : public QDialog {
    Q_OBJECT
public:
    RepeatDialog(RepeatPlan plan, const QStringList& terminals, QWidget* parent = nullptr);

    // After acceptance: the plan with everything given, the target and the terminal password.
    const RepeatPlan& plan() const { return m_plan; }
    QString target() const;
    QString password() const;

    void accept() override;

private:
    // The chosen terminal's keyring password when the device list knows the address, else the factory one.
    void prefillPassword();

    RepeatPlan m_plan;
    QComboBox* m_target = nullptr;
    QLineEdit* m_password = nullptr;
    QLabel* m_passwordSource = nullptr;
    QTreeWidget* m_args = nullptr;
    QHash<QString, QLineEdit*> m_secrets;
    QHash<QString, QLineEdit*> m_pictures;
};
