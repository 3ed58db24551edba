/*
 * Shows events in a filtered table, with the selected event's fields and a table of device health
 * below it, and exports the shown rows as CSV. A reload filters the session's own events at once
 * and, with the journal on, fetches older rows in the background and puts them in front; events
 * that arrive later are appended as they come. Journal reads for rows and for health share one
 * runner and one counter of pending reads, which the status line reports. A generation number
 * keeps the rows of an outdated read out of the table.
 */
#include "console/events/EventLogWindow.h"

#include "base/CsvText.h"
#include "console/events/EventTableModel.h"
#include "console/events/SessionEvents.h"
#include "console/widgets/Dialogs.h"
#include "console/widgets/FullTextCells.h"
#include "fleet/Inventory.h"
#include "intake/DeviceHealthTally.h"
#include "intake/EventExport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// At most this many of the journal's older rows are shown; the newest of them.
constexpr int kJournalRowsShown = 10000;

// Turns milliseconds into seconds with one decimal: 1500 gives "1.5 秒". A missing offset gives an
// empty cell, which keeps "unknown" apart from a measured "0.0 秒".
QString offsetText(const std::optional<qint64>& offset)
{
    if (!offset)
        return QString();
    return EventLogWindow::tr("%1 秒").arg(QString::number(double(*offset) / 1000.0, 'f', 1));
}

// A stamp of zero or less means there is no time to show; formatting it would print a date around
// 1970.
QString localTimeText(qint64 utcMs)
{
    return utcMs > 0 ? QDateTime::fromMSecsSinceEpoch(utcMs).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                     : QString();
}

}  // namespace

