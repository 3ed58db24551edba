/*
 * Queries the recorded exchanges, lists them newest first, and lets one be inspected, sent again
 * or exported with the rest. Filters are read on the GUI thread, the store is queried on a serial
 * worker, and the rows are posted back to showRows(), which replaces m_rows and the table
 * together. Table row numbers index m_rows directly, so the table must keep that order. A repeated
 * call uses the same worker and ends with a new query, so its own record can appear in the list.
 */
#include "console/history/HistoryWindow.h"

#include "base/AppSettings.h"
#include "base/CsvText.h"
#include "client/CloudSettings.h"
#include "client/FaceClient.h"
#include "client/SilentAbort.h"
#include "client/TerminalPorts.h"
#include "console/history/RepeatDialog.h"
#include "console/widgets/Dialogs.h"
#include "console/widgets/FullTextCells.h"
#include "history/ExchangeMask.h"
#include "history/HistoryFormat.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryRepeat.h"
#include "history/HistoryStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The order must match the header labels in the constructor and the cells array in showRows(),
// whose size is ColCount.
enum Column { ColTime, ColSource, ColTerminal, ColSerial, ColOp, ColOutcome, ColDuration, ColMessage, ColCount };

// Turns the stored source key into display text. An unknown key is returned as it is, so such a
// record still shows where it came from. A free function has no tr() of its own and borrows the
// window's, which also sets the translation context.
QString sourceText(const QString& source)
{
    if (source == HistorySource::console)
        return HistoryWindow::tr("控制台");
    if (source == HistorySource::commandLine)
        return HistoryWindow::tr("命令行");
    if (source == HistorySource::batch)
        return HistoryWindow::tr("批处理");
    if (source == HistorySource::plan)
        return HistoryWindow::tr("计划");
    if (source == HistorySource::roster)
        return HistoryWindow::tr("人员同步");
    if (source == HistorySource::copyFrom)
        return HistoryWindow::tr("从终端复制");
    if (source == HistorySource::repeat)
        return HistoryWindow::tr("重复");
    if (source == HistorySource::cloudPage)
        return HistoryWindow::tr("云平台测试页");
    return source;
}

// The order of the tests decides: success wins, then "not found" is told apart from a real
// failure, and only what remains is split by whether the terminal answered at all.
QString outcomeText(const HistoryEntry& entry)
{
    if (entry.outcome)
        return HistoryWindow::tr("成功");
    if (entry.absent)
        return HistoryWindow::tr("未找到");
    return entry.transportFault ? HistoryWindow::tr("失败（无应答）") : HistoryWindow::tr("失败");
}

