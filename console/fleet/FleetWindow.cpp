/*
 * Shows the stored terminals in a table and starts work on them: runs, edits, removals, password
 * storage and hand-over to the console. The inventory is the source of truth: handlers change it
 * and call refresh(), which rebuilds the rows, and a timer fills in the health columns from a
 * background read. Device names link rows back to inventory entries, so handlers look a device up
 * by name before acting on it. Runs pass through runTaskOn(), plans after a preview, and their
 * reports return through recordResults() into the inventory and the table.
 */
#include "console/fleet/FleetWindow.h"
#include "console/events/SessionEvents.h"

#include "base/AppSettings.h"
#include "client/TerminalPorts.h"
#include "console/fleet/FleetDeviceDialog.h"
#include "console/fleet/FleetPasswordDialog.h"
#include "console/fleet/FleetRunDialog.h"
#include "console/fleet/FleetScanDialog.h"
#include "console/fleet/RunPreviewDialog.h"
#include "console/widgets/ConsoleHost.h"
#include "console/widgets/Dialogs.h"
#include "console/widgets/FullTextCells.h"
#include "console/widgets/HandlerGuard.h"
#include "console/widgets/SessionFields.h"
#include "fleet/BuiltInTasks.h"
#include "fleet/DeviceChange.h"
#include "fleet/JobEngine.h"
#include "fleet/JournalHealth.h"
#include "fleet/KeyringPasswordStore.h"
#include "fleet/PlanTask.h"
#include "fleet/ResultWords.h"
#include "fleet/RunPasswords.h"
#include "history/HistoryEntry.h"
#include "roster/RosterStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <set>