EventLogWindow::EventLogWindow(SessionEvents* events, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_events(events)
    , m_model(new EventTableModel(this))
{
    setObjectName(QStringLiteral("EventLogWindow"));
    setWindowTitle(tr("事件记录"));
    // Closing deletes the window, so whoever opened it must not go on using a plain pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);

    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("cbbKind"));
    m_kind->addItem(tr("全部"), QString());
    // The raw kind is stored as item data and read by filter(), so the displayed caption plays no
    // part in the filtering.
    for (const char* kind : {"attendance", "heartbeat", "imgreg", "push"})
        m_kind->addItem(EventTableModel::kindText(QString::fromLatin1(kind)), QString::fromLatin1(kind));
    m_device = new QLineEdit(this);
    m_device->setObjectName(QStringLiteral("edtDevice"));
    m_device->setPlaceholderText(tr("设备名称、地址或序列号的一部分"));
    m_device->setMinimumWidth(m_device->fontMetrics().horizontalAdvance(m_device->placeholderText()) + 24);
    m_person = new QLineEdit(this);
    m_person->setObjectName(QStringLiteral("edtPerson"));
    m_person->setPlaceholderText(tr("人员编号"));
    m_useSince = new QCheckBox(tr("从"), this);
    m_useSince->setObjectName(QStringLiteral("chkSince"));
    m_since = new QDateTimeEdit(QDateTime(QDate::currentDate(), QTime(0, 0)), this);
    m_since->setObjectName(QStringLiteral("dtpSince"));
    m_useUntil = new QCheckBox(tr("到"), this);
    m_useUntil->setObjectName(QStringLiteral("chkUntil"));
    // The next midnight, so that ticking both boxes without touching the dates covers the whole of
    // today.
    m_until = new QDateTimeEdit(QDateTime(QDate::currentDate().addDays(1), QTime(0, 0)), this);
    m_until->setObjectName(QStringLiteral("dtpUntil"));
    for (QDateTimeEdit* edit : {m_since, m_until}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    m_journal = new QCheckBox(tr("保存到事件日志"), this);
    m_journal->setObjectName(QStringLiteral("chkJournal"));
    m_journal->setChecked(m_events->journalOn());
    m_export = new QPushButton(tr("导出 CSV…"), this);
    m_export->setObjectName(QStringLiteral("btnExport"));

    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel(tr("类型"), this));
    filters->addWidget(m_kind);
    filters->addWidget(new QLabel(tr("设备"), this));
    filters->addWidget(m_device);
    filters->addWidget(new QLabel(tr("人员"), this));
    filters->addWidget(m_person);
    filters->addWidget(m_useSince);
    filters->addWidget(m_since);
    filters->addWidget(m_useUntil);
    filters->addWidget(m_until);
    filters->addStretch();
    filters->addWidget(m_journal);
    filters->addWidget(m_export);

    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("tblEvents"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->setVisible(false);
    FullTextCells::install(m_table);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_detail = new QPlainTextEdit(this);
    m_detail->setObjectName(QStringLiteral("mmoDetail"));
    m_detail->setReadOnly(true);
    m_health = new QTableWidget(0, 8, this);
    m_health->setObjectName(QStringLiteral("tblHealth"));
    m_health->setHorizontalHeaderLabels(
        {tr("设备"), tr("IP"), tr("最后心跳"), tr("人员数"), tr("人脸数"), tr("状态"), tr("时钟偏差"), tr("最后记录")});
    m_health->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_health->verticalHeader()->setVisible(false);
    FullTextCells::install(m_health);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_listenerOff = new QLabel(SessionEvents::listenerOffText(), this);
    m_listenerOff->setObjectName(QStringLiteral("lblListenerOff"));
    m_listenerOff->setStyleSheet(QStringLiteral("color: #b06000;"));
    m_listenerOff->setVisible(!m_events->listenerRunning());

    auto* lower = new QSplitter(Qt::Horizontal, this);
    lower->addWidget(m_detail);
    lower->addWidget(m_health);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_table);
    split->addWidget(lower);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(m_listenerOff);
    layout->addWidget(split, 1);
    layout->addWidget(m_status);
    resize(1100, 700);

    // Typing in a box reloads once the typing pauses.
    m_reloadLater = new QTimer(this);
    m_reloadLater->setSingleShot(true);
    // Each change restarts the 250 ms, so a word typed quickly causes one reload instead of one
    // per letter.
    m_reloadLater->setInterval(250);
    connect(m_reloadLater, &QTimer::timeout, this, &EventLogWindow::reload);
    connect(m_kind, &QComboBox::currentIndexChanged, this, &EventLogWindow::reload);
    connect(m_device, &QLineEdit::textChanged, m_reloadLater, qOverload<>(&QTimer::start));
    connect(m_person, &QLineEdit::textChanged, m_reloadLater, qOverload<>(&QTimer::start));
    for (QCheckBox* box : {m_useSince, m_useUntil})
        connect(box, &QCheckBox::toggled, this, &EventLogWindow::reload);
    for (QDateTimeEdit* edit : {m_since, m_until})
        connect(edit, &QDateTimeEdit::dateTimeChanged, m_reloadLater, qOverload<>(&QTimer::start));
    // clicked fires for the operator alone, toggled would also fire for setChecked. The box is set
    // from code when the journal switches or fails to open, and that must not start another
    // switch.
    connect(m_journal, &QCheckBox::clicked, this, &EventLogWindow::switchJournal);
    connect(m_export, &QPushButton::clicked, this, &EventLogWindow::exportClicked);
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &EventLogWindow::showDetail);
    connect(m_events, &SessionEvents::eventArrived, this, &EventLogWindow::onEvent);
    connect(m_events, &SessionEvents::journalNotice, this, [this](const QString& text) {
        // A notice stays in the status line until the next one replaces it.
        m_notice = text;
        updateStatus();
    });
    connect(m_events, &SessionEvents::listenerSwitched, this, [this](bool running) {
        m_listenerOff->setVisible(!running);
        refreshHealth();
    });
    connect(m_events, &SessionEvents::journalSwitched, this, [this](bool on) {
        m_journal->setChecked(on);
        QTimer::singleShot(0, this, &EventLogWindow::reload);  // once the switch is complete
    });
    m_healthTimer = new QTimer(this);
    // A device that falls silent sends no event to report it, so health is also recomputed every
    // five seconds.
    m_healthTimer->setInterval(5000);
    connect(m_healthTimer, &QTimer::timeout, this, &EventLogWindow::refreshHealth);
    m_healthTimer->start();

    reload();
}

EventLogWindow::~EventLogWindow() = default;

// Builds the filter from the boxes as they stand. The device parts are cached by the typed text,
// because onEvent calls this for each arriving event and finding the parts opens the device list.
// A change to that list therefore shows up after the text in the box has changed.
EventFilter EventLogWindow::filter() const
{
    EventFilter filter;
    filter.kind = m_kind->currentData().toString();
    if (m_device->text() != m_partsTyped) {
        m_partsTyped = m_device->text();
        m_deviceParts = devicePartsFor(m_partsTyped);
    }
    filter.deviceParts = m_deviceParts;
    filter.personId = m_person->text().trimmed();
    // A bound is set only when its box is ticked; the local time shown is converted to UTC
    // milliseconds, the unit of the event stamps.
    if (m_useSince->isChecked())
        filter.sinceUtcMs = m_since->dateTime().toMSecsSinceEpoch();
    if (m_useUntil->isChecked())
        filter.untilUtcMs = m_until->dateTime().toMSecsSinceEpoch();
    return filter;
}

