/*
 * Runs acceptance checks on the listed terminals and shows them as a coloured matrix, one row per
 * terminal and one column per check. start gathers devices, passwords and options on the GUI
 * thread, then gives the run to the worker. The worker touches no widget: its sinks post each
 * result back to show, and finished restores the buttons at the end. m_results and the matrix rows
 * share one order, which showChosen relies on to find the check behind a cell. Results stay
 * between runs, so a partial recheck updates rows in place.
 */
#include "console/fleet/AcceptanceWindow.h"

#include "fleet/Inventory.h"
#include "fleet/KeyringPasswordStore.h"
#include "fleet/RunPasswords.h"
#include "history/AcceptanceRun.h"
#include "history/AcceptanceTexts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Colours the name cell by the terminal's overall result; the overload below uses the same three
// colours for single checks.
QColor cellColour(TerminalAcceptance::Result result)
{
    switch (result) {
    case TerminalAcceptance::Result::Passed:
        return QColor(0xB8, 0xE6, 0xB0);
    case TerminalAcceptance::Result::Failed:
        return QColor(0xF4, 0xA8, 0xA8);
    case TerminalAcceptance::Result::Incomplete:
        // Leaves the switch for the amber return, which also serves as the function's final value.
        break;
    }
    return QColor(0xFF, 0xD5, 0x80);
}

QColor cellColour(const std::optional<bool>& ok)
{
    if (!ok)
        return QColor(0xFF, 0xD5, 0x80);  // amber: not judged
    return *ok ? QColor(0xB8, 0xE6, 0xB0) : QColor(0xF4, 0xA8, 0xA8);
}

// An empty optional means the check gave no verdict, which is kept apart from a failure.
QString cellText(const std::optional<bool>& ok)
{
    if (!ok)
        return AcceptanceWindow::tr("未判断");
    return *ok ? AcceptanceWindow::tr("通过") : AcceptanceWindow::tr("未通过");
}

}  // namespace

AcceptanceWindow::AcceptanceWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("AcceptanceWindow"));
    setWindowTitle(tr("验收检查"));

    const QStringList checks = TerminalAcceptance::checkNames();
    // Column 0 holds the terminal's name, so check number n sits in column n + 1. show and
    // showChosen use the same offset.
    m_matrix = new QTableWidget(0, int(checks.size()) + 1, this);
    m_matrix->setObjectName(QStringLiteral("tblAcceptance"));
    QStringList headers{tr("终端")};
    for (const QString& check : checks)
        headers << AcceptanceTexts::checkTitle(check);
    m_matrix->setHorizontalHeaderLabels(headers);
    m_matrix->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_matrix->setSelectionMode(QAbstractItemView::SingleSelection);
    m_matrix->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_matrix->verticalHeader()->hide();

    m_detail = new QLabel(this);
    m_detail->setObjectName(QStringLiteral("lblDetail"));
    m_detail->setWordWrap(true);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("lblHint"));
    m_hint->setWordWrap(true);
    m_status = new QLabel(tr("按“全部检查”开始。"), this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_status->setWordWrap(true);

    m_wait = new QCheckBox(tr("等待测试识别（秒）"), this);
    m_wait->setObjectName(QStringLiteral("chkWait"));
    m_waitSeconds = new QSpinBox(this);
    m_waitSeconds->setObjectName(QStringLiteral("spnWait"));
    m_waitSeconds->setRange(5, 3600);
    m_waitSeconds->setValue(120);
    m_noRoster = new QCheckBox(tr("无人员登记"), this);
    m_noRoster->setObjectName(QStringLiteral("chkNoRoster"));
    m_noRoster->setToolTip(tr("现场不在终端上登记人员：空的人员名单也算通过，并随结果一起记录。"));
    m_checkAll = new QPushButton(tr("全部检查"), this);
    m_checkAll->setObjectName(QStringLiteral("btnCheckAll"));
    m_checkFailed = new QPushButton(tr("重新检查未通过的"), this);
    m_checkFailed->setObjectName(QStringLiteral("btnCheckFailed"));
    m_stop = new QPushButton(tr("停止"), this);
    m_stop->setObjectName(QStringLiteral("btnStop"));
    // Stop is enabled only while a run is under way; start and finished switch it opposite to the
    // two check buttons.
    m_stop->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_checkAll);
    buttons->addWidget(m_checkFailed);
    buttons->addWidget(m_wait);
    buttons->addWidget(m_waitSeconds);
    buttons->addWidget(m_noRoster);
    buttons->addStretch(1);
    buttons->addWidget(m_stop);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_matrix, 1);
    layout->addWidget(m_detail);
    layout->addWidget(m_hint);
    layout->addWidget(m_status);
    resize(900, 480);

    connect(m_checkAll, &QPushButton::clicked, this, &AcceptanceWindow::checkAll);
    connect(m_checkFailed, &QPushButton::clicked, this, &AcceptanceWindow::checkFailed);
    connect(m_stop, &QPushButton::clicked, this, &AcceptanceWindow::stop);
    // Connected to the current cell, so moving with the keyboard updates the detail just as a
    // click does.
    connect(m_matrix, &QTableWidget::currentCellChanged, this, &AcceptanceWindow::showChosen);
}