namespace {

// The order must match both the header labels set in the constructor and the list of texts built
// in refresh(). ColumnCount has to stay last, since it gives the number of columns.
enum Column { Name, Address, Serial, Tags, Online, LastHeartbeat, LastResult, ColumnCount };

// Zero or a negative time means there is nothing to show and gives an empty cell; without the
// test, 0 would appear as a date around the start of 1970. Other values are converted to the
// computer's local time.
QString localTime(qint64 utcMs)
{
    return utcMs > 0 ? QDateTime::fromMSecsSinceEpoch(utcMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                     : QString();
}

}  // namespace

// The order of the last steps matters: the inventory is opened before refresh() lists it, and the
// table is filled before the remembered selection is looked up in it. The observer is asked for
// with the plan source, so runs of other kinds started here, such as time sync, go to the same
// one.
FleetWindow::FleetWindow(ConsoleHost& host, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
    , m_observer(host.historyObserver(HistorySource::plan))
{
    setObjectName(QStringLiteral("FleetWindow"));
    // Having a parent would otherwise embed this widget inside it; the flag makes it a separate
    // window that the parent still owns.
    setWindowFlag(Qt::Window);
    setWindowTitle(tr("设备列表"));
    resize(1100, 520);

    // Takes the handler as a member pointer so that the wiring of a click stands in one place,
    // inside runGuarded(). That matters for handlers such as applyConsoleSettings(), where
    // settingsProfile() can raise.
    const auto button = [this](const char* name, const QString& text, void (FleetWindow::*handler)()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, [this, handler] { runGuarded(this, [&] { (this->*handler)(); }); });
        return b;
    };
    auto* refreshButton = button("btnFleetRefresh", tr("刷新"), &FleetWindow::refresh);
    auto* scanButton = button("btnFleetScan", tr("扫描…"), &FleetWindow::scan);
    auto* addButton = button("btnFleetAdd", tr("添加…"), &FleetWindow::addDevice);
    auto* editButton = button("btnFleetEdit", tr("编辑…"), &FleetWindow::editDevice);
    auto* removeButton = button("btnFleetRemove", tr("删除"), &FleetWindow::removeDevices);
    auto* planButton = button("btnFleetRunPlan", tr("运行计划…"), &FleetWindow::runPlan);
    auto* consoleButton = button("btnFleetApplyConsole", tr("应用控制台当前设置"), &FleetWindow::applyConsoleSettings);
    auto* saveProfileButton =
        button("btnFleetSaveProfile", tr("把控制台设置存为计划…"), &FleetWindow::saveConsoleSettings);
    auto* timeButton = button("btnFleetSyncTime", tr("同步时间"), &FleetWindow::syncTime);
    auto* passwordButton = button("btnFleetSetPassword", tr("设置密码…"), &FleetWindow::setPassword);
    auto* openButton = button("btnFleetOpenInConsole", tr("在控制台中打开"), &FleetWindow::openInConsole);

    m_runPassword = new QLineEdit(this);
    m_runPassword->setObjectName(QStringLiteral("edtRunPassword"));
    m_runPassword->setEchoMode(QLineEdit::Password);
    m_runPassword->setPlaceholderText(tr("本次密码（留空则用钥匙串中的密码）"));
    m_continue = new QCheckBox(tr("步骤失败后继续"), this);
    m_continue->setObjectName(QStringLiteral("chkContinue"));

    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("deviceTable"));
    m_table->setHorizontalHeaderLabels(
        {tr("名称"), tr("地址"), tr("序列号"), tr("标签"), tr("在线"), tr("最后心跳"), tr("最后结果")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FullTextCells::install(m_table);
    // The clicked cell is ignored because editDevice() works from the selection, which the first
    // press of the double click has already set to that row.
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this] { runGuarded(this, [this] { editDevice(); }); });
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("fleetStatus"));

    auto* listButtons = new QHBoxLayout;
    for (QPushButton* b : {refreshButton, scanButton, addButton, editButton, removeButton, openButton})
        listButtons->addWidget(b);
    listButtons->addStretch(1);
    auto* runButtons = new QHBoxLayout;
    for (QPushButton* b : {planButton, consoleButton, saveProfileButton, timeButton, passwordButton})
        runButtons->addWidget(b);
    runButtons->addWidget(m_continue);
    runButtons->addWidget(m_runPassword, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(listButtons);
    layout->addWidget(m_table, 1);
    layout->addLayout(runButtons);
    layout->addWidget(m_status);

    QString error;
    // A failure here does not stop construction: the window still opens, with the reason in the
    // status line.
    if (!m_inventory.open(Inventory::defaultPath(), &error))
        m_status->setText(tr("无法打开设备列表：%1").arg(error));
    // Online state follows the heartbeats as the listener journals them.
    auto* healthTimer = new QTimer(this);
    healthTimer->setInterval(AppSettings::integer(QStringLiteral("fleet_health_refresh_ms")));
    connect(healthTimer, &QTimer::timeout, this, &FleetWindow::refreshHealth);
    healthTimer->start();
    // Has to come before the selection is restored, because the loop below searches rows that this
    // call creates. It also starts the first health read without waiting for the timer.
    refresh();
    // The selection of the last session, and this one's for the next.
    const QStringList remembered = SessionFields::list(QStringLiteral("deviceSelection"));
    // Devices are matched by name, so a row that moved since the last session is still found and a
    // name that is gone is passed over. Select without a clear flag adds to what is selected, so
    // several remembered devices end up selected together.
    for (int row = 0; row < m_table->rowCount(); ++row)
        if (remembered.contains(m_table->item(row, Name)->text()))
            m_table->selectionModel()->select(m_table->model()->index(row, Name),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The selection is read when the session ends, not when it changes, so what gets stored is the
    // state at that moment. With nothing selected, an empty list is stored.
    m_host.whenSessionEnds(this, [this] {
        QStringList names;
        for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
            names << m_table->item(index.row(), Name)->text();
        SessionFields::setList(QStringLiteral("deviceSelection"), names);
    });
}

// The run dialogs are children and would otherwise be deleted by the base class destructor, after
// m_inventory and the other members are gone. Deleting them in the body keeps the members alive
// for the signals still connected to this window.
FleetWindow::~FleetWindow()
{
    // Runs end here, while the device list still stands for their results.
    qDeleteAll(findChildren<FleetRunDialog*>());
}

QString FleetWindow::menuText()
{
    return tr("设备列表…");
}

// Rebuilds the table from the inventory. The health columns are first filled from the last known
// health, so they are not blank while the new background read is under way.
void FleetWindow::refresh()
{
    QString error;
    const QList<FleetDevice> devices = m_inventory.list(&error);
    // Kept in step with the rows built below: showHealth() takes the device for a row from the
    // same position in this list.
    m_devices = devices;
    // Names are noted before the cells are replaced, because a row number may stand for another
    // device once the list has changed.
    std::set<QString> selected;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        selected.insert(m_table->item(index.row(), Name)->text());
    m_table->setRowCount(static_cast<int>(devices.size()));
    for (int row = 0; row < devices.size(); ++row) {
        const FleetDevice& d = devices[row];
        // The port is shown only when it differs from the standard one, so a plain address in the
        // table means TerminalPorts::kLan.
        const QString address = d.port == TerminalPorts::kLan ? d.ip : QStringLiteral("%1:%2").arg(d.ip).arg(d.port);
        // One text per column, in enum order. The two empty ones create the items for Online and
        // LastHeartbeat, which showHealth() writes to without testing for null.
        const QStringList texts{d.name,
                                address,
                                d.serial,
                                d.tags.join(QStringLiteral(", ")),
                                QString(),
                                QString(),
                                ResultWords::lastResult(d)};
        for (int column = 0; column < ColumnCount; ++column)
            m_table->setItem(row, column, new QTableWidgetItem(texts[column]));
        if (selected.count(d.name))
            m_table->selectRow(row);
    }
    m_table->resizeColumnToContents(Serial);
    if (m_inventory.isOpen())
        m_status->setText(error.isEmpty() ? tr("%1 台设备").arg(devices.size()) : error);
    showHealth();
    refreshHealth();
}

// Called by the timer and by refresh(). A call made while a read is still out is dropped, not
// queued, so a slow journal cannot pile up reads.
void FleetWindow::refreshHealth()
{
    if (m_healthPending)
        return;
    m_healthPending = true;
    // The journal is read off the GUI thread; the window only ever shows what came back.
    using Read = std::pair<std::vector<DeviceHealth>, QString>;
    // The first function captures nothing and so cannot touch the window while it reads. The
    // second one has the window, stores the health and its error together, and only then shows
    // them and emits healthShown().
    m_runner.run(
        [] {
            QString error;
            std::vector<DeviceHealth> health = JournalHealth::read(&error);
            return Read{std::move(health), error};
        },
        [this](Read read) {
            m_healthPending = false;
            m_health = std::move(read.first);
            m_healthError = read.second;
            showHealth();
            Q_EMIT healthShown();
        });
}

// Writes m_health into the existing rows and reads nothing itself, so it can run both after a
// rebuild and after a background read.
void FleetWindow::showHealth()
{
    // Both bounds are tested so that the loop stays inside the device list and the table even if
    // their lengths differ.
    for (int row = 0; row < m_devices.size() && row < m_table->rowCount(); ++row) {
        const DeviceHealth* health = JournalHealth::find(m_health, m_devices[row]);
        QString online = tr("未知");
        // With the listener off no heartbeat can come: silence then says nothing about the terminal.
        if (health && health->lastHeartbeatUtcMs > 0 && (health->online || m_host.listenerRunning()))
            online = health->online ? tr("在线") : tr("离线");
        m_table->item(row, Online)->setText(online);
        m_table->item(row, LastHeartbeat)->setText(health ? localTime(health->lastHeartbeatUtcMs) : QString());
    }
    // A journal that could not be read takes precedence over the note that the listener is off,
    // since only one text fits in the status line.
    if (!m_healthError.isEmpty())
        m_status->setText(tr("无法读取事件日志：%1").arg(m_healthError));
    else if (!m_host.listenerRunning())
        m_status->setText(tr("%1 台设备。%2").arg(m_devices.size()).arg(SessionEvents::listenerOffText()));
}

// An empty selection means the whole inventory, so a caller that must not act on all devices has
// to test the selection first, as removeDevices() does. The devices are read from the inventory
// anew, not taken from m_devices.
QList<FleetDevice> FleetWindow::chosenDevices() const
{
    QList<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        rows << index.row();
    // The selection model does not promise row order. Sorting makes the work follow the table:
    // rows picked as 4, then 1, are handled as 1, 4.
    std::sort(rows.begin(), rows.end());
    if (rows.isEmpty())
        return m_inventory.list();
    QList<FleetDevice> devices;
    // A device that has left the inventory since the table was drawn is skipped, so the result can
    // be shorter than the selection, or even empty.
    for (int row : rows)
        if (const std::optional<FleetDevice> device = m_inventory.find(m_table->item(row, Name)->text()))
            devices << *device;
    return devices;
}

// An empty box becomes nullopt, not an empty password, so that "nothing typed" stays distinct and
// the keyring password can be used instead.
std::optional<QString> FleetWindow::runPassword() const
{
    if (m_runPassword->text().isEmpty())
        return std::nullopt;
    return m_runPassword->text();
}

// For tasks that need no preview. The devices are settled at the moment of this call, from the
// selection or, without one, the whole inventory.
void FleetWindow::runTask(const QString& title, std::shared_ptr<TerminalTask> task,
                          std::function<void(JobReport&)> afterRun)
{
    runTaskOn(chosenDevices(), title, std::move(task), std::move(afterRun));
}

// The common end of each way to start a run here. It takes an explicit device list so that a
// previewed run reaches the devices that were shown, whatever is selected by then.
void FleetWindow::runTaskOn(const QList<FleetDevice>& devices, const QString& title, std::shared_ptr<TerminalTask> task,
                            std::function<void(JobReport&)> afterRun)
{
    if (devices.isEmpty()) {
        Dialogs::showError(this, tr("设备列表是空的：请先扫描或添加设备"));
        return;
    }
    KeyringPasswordStore store;
    const QList<FleetTarget> targets = targetsWithPasswords(devices, runPassword(), &store);
    JobOptions options = JobOptions::fromSettings();
    options.observer = m_observer;
    options.readSerials = true;  // every run fills an unknown serial and replaces a changed one
    // Parented to this window, which is how the destructor finds it through findChildren().
    auto* dialog = new FleetRunDialog(title, targets, std::move(task), options, std::move(afterRun), this);
    // The resolver may be held by the dialog, so it gets a guarded pointer and tests it before
    // using the inventory or the password box.
    QPointer<FleetWindow> self(this);
    // Lets the dialog ask for its targets afresh: each device is looked up again by name, so an
    // edited address or a newly stored or typed password is picked up. A device that is no longer
    // found, for instance after a rename, keeps the data captured when the run was started.
    dialog->setTargetResolver([self, devices] {
        QList<FleetDevice> now;
        for (const FleetDevice& device : devices) {
            const std::optional<FleetDevice> stored = self ? self->m_inventory.find(device.name) : std::nullopt;
            now << stored.value_or(device);
        }
        KeyringPasswordStore store;
        return targetsWithPasswords(now, self ? self->runPassword() : std::nullopt, &store);
    });
    dialog->setWindowFlag(Qt::Window);
    m_lastRun = dialog;
    // Connected before start(), so a run that ends quickly still has its report recorded.
    connect(dialog, &FleetRunDialog::runFinished, this, &FleetWindow::recordResults);
    // Several run dialogs can be open at once. Closing an older one must not clear the pointer to
    // a newer one, hence the comparison. The captured pointer is only compared, because by the
    // time destroyed() is emitted the dialog's own part no longer exists.
    connect(dialog, &QObject::destroyed, this, [this, dialog] {
        if (m_lastRun == dialog)
            m_lastRun = nullptr;
    });
    dialog->show();
    dialog->start();
}

// The report goes into the inventory before refresh(), since the table's last result and serial
// are read from there.
void FleetWindow::recordResults(const JobReport& report)
{
    QString error;
    m_inventory.recordReport(report, &error);
    refresh();
}

// The dialog is shown without blocking the window, so devices can be added in several goes, and
// the table follows each devicesAdded signal.
void FleetWindow::scan()
{
    auto* dialog = new FleetScanDialog(m_inventory, this);
    dialog->setWindowFlag(Qt::Window);
    connect(dialog, &FleetScanDialog::devicesAdded, this, &FleetWindow::refresh);
    dialog->show();
}

void FleetWindow::addDevice()
{
    auto* dialog = new FleetDeviceDialog(this);
    // open() returns at once, so the work is done in this handler, after the dialog is accepted.
    // The table is refreshed even if adding failed.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        FleetDevice device = dialog->device();
        QString error;
        if (!m_inventory.add(device, &error))
            Dialogs::showError(this, tr("无法添加设备：%1").arg(error));
        refresh();
    });
    dialog->open();
}