// Returns the typed text followed by the serial and address of each listed device with that name.
// Typing "gate" for a device named "Gate" gives three parts: "gate", its serial and its address.
// Names are compared whole, ignoring case.
QStringList EventLogWindow::devicePartsFor(const QString& typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return {};
    // The text as part of a serial or as an address; a device list name stands for its serial and address.
    QStringList parts{text};
    if (!QFileInfo::exists(Inventory::defaultPath()))
        return parts;
    Inventory inventory;
    QString error;
    // If the list cannot be opened, the filter still works with the typed text alone, and no error
    // is shown.
    if (!inventory.open(Inventory::defaultPath(), &error))
        return parts;
    for (const FleetDevice& device : inventory.list(&error)) {
        if (device.name.compare(text, Qt::CaseInsensitive) != 0)
            continue;
        if (!device.serial.isEmpty())
            parts << device.serial;
        parts << device.ip;
    }
    return parts;
}

// Rebuilds the table from scratch: the session's events now, the journal's older rows when their
// read comes back.
void EventLogWindow::reload()
{
    // A reload still waiting for a typing pause is covered by this one.
    m_reloadLater->stop();
    const EventFilter current = filter();
    std::vector<EventRow> rows;
    for (const EventRecord& event : m_events->events())
        if (current.matches(event))
            rows.push_back({0, event});
    m_model->setRows(std::move(rows));
    widenDeviceColumn();
    m_table->resizeColumnToContents(EventTableModel::Device);
    m_detail->clear();
    // Marks this reload as the latest; a read started by an earlier one will find a different
    // number and drop its rows.
    const int generation = ++m_generation;
    m_readError.clear();

    // The journal's rows from before this session; the session's own are already here.
    if (m_events->journalOn()) {
        EventFilter older = current;
        // The bound is the earlier of the operator's limit and the last millisecond before the
        // session. With a session start of 1000, no limit gives 999, a limit of 800 stays 800, and
        // 5000 becomes 999. Without it, the session's events could be listed twice.
        older.untilUtcMs =
            std::min(current.untilUtcMs.value_or(m_events->startedUtcMs() - 1), m_events->startedUtcMs() - 1);
        older.limit = kJournalRowsShown;
        ++m_pendingReads;
        // The worker's copy of the shared pointer keeps the journal object alive even if the
        // journal is switched off during the read.
        std::shared_ptr<EventJournal> journal = m_events->journal();
        using Read = std::pair<std::vector<EventRow>, QString>;
        m_runner.run(
            [journal, older] {
                QString error;
                std::vector<EventRow> found = journal->query(older, &error);
                return Read{std::move(found), error};
            },
            [this, generation](Read read) {
                // Counted down for outdated reads too, or the status line would go on announcing a
                // read for ever.
                --m_pendingReads;
                if (generation == m_generation) {
                    m_readError = read.second;
                    std::vector<EventRow> rows = std::move(read.first);
                    // The model's rows are taken now, not when the read began, so events appended
                    // in the meantime stay in the table, after the older ones.
                    rows.insert(rows.end(), m_model->rows().begin(), m_model->rows().end());
                    m_model->setRows(std::move(rows));
                    widenDeviceColumn();
                }
                updateStatus();
            });
    }
    refreshHealth();
    updateStatus();
}

void EventLogWindow::onEvent(const EventRecord& event)
{
    // The boxes are read live, so an event arriving during the typing pause is already judged by
    // the new text; the reload that follows rebuilds the rest.
    if (filter().matches(event)) {
        m_model->append({0, event});
        widenDeviceColumn(event.deviceKey);
    }
    // Health follows the heartbeats, at most once a second however fast they come.
    if (event.kind == QLatin1String("heartbeat") && !m_healthSoon) {
        m_healthSoon = true;
        // The refresh comes at the end of the second, so it takes in the heartbeats that arrived
        // while it was waiting. With the window as context, the timer does nothing once the window
        // is gone.
        QTimer::singleShot(1000, this, [this] {
            m_healthSoon = false;
            refreshHealth();
        });
    }
    updateStatus();
}

void EventLogWindow::widenDeviceColumn(const QString& deviceKey)
{
    // A serial wider than its column widens it: serials are told apart by their ends.
    const int wanted = m_table->fontMetrics().horizontalAdvance(deviceKey) + 16;
    // The column is only ever widened here, so a wider setting made by the operator is kept.
    if (wanted > m_table->columnWidth(EventTableModel::Device))
        m_table->setColumnWidth(EventTableModel::Device, wanted);
}

// Finds the widest serial in one pass and sets the column once. Pixel widths are compared, since
// in a proportional font the longest text need not be the widest.
void EventLogWindow::widenDeviceColumn()
{
    // Every serial shown whole from the first open on, those read from the journal as well.
    QString widest;
    int widestAdvance = 0;
    for (const EventRow& row : m_model->rows()) {
        const int advance = m_table->fontMetrics().horizontalAdvance(row.event.deviceKey);
        if (advance > widestAdvance) {
            widestAdvance = advance;
            widest = row.event.deviceKey;
        }
    }
    widenDeviceColumn(widest);
}