AcceptanceWindow::~AcceptanceWindow() = default;

QString AcceptanceWindow::menuText()
{
    return tr("验收检查…");
}

void AcceptanceWindow::checkAll()
{
    start(false);
}

void AcceptanceWindow::checkFailed()
{
    start(true);
}

void AcceptanceWindow::stop()
{
    // Only asks the run to end. The buttons change back in finished, not here.
    m_runner.cancel();
}

void AcceptanceWindow::start(bool onlyFailed)
{
    // One run at a time: a second call while the worker is busy is dropped, not queued.
    if (m_runner.isBusy())
        return;
    // Names to check again; an empty list means every device in the filter below.
    QStringList wanted;
    if (onlyFailed) {
        for (const TerminalAcceptance& result : std::as_const(m_results))
            if (!result.passed())
                wanted << result.terminal;
        // Must return here: going on with an empty list would check all terminals instead of none.
        if (wanted.isEmpty()) {
            m_status->setText(tr("没有未通过的终端。"));
            return;
        }
    }
    // The device list and the keyring answer on this thread (short local waits); the terminals are reached by
    // the worker.
    Inventory inventory;
    QString error;
    QList<FleetDevice> devices;
    if (inventory.open(Inventory::defaultPath(), &error))
        for (const FleetDevice& device : inventory.list(&error))
            if (wanted.isEmpty() || wanted.contains(device.name))
                devices << device;
    // An empty error tells a list without matching devices from one that could not be read.
    if (devices.isEmpty()) {
        m_status->setText(error.isEmpty() ? tr("设备列表是空的：请先在“设备”→“设备列表…”中添加终端")
                                          : tr("无法打开设备列表：%1").arg(error));
        return;
    }
    KeyringPasswordStore keyring;
    const QList<FleetTarget> targets = targetsWithPasswords(devices, std::nullopt, &keyring);

    AcceptanceOptions options = AcceptanceOptions::fromSettings();
    // Without the tick, the wait from the settings stays in force; with it, the box's seconds
    // replace that value.
    if (m_wait->isChecked())
        options.waitEvent = std::chrono::seconds(m_waitSeconds->value());
    options.noRoster = m_noRoster->isChecked();
    m_checkAll->setEnabled(false);
    m_checkFailed->setEnabled(false);
    m_stop->setEnabled(true);
    m_status->setText(tr("正在检查…"));

    BackgroundRunner* runner = &m_runner;
    // Options and targets are captured by value, so changes made in the window during a run do not
    // reach it.
    m_runner.run(
        [this, runner, options, targets](std::stop_token stop) {
            AcceptanceRun run(options);
            // Passes a stop request on to the run. Declared after run, so it is destroyed first
            // and cannot call cancel on a run that is gone.
            const std::stop_callback cancel(stop, [&run] { run.cancel(); });
            // The sink posts a copy of the result, as the reference may not last until the GUI
            // thread gets to it.
            run.setResultSink(
                [this, runner](const TerminalAcceptance& result) { runner->post([this, result] { show(result); }); });
            run.setWaitSink([this, runner](const QStringList& terminals) {
                runner->post([this, terminals] {
                    m_status->setText(
                        tr("正在等待测试识别：%1。请在这些终端上识别一次。").arg(terminals.join(QLatin1String(", "))));
                });
            });
            return run.run(targets).size();
        },
        [this](qsizetype) { finished(); });
}