// Edits one device: with several rows selected, the first one the selection model lists is used.
void FleetWindow::editDevice()
{
    const QList<QModelIndex> rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        Dialogs::showError(this, tr("请先选择一台设备"));
        return;
    }
    const std::optional<FleetDevice> device = m_inventory.find(m_table->item(rows.first().row(), Name)->text());
    if (!device)
        return;
    auto* dialog = new FleetDeviceDialog(this, device);
    // The dialog may return another name, and the inventory entry can be found only under the one
    // it had when editing began.
    const QString oldName = device->name;
    connect(dialog, &QDialog::accepted, this, [this, dialog, oldName] {
        const FleetDevice changed = dialog->device();
        KeyringPasswordStore store;
        QString error;
        QString warning;
        // changeDevice() gets the keyring as well as the inventory because passwords are stored
        // under a key made from the device name. A false result is a failure and ends here; a
        // warning comes with a change that did go through and is shown after the refresh.
        if (!changeDevice(m_inventory, store, oldName, changed, &error, &warning)) {
            Dialogs::showError(this, tr("无法修改设备：%1").arg(error));
            return;
        }
        QStringList notes;
        if (!warning.isEmpty())
            notes << tr("设备已修改，但：%1").arg(warning);
        // The roster records terminals by name too. If it cannot be opened or renamed, the device
        // keeps its new name and the operator is told that the roster still has the old one.
        if (changed.name != oldName) {
            // What was synced to the terminal stays known under its new name.
            std::unique_ptr<RosterStore> roster = RosterStore::openDefault(&error);
            if (!roster || !roster->renameTerminal(oldName, changed.name, &error))
                notes << tr("人员名单仍以旧名称记录这台设备：%1").arg(error);
        }
        refresh();
        if (!notes.isEmpty())
            Dialogs::showError(this, notes.join(QLatin1Char('\n')));
    });
    dialog->open();
}