void EventLogWindow::showDetail()
{
    const EventRow* row = m_model->rowAt(m_table->currentIndex().row());
    // No row is current, as can happen after a reload has replaced the rows.
    if (!row) {
        m_detail->clear();
        return;
    }
    QStringList lines;
    // A field without a value shows as its bare name, one with an empty value as "name=", so the
    // two can be told apart.
    for (const EventField& field : row->event.fields)
        lines.append(field.hasValue ? field.name + QLatin1Char('=') + field.value : field.name);
    if (!row->event.accepted)
        lines.append(tr("拒收原因：%1").arg(row->event.reason));
    m_detail->setPlainText(lines.join(QLatin1Char('\n')));
}

// With the journal off, health is tallied here from the session's events; with it on, the journal
// works it out in the background and the table changes when the answer arrives.
void EventLogWindow::refreshHealth()
{
    if (!m_events->journalOn()) {
        DeviceHealthTally tally;
        for (const EventRecord& event : m_events->events())
            tally.add(event);
        // The current time goes in because whether a device counts as online depends on how long
        // ago it was heard.
        showHealth(tally.result(QDateTime::currentMSecsSinceEpoch()));
        return;
    }
    ++m_pendingReads;
    std::shared_ptr<EventJournal> journal = m_events->journal();
    m_runner.run([journal] { return journal->health(); },
                 [this](std::vector<DeviceHealth> devices) {
                     --m_pendingReads;
                     showHealth(devices);
                     updateStatus();
                 });
}

void EventLogWindow::showHealth(const std::vector<DeviceHealth>& devices)
{
    m_health->setRowCount(static_cast<int>(devices.size()));
    int row = 0;
    for (const DeviceHealth& d : devices) {
        // The cells must stay in the order of the eight header labels set in the constructor.
        const QStringList cells{d.deviceKey, d.ip, localTimeText(d.lastHeartbeatUtcMs), QString::number(d.personCount),
                                QString::number(d.faceCount),
                                // With the listener off silence says nothing: not offline, unknown.
                                d.online                          ? tr("在线")
                                    : m_events->listenerRunning() ? tr("离线")
                                                                  : tr("未知"),
                                offsetText(d.clockOffsetMs), localTimeText(d.lastRecordUtcMs)};
        // The table takes ownership of each item and deletes the one it replaces.
        for (int column = 0; column < cells.size(); ++column)
            m_health->setItem(row, column, new QTableWidgetItem(cells[column]));
        ++row;
    }
    m_health->resizeColumnToContents(0);
}

void EventLogWindow::switchJournal(bool on)
{
    QString error;
    if (!m_events->chooseJournal(on, &error)) {
        // Puts the tick back to the journal's real state, as the click has already changed it.
        // After a successful switch, the reload is left to the journalSwitched handler.
        m_journal->setChecked(m_events->journalOn());
        Dialogs::showError(this, tr("事件日志无法打开：%1").arg(error));
    }
}

// Writes the rows as the table holds them, filter applied. `error` must not be null, since it is
// written on failure.
bool EventLogWindow::exportCsv(const QString& path, QString* error) const
{
    // QSaveFile writes to a temporary file, so an export that fails leaves an existing file as it
    // was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    // The byte order mark lets spreadsheet programs recognise the text as UTF-8, which the Chinese
    // captions need.
    QByteArray bytes = CsvText::kUtf8Bom;
    bytes += EventExport::csvHeader().toUtf8() + "\r\n";
    for (const EventRow& row : m_model->rows())
        bytes += EventExport::csvRow(row).toUtf8() + "\r\n";
    // A short write is treated as a failure and is never committed.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

void EventLogWindow::exportClicked()
{
    const QString path = Dialogs::getSaveFileName(this, QStringLiteral("events.csv"), tr("CSV 文件 (*.csv)"));
    // An empty path means the operator cancelled, so no error is shown.
    if (path.isEmpty())
        return;
    QString error;
    if (!exportCsv(path, &error))
        Dialogs::showError(this, tr("无法导出到 %1：%2").arg(path, error));
}

// Composes the whole line anew from the current state, so it must be called after a change to the
// rows, the pending count, the read error or the notice. Twelve rows with the journal off give "12
// 条事件（本次运行；事件日志未开启）".
void EventLogWindow::updateStatus()
{
    QString text = tr("%1 条事件").arg(m_model->rowCount());
    if (!m_events->journalOn())
        text += tr("（本次运行；事件日志未开启）");
    // Health reads count here as well, so the hint can appear briefly without a reload.
    if (m_pendingReads > 0)
        text += tr("，正在读取事件日志…");
    if (!m_readError.isEmpty())
        text += tr("，读取事件日志失败：%1").arg(m_readError);
    if (!m_notice.isEmpty())
        text += QStringLiteral("（%1）").arg(m_notice);
    m_status->setText(text);
}
