#pragma once

#include "fleet/PlanTask.h"

#include <QDialog>

class QTreeWidget;

// What a run will send, before anything is sent: per terminal each step with its arguments as they go out
// (callback URLs with the host each terminal is given, and where that host comes from). Accepting goes on.
class RunPreviewDialog : public QDialog {
    Q_OBJECT
public:
    RunPreviewDialog(const QString& title, QWidget* parent);

    void addTerminal(const FleetTarget& target, const PlanTask::Resolved& resolved);

private:
    QTreeWidget* m_tree;
};