// Removes the selected devices together with their stored passwords, collecting errors so that one
// failure does not keep the others from being handled.
void FleetWindow::removeDevices()
{
    // This test is essential: without a selection chosenDevices() returns the whole inventory, and
    // the loop would remove every device.
    if (m_table->selectionModel()->selectedRows().isEmpty())
        return;
    KeyringPasswordStore store;
    QStringList errors;
    for (const FleetDevice& device : chosenDevices()) {
        QString error;
        // The password is removed only once the device itself is gone. If the device stays, its
        // password stays too, and the entry remains usable.
        if (!m_inventory.remove(device.name, &error))
            errors << tr("无法删除 %1：%2").arg(device.name, error);
        else if (!store.remove(PasswordStore::passwordKey(device.name), &error))
            errors << tr("%1 已删除，但它的密码仍在钥匙串中：%2").arg(device.name, error);
    }
    // The rows below move up after a removal. Clearing first keeps a selected row number from
    // ending up on a device that was not chosen.
    m_table->clearSelection();
    refresh();
    if (!errors.isEmpty())
        Dialogs::showError(this, errors.join(QLatin1Char('\n')));
}

void FleetWindow::runPlan()
{
    const QString path = Dialogs::getOpenFileName(this, tr("计划 (*.json)"));
    if (path.isEmpty())
        return;
    QString error;
    std::optional<Plan> plan = Plan::load(path, &error);
    // check() is called only on a plan that loaded; whichever of the two fails has filled in the
    // error shown.
    if (!plan || !plan->check(&error)) {
        Dialogs::showError(this, tr("无法使用这个计划：%1").arg(error));
        return;
    }
    // The check box is read here, so changing it while the preview is open has no effect on this
    // run.
    auto task = std::make_shared<PlanTask>(*plan, m_continue->isChecked());
    task->setCallbackCheck(m_host.callbackCheck());
    previewThenRun(tr("运行计划 %1").arg(path), task);
}