QString localTime(qint64 utcMs)
{
    return QDateTime::fromMSecsSinceEpoch(utcMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

// The worker is serial so that queries and repeats run one after another and the store is not used
// by two jobs at once. The store is created unopened; the first query opens it on the worker,
// which keeps file access off the GUI thread.
HistoryWindow::HistoryWindow(HistoryRecorder& recorder, QWidget* parent)
    : QDialog(parent)
    , m_recorder(recorder)
    , m_store(std::make_shared<HistoryStore>())
    , m_worker(BackgroundRunner::Order::Serial)
{
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(tr("操作历史"));
    setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint);

    auto* filters = new QGridLayout;
    const auto label = [this](const QString& text) { return new QLabel(text, this); };
    m_device = new QComboBox(this);
    m_device->setObjectName(QStringLiteral("cbbDevice"));
    m_device->setEditable(true);
    m_device->setMinimumWidth(180);
    m_op = new QComboBox(this);
    m_op->setObjectName(QStringLiteral("cbbOp"));
    m_op->setEditable(true);
    m_op->setMinimumWidth(150);
    m_outcome = new QComboBox(this);
    m_outcome->setObjectName(QStringLiteral("cbbOutcome"));
    // currentFilter() goes by the position of these items, so a change of order here needs the
    // same change there.
    m_outcome->addItems({tr("全部"), tr("成功"), tr("失败"), tr("未找到")});
    m_useSince = new QCheckBox(tr("从"), this);
    m_useSince->setObjectName(QStringLiteral("chkSince"));
    // The range is preset to the last day, but neither end counts until its check box is ticked.
    // Both values are fixed when the window is built and do not move with the clock.
    m_since = new QDateTimeEdit(QDateTime::currentDateTime().addDays(-1), this);
    m_since->setObjectName(QStringLiteral("dtpSince"));
    m_since->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    m_useUntil = new QCheckBox(tr("到"), this);
    m_useUntil->setObjectName(QStringLiteral("chkUntil"));
    m_until = new QDateTimeEdit(QDateTime::currentDateTime(), this);
    m_until->setObjectName(QStringLiteral("dtpUntil"));
    m_until->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    auto* query = new QPushButton(tr("查询"), this);
    query->setObjectName(QStringLiteral("btnQuery"));
    filters->addWidget(label(tr("终端")), 0, 0);
    filters->addWidget(m_device, 0, 1);
    filters->addWidget(label(tr("操作")), 0, 2);
    filters->addWidget(m_op, 0, 3);
    filters->addWidget(label(tr("结果")), 0, 4);
    filters->addWidget(m_outcome, 0, 5);
    filters->addWidget(m_useSince, 1, 0);
    filters->addWidget(m_since, 1, 1);
    filters->addWidget(m_useUntil, 1, 2);
    filters->addWidget(m_until, 1, 3);
    filters->addWidget(query, 1, 5);

    m_table = new QTableWidget(0, ColCount, this);
    m_table->setObjectName(QStringLiteral("tblHistory"));
    m_table->setHorizontalHeaderLabels(
        {tr("时间"), tr("来源"), tr("终端"), tr("序列号"), tr("操作"), tr("结果"), tr("耗时(ms)"), tr("消息")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setStretchLastSection(true);
    FullTextCells::install(m_table);
    m_table->verticalHeader()->setVisible(false);
    m_detail = new QPlainTextEdit(this);
    m_detail->setObjectName(QStringLiteral("mmoDetail"));
    m_detail->setReadOnly(true);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(m_table);
    splitter->addWidget(m_detail);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);

    m_repeat = new QPushButton(tr("重复…"), this);
    m_repeat->setObjectName(QStringLiteral("btnRepeat"));
    m_repeat->setEnabled(false);
    auto* exportButton = new QPushButton(tr("导出CSV…"), this);
    exportButton->setObjectName(QStringLiteral("btnExport"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    auto* actions = new QHBoxLayout;
    actions->addWidget(m_status, 1);
    actions->addWidget(m_repeat);
    actions->addWidget(exportButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(splitter, 1);
    layout->addLayout(actions);
    resize(960, 620);

    connect(query, &QPushButton::clicked, this, &HistoryWindow::refresh);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &HistoryWindow::showDetail);
    connect(m_repeat, &QPushButton::clicked, this, &HistoryWindow::repeatSelected);
    connect(exportButton, &QPushButton::clicked, this, &HistoryWindow::exportCsv);
    // Runs after the widgets and connections are in place, because it reads the filter boxes and
    // writes to the status label.
    refresh();
}

// A repeat may be waiting for a terminal that does not answer, so its request is cancelled first
// and the worker is shut down after that. This is done in the body because queued work uses
// members of this window.
HistoryWindow::~HistoryWindow()
{
    if (TFaceClient* client = m_repeatClient.load())
        client->cancelRunningRequest();
    m_worker.shutdown();
}

// Runs work that has no result handler of its own; jobs hand back what they found through
// m_worker.post().
void HistoryWindow::onWorker(std::function<void()> work)
{
    m_worker.run(std::move(work));
}

// Turns the filter boxes into a query. It reads widgets and must therefore run on the GUI thread.
HistoryFilter HistoryWindow::currentFilter() const
{
    HistoryFilter filter;
    // A terminal picked from the list reads "address (serial)"; the address is what the rows hold.
    filter.device = m_device->currentText().section(QLatin1Char(' '), 0, 0).trimmed();
    filter.op = m_op->currentText().trimmed();
    // Index 0, "all", matches no branch and leaves outcome and absent unset, so it does not
    // restrict the query.
    if (m_outcome->currentIndex() == 1)
        filter.outcome = true;
    else if (m_outcome->currentIndex() == 2)
        filter.outcome = false;
    else if (m_outcome->currentIndex() == 3)
        filter.absent = true;
    if (m_useSince->isChecked())
        filter.sinceUtcMs = m_since->dateTime().toMSecsSinceEpoch();
    if (m_useUntil->isChecked())
        filter.untilUtcMs = m_until->dateTime().toMSecsSinceEpoch();
    // Caps the number of rows, which bounds both the table and what exportCsv() can write.
    filter.limit = AppSettings::integer(QStringLiteral("history_window_rows"));
    return filter;
}

// Starts a query and returns at once; the rows arrive later in showRows(), followed by
// queryFinished().
void HistoryWindow::refresh()
{
    // Taken before the job is queued, because the worker must not read the widgets. The job gets
    // its own copy, so later edits to the boxes do not affect it.
    const HistoryFilter filter = currentFilter();
    m_status->setText(tr("正在查询…"));
    HistoryRecorder* recorder = &m_recorder;
    std::shared_ptr<HistoryStore> store = m_store;
    onWorker([this, recorder, store, filter] {
        // Records still waiting to be written are stored first, so an exchange that has just taken
        // place can be found by this query.
        recorder->flush();
        QString error;
        // A failed open is tried again with the next query. Until it succeeds, the rows stay empty
        // and the error goes to the status line.
        if (!store->isOpen())
            store->open(recorder->path(), &error);
        std::vector<HistoryEntry> rows;
        std::vector<QPair<QString, QString>> terminals;
        if (store->isOpen()) {
            rows = store->query(filter, &error);
            terminals = store->terminals(&error);
        }
        // The lambda is mutable because it moves its captured rows and terminals on; captures of
        // an ordinary lambda would be const and get copied.
        m_worker.post([this, rows = std::move(rows), terminals = std::move(terminals), error]() mutable {
            showRows(std::move(rows), std::move(terminals), error);
        });
    });
}

// Takes over a query result: replaces the rows, rebuilds both filter lists while keeping what was
// typed, and resets everything that depended on the old selection.
void HistoryWindow::showRows(std::vector<HistoryEntry> rows, std::vector<QPair<QString, QString>> terminals,
                             const QString& error)
{
    m_rows = std::move(rows);
    // Newest first.
    std::reverse(m_rows.begin(), m_rows.end());
    // Going through zero rows drops the old items and the selection, so a selected row number
    // cannot carry over to a different entry.
    m_table->setRowCount(0);
    m_table->setRowCount(static_cast<int>(m_rows.size()));
    for (int row = 0; row < static_cast<int>(m_rows.size()); ++row) {
        const HistoryEntry& entry = m_rows[static_cast<size_t>(row)];
        // The message is shortened to 200 characters for the table alone; showDetail() and the
        // export take it from the entry.
        const QString cells[ColCount] = {localTime(entry.timeUtcMs),
                                         sourceText(entry.source),
                                         entry.ip,
                                         entry.serial,
                                         entry.op,
                                         outcomeText(entry),
                                         QString::number(entry.durationMs),
                                         entry.message.left(200)};
        for (int column = 0; column < ColCount; ++column)
            m_table->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    m_table->resizeColumnsToContents();

    // Noted before the lists are rebuilt, because clear() also empties the text of an editable
    // box.
    const QString device = m_device->currentText();
    const QString op = m_op->currentText();
    m_terminals.clear();
    // The empty first item lets the operator go back to "no filter" by choosing from the list.
    QStringList deviceItems{QString()};
    for (const auto& [ip, serial] : terminals) {
        // Addresses without the serial, kept apart from the display texts because RepeatDialog is
        // given this list as its possible targets.
        m_terminals.append(ip);
        deviceItems.append(serial.isEmpty() ? ip : QStringLiteral("%1 (%2)").arg(ip, serial));
    }
    // The operations come from the rows just loaded, not from the whole history, so a narrow query
    // also shortens this list. Other names can still be typed.
    QStringList ops{QString()};
    for (const HistoryEntry& entry : m_rows)
        if (!ops.contains(entry.op))
            ops.append(entry.op);
    for (const auto& [box, items, text] : {std::tuple{m_device, deviceItems, device}, std::tuple{m_op, ops, op}}) {
        // Blocks the box's signals while it is refilled, so clearing and refilling is not reported
        // as a choice by the operator.
        const QSignalBlocker blocker(box);
        box->clear();
        box->addItems(items);
        box->setCurrentText(text);
    }
    m_status->setText(error.isEmpty() ? tr("%1 条记录").arg(m_rows.size()) : tr("无法读取操作历史：%1").arg(error));
    m_detail->clear();
    m_repeat->setEnabled(false);
    // Emitted last, so a receiver finds the table, filters and status line already up to date.
    Q_EMIT queryFinished(static_cast<int>(m_rows.size()));
}

// Returns null without a selection. The pointer leads into m_rows and is invalid as soon as
// showRows() replaces them, so callers must not keep it across a query.
const HistoryEntry* HistoryWindow::selectedEntry() const
{
    const QList<QTableWidgetItem*> items = m_table->selectedItems();
    if (items.isEmpty())
        return nullptr;
    const int row = items.first()->row();
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? &m_rows[static_cast<size_t>(row)] : nullptr;
}

void HistoryWindow::showDetail()
{
    const HistoryEntry* entry = selectedEntry();
    // Set before the early return, so losing the selection also disables repeating.
    m_repeat->setEnabled(entry != nullptr);
    if (!entry) {
        m_detail->clear();
        return;
    }
    QString text = tr("时间：%1\n来源：%2\n终端：%3 %4\n操作：%5\n结果：%6，耗时 %7 ms\n参数：\n")
                       .arg(localTime(entry->timeUtcMs), sourceText(entry->source), entry->ip, entry->serial, entry->op,
                            outcomeText(*entry))
                       .arg(entry->durationMs);
    // A cut text is followed by the size and hash of the full one, so the reader can tell that
    // something is absent and compare it with a copy from elsewhere.
    auto cutNote = [this](const HistoryCut& cut) {
        return tr("……（已截断：全文 %1 字节，SHA-256 %2）").arg(cut.bytes).arg(cut.sha256);
    };
    for (qsizetype i = 0; i < entry->args.size(); ++i) {
        const auto& [name, value] = entry->args[i];
        text += QStringLiteral("  %1 = %2").arg(name, value);
        // Cuts are keyed by the argument's position, not its name, so the loop needs the index. An
        // argument without an entry was kept whole.
        if (const auto cut = entry->argCuts.constFind(static_cast<int>(i)); cut != entry->argCuts.constEnd())
            text += cutNote(*cut);
        text += QLatin1Char('\n');
    }
    text += tr("应答：\n") + entry->message;
    if (entry->messageCut)
        text += cutNote(*entry->messageCut);
    m_detail->setPlainText(text);
}

// Prepares a repeat of the selected entry. HistoryRepeat::plan() can refuse, in which case its
// reason is shown and no dialog opens.
void HistoryWindow::repeatSelected()
{
    const HistoryEntry* entry = selectedEntry();
    if (!entry)
        return;
    QString error;
    const std::optional<RepeatPlan> plan = HistoryRepeat::plan(*entry, &error);
    if (!plan) {
        Dialogs::showMessage(this, error);
        return;
    }
    auto* dialog = new RepeatDialog(*plan, m_terminals, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Plan, target and password are read from the dialog when it is accepted, so what the operator
    // changed there is what gets sent. The dialog still exists at that moment, although it deletes
    // itself on closing.
    connect(dialog, &QDialog::accepted, this,
            [this, dialog] { sendRepeat(dialog->plan(), dialog->target(), dialog->password()); });
    Q_EMIT repeatDialogOpening(dialog);
    dialog->open();
}

// Sends one call from the worker with a client of its own. The arguments are captured by value
// because the dialog they came from may be gone before the job runs.
void HistoryWindow::sendRepeat(const RepeatPlan& plan, const QString& target, const QString& password)
{
    m_repeat->setEnabled(false);
    m_status->setText(tr("正在发送 %1 到 %2…").arg(plan.call.op, target));
    // Recorded under the repeat source, so the new exchange gets its own record, distinct from the
    // one it was made from.
    const ExchangeObserver observer = m_recorder.observer(HistorySource::repeat);
    onWorker([this, plan, target, password, observer] {
        TFaceClient client;
        // For a cloud call the target is the root URL and the credentials come from CloudSettings,
        // so the password is not used. For a terminal the target is split into address and port.
        if (plan.cloud) {
            client.UrlRoot = target;
            client.appId = CloudSettings::presetAppId();
            client.appKey = CloudSettings::appKey();
            client.appSecret = CloudSettings::appSecret();
        } else {
            const auto [address, port] = TerminalPorts::splitAddress(target);
            client.bind(address, password, port);
        }
        client.setExchangeObserver(observer);
        // Publishes the client so that the destructor can cancel a request in progress. It is set
        // back to null before the client goes out of scope, so no pointer to a dead client
        // remains.
        m_repeatClient = &client;
        CallOutcome result;
        try {
            result = runOperationCall(client, plan.call);
        } catch (const SilentAbort& abort) {
            // The exception carries an outcome, which supplies the message; ok is forced to false
            // so that an aborted call is reported as failed.
            result = abort.gate();
            result.ok = false;
        }
        m_repeatClient = nullptr;
        // A call that was not sent has no reply, so its usage error is shown instead. A real reply
        // is masked before it reaches the screen.
        const QString message =
            result.unsent() ? *result.usageError : ExchangeMask::maskReply(plan.call.op, result.rltMsgText());
        m_worker.post([this, outcome = result.ok, message] {
            Q_EMIT repeatFinished(outcome, message);
            // refresh() writes its own text to the status line straight away, so the result of the
            // repeat has to be set after it.
            refresh();
            m_status->setText(outcome ? tr("重复成功：%1").arg(message) : tr("重复失败：%1").arg(message));
        });
    });
}

// Exports the rows in memory, which are the last query result, and does not query again. Filter
// boxes changed since then have no effect until the next query.
void HistoryWindow::exportCsv()
{
    const QString path = Dialogs::getSaveFileName(this, QStringLiteral("history.csv"), tr("CSV 文件 (*.csv)"));
    if (path.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so an
    // existing export survives a failed one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        Dialogs::showError(this, tr("无法写入 %1：%2").arg(path, file.errorString()));
        return;
    }
    // The byte-order mark lets spreadsheets read the Chinese texts as UTF-8.
    QByteArray text = CsvText::kUtf8Bom + HistoryFormat::csvHeader().toUtf8() + "\r\n";
    // Oldest first, as the command line lists them.
    for (auto it = m_rows.rbegin(); it != m_rows.rend(); ++it)
        text += HistoryFormat::csvLine(*it).toUtf8() + "\r\n";
    file.write(text);
    // A failed write is remembered by the file and makes commit() fail, so this one test covers
    // the write above as well.
    if (!file.commit()) {
        Dialogs::showError(this, tr("无法写入 %1：%2").arg(path, file.errorString()));
        return;
    }
    m_status->setText(tr("已导出 %1 条记录到 %2").arg(m_rows.size()).arg(path));
}
