#pragma once

#include "fleet/PlanTask.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTreeWidget;

// What a run will send, before anything is sent: per terminal each step with its arguments as they go out
// (callback URLs with the host each terminal is given, and where that host comes from). A callback URL that
// no listener here serves is marked, and going on then takes the explicit "send anyway". Accepting goes on.
class RunPreviewDialog : public QDialog {
    Q_OBJECT
public:
    RunPreviewDialog(const QString& title, QWidget* parent);

    void addTerminal(const FleetTarget& target, const PlanTask::Resolved& resolved);
    // How many callback URLs of the run nothing here serves.
    int unservedCallbacks() const { return m_unserved; }

    // A finding in the interface language.
    static QString findingText(const CallbackFinding& finding);

private:
    QTreeWidget* m_tree;
    QLabel* m_warning;
    QPushButton* m_goOn;
    int m_unserved = 0;
};