void FleetWindow::applyConsoleSettings()
{
    Plan profile;
    // Read before any dialog opens, so an invalid box in the console stops the action before a
    // preview appears.
    profile.steps = m_host.settingsProfile();  // raises, like "设置参数", on a box without a number
    auto task =
        std::make_shared<PlanTask>(profile, m_continue->isChecked(), CallbackHost::fromSettings(m_host.callbackHost()));
    task->setCallbackCheck(m_host.callbackCheck());
    previewThenRun(tr("应用控制台当前设置"), task);
}

// Resolves the task for each device, shows the result, and starts the run only on acceptance.
// Cancelling leaves nothing to undo. Passwords are not needed for the preview; runTaskOn() looks
// them up afterwards.
void FleetWindow::previewThenRun(const QString& title, std::shared_ptr<PlanTask> task)
{
    const QList<FleetDevice> devices = chosenDevices();
    if (devices.isEmpty()) {
        Dialogs::showError(this, tr("设备列表是空的：请先扫描或添加设备"));
        return;
    }
    // Nothing goes out before the operator has seen what each terminal will be sent.
    auto* preview = new RunPreviewDialog(title, this);
    for (const FleetDevice& device : devices)
        preview->addTerminal(FleetTarget::of(device), task->resolvedFor(FleetTarget::of(device)));
    // The device list and the task are captured, so the run uses the very ones that were
    // previewed, even if the selection changes in the meantime.
    connect(preview, &QDialog::accepted, this, [this, devices, title, task] { runTaskOn(devices, title, task); });
    preview->open();
}

