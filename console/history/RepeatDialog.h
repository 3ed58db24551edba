#pragma once

#include "history/HistoryRepeat.h"

#include <QDialog>
#include <QHash>
#include <QStringList>

class QComboBox;
class QLineEdit;

// Asks what a repeat needs that the history does not keep: the target (the same terminal or another), the
// terminal's password, every secret of the call and every picture it sent.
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
    RepeatPlan m_plan;
    QComboBox* m_target = nullptr;
    QLineEdit* m_password = nullptr;
    QHash<QString, QLineEdit*> m_secrets;
    QHash<QString, QLineEdit*> m_pictures;
};