void AcceptanceWindow::show(const TerminalAcceptance& result)
{
    qsizetype row = 0;
    // The terminal's name is the key: a known name reuses its row, and a new one ends the loop at
    // size() and is appended.
    while (row < m_results.size() && m_results[row].terminal != result.terminal)
        ++row;
    if (row == m_results.size()) {
        // The list and the matrix grow together, which keeps their row numbers equal.
        m_results << result;
        m_matrix->insertRow(int(row));
    } else {
        m_results[row] = result;
    }
    auto* name = new QTableWidgetItem(result.terminal);
    name->setToolTip(QStringLiteral("%1 %2").arg(result.ip, result.serial));
    name->setBackground(cellColour(result.result()));
    // The table owns its items and deletes the one being replaced, so a recheck needs no cleanup.
    m_matrix->setItem(int(row), 0, name);
    const QStringList checks = TerminalAcceptance::checkNames();
    for (qsizetype column = 0; column < checks.size(); ++column) {
        const AcceptanceCheck* check = result.find(checks[column]);
        // A check absent from the result is treated like one without a verdict: amber, with an
        // empty code and no tooltip.
        const std::optional<bool> ok = check ? check->ok : std::nullopt;
        auto* item = new QTableWidgetItem(cellText(ok));
        item->setBackground(cellColour(ok));
        item->setData(Qt::UserRole, check ? check->code : QString());
        if (check)
            item->setToolTip(AcceptanceTexts::detail(*check));
        m_matrix->setItem(int(row), int(column) + 1, item);
    }
    // Replacing items does not move the current cell, so no signal would refresh the detail of a
    // chosen cell whose result has just changed.
    showChosen();
}

void AcceptanceWindow::showChosen()
{
    const int row = m_matrix->currentRow();
    const int column = m_matrix->currentColumn();
    // The current row and column are -1 when nothing is chosen, and column 0 is the name, which
    // has no check behind it.
    if (row < 0 || row >= m_results.size() || column < 1) {
        m_detail->clear();
        m_hint->clear();
        return;
    }
    // Column 3, for example, reads check name 2.
    const AcceptanceCheck* check = m_results[row].find(TerminalAcceptance::checkNames().value(column - 1));
    m_detail->setText(check ? AcceptanceTexts::detail(*check) : QString());
    const QString hint = check ? AcceptanceTexts::hint(*check) : QString();
    m_hint->setText(hint.isEmpty() ? QString() : tr("提示：%1").arg(hint));
}

void AcceptanceWindow::finished()
{
    m_checkAll->setEnabled(true);
    m_checkFailed->setEnabled(true);
    m_stop->setEnabled(false);
    // Set after the last progress text, which it replaces; listeners to checkFinished then find
    // the buttons and status already settled.
    m_status->setText(summary());
    Q_EMIT checkFinished();
}

QString AcceptanceWindow::summary() const
{
    qsizetype passed = 0;
    qsizetype incomplete = 0;
    qsizetype failed = 0;
    // Counts every row held, not just those of the last run: if 8 of 10 passed and a recheck of
    // the other two passes one, the text says 9 / 10.
    for (const TerminalAcceptance& result : std::as_const(m_results)) {
        switch (result.result()) {
        case TerminalAcceptance::Result::Passed:
            ++passed;
            break;
        case TerminalAcceptance::Result::Incomplete:
            ++incomplete;
            break;
        case TerminalAcceptance::Result::Failed:
            ++failed;
            break;
        }
    }
    return tr("%1 / %2 台终端通过，%3 台未完成，%4 台未通过")
        .arg(passed)
        .arg(m_results.size())
        .arg(incomplete)
        .arg(failed);
}