// Writes the same steps that applyConsoleSettings() would run into a plan file, which runPlan()
// can load later. The steps are gathered before a path is asked for, so invalid console input
// shows up first.
void FleetWindow::saveConsoleSettings()
{
    Plan profile;
    profile.steps = m_host.settingsProfile();
    const QString path = Dialogs::getSaveFileName(this, QStringLiteral("settings.json"), tr("计划 (*.json)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!profile.save(path, &error))
        Dialogs::showError(this, tr("无法保存计划：%1").arg(error));
}

void FleetWindow::syncTime()
{
    runTask(tr("同步时间"), std::make_shared<TimeSyncTask>());
}

// Two different actions share one dialog: changing the password on the terminals through a run, or
// just storing a password in the keyring without contacting them. Both apply to the devices chosen
// when the dialog is accepted, which means all of them if none is selected.
void FleetWindow::setPassword()
{
    auto* dialog = new FleetPasswordDialog(this);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const QString password = dialog->password();
        if (dialog->changeOnTerminals()) {
            auto task = std::make_shared<NewPasswordTask>(password);
            // The keyring is left alone until the run is over, since the report decides which
            // terminals took the new password. The lambda shares ownership of the task, so it is
            // still there at that point.
            runTask(tr("修改密码"), task, [task](JobReport& report) {
                KeyringPasswordStore store;
                task->storeAccepted(report, store);
            });
            return;
        }
        KeyringPasswordStore store;
        QStringList errors;
        for (const FleetDevice& device : chosenDevices()) {
            QString error;
            if (!store.write(PasswordStore::passwordKey(device.name), password, &error))
                errors << tr("%1 的密码未能保存到钥匙串：%2").arg(device.name, error);
        }
        if (!errors.isEmpty())
            Dialogs::showError(this, errors.join(QLatin1Char('\n')));
    });
    dialog->open();
}

void FleetWindow::openInConsole()
{
    const QList<QModelIndex> rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        Dialogs::showError(this, tr("请先选择一台设备"));
        return;
    }
    const std::optional<FleetDevice> device = m_inventory.find(m_table->item(rows.first().row(), Name)->text());
    if (!device)
        return;
    KeyringPasswordStore store;
    // A list of one device, so the code below takes the first target as its result. A typed run
    // password is passed along just as for a run.
    const QList<FleetTarget> targets = targetsWithPasswords({*device}, runPassword(), &store);
    // Stops here when the password could not be read, so the console is not opened with a missing
    // one.
    if (!targets.first().passwordError.isEmpty()) {
        Dialogs::showError(this, tr("无法读取 %1 的密码：%2").arg(device->name, targets.first().passwordError));
        return;
    }
    m_host.openInConsole(device->ip, targets.first().password, device->port);
}
