/*
 * Scans address ranges on a background runner and lists what answers, so that chosen hits can go
 * into the inventory. startOrStop() parses the ranges, builds a new Scanner and hands it to
 * m_runner; the scanner's sinks post each hit and progress step back to the GUI thread, where
 * onHit() adds a row. onDone() ends the scan for the window, whether it ran out or was stopped.
 * addSelected() works from m_hits, whose index is the table row.
 */
#include "console/fleet/FleetScanDialog.h"

#include "console/widgets/FullTextCells.h"

#include "console/widgets/Dialogs.h"
#include "fleet/Inventory.h"
#include "fleet/KeyringPasswordStore.h"
#include "fleet/ScanResults.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

enum Column { Address, Port, Serial, Known, ColumnCount };

}  // namespace

FleetScanDialog::FleetScanDialog(Inventory& inventory, QWidget* parent)
    : QDialog(parent)
    , m_inventory(inventory)
{
    setObjectName(QStringLiteral("FleetScanDialog"));
    setWindowTitle(tr("扫描终端"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(640, 420);

    QStringList local;
    // The box starts with this machine's own subnets, separated by the spaces startOrStop() splits
    // on.
    for (const Ipv4Range& range : Ipv4Range::localSubnets())
        local << range.text();
    m_ranges = new QLineEdit(local.join(QLatin1Char(' ')), this);
    m_ranges->setObjectName(QStringLiteral("edtScanRanges"));
    m_ranges->setPlaceholderText(tr("例如 192.168.1.0/24（多个用空格分开）"));
    m_force = new QCheckBox(tr("允许大于 /16 的范围"), this);
    m_force->setObjectName(QStringLiteral("chkScanForce"));
    m_start = new QPushButton(tr("开始扫描"), this);
    m_start->setObjectName(QStringLiteral("btnScan"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("scanProgress"));
    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("scanTable"));
    m_table->setHorizontalHeaderLabels({tr("地址"), tr("端口"), tr("序列号"), tr("设备列表中")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    FullTextCells::install(m_table);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_add = new QPushButton(tr("添加所选"), this);
    m_add->setObjectName(QStringLiteral("btnAddSelected"));

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("范围"), this));
    top->addWidget(m_ranges, 1);
    top->addWidget(m_force);
    top->addWidget(m_start);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_progress);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_add, 0, Qt::AlignRight);

    connect(m_start, &QPushButton::clicked, this, &FleetScanDialog::startOrStop);
    connect(m_add, &QPushButton::clicked, this, &FleetScanDialog::addSelected);
}

FleetScanDialog::~FleetScanDialog() = default;  // the runner, which goes first, cancels the scan and waits

void FleetScanDialog::startOrStop()
{
    if (m_scanning) {
        // m_scanning stays true until onDone() runs, so another click before then only cancels
        // again and cannot start a second scan.
        m_scanner->cancel();
        return;
    }
    QString error;
    const QStringList texts = m_ranges->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto ranges = Scanner::parseRanges(texts, m_force->isChecked(), &error);
    // No value means the text could not be parsed and `error` says why; an empty list means there
    // was nothing to scan, so the two get different messages.
    if (!ranges || ranges->isEmpty()) {
        Dialogs::showError(this, ranges ? tr("请输入要扫描的范围") : tr("无法扫描：%1").arg(error));
        return;
    }
    m_runner.wait();  // a scan stopped by the button may still be on its way out
    // Known passwords are read here, on the GUI thread, before the scan's threads ask for them.
    KeyringPasswordStore store;
    ScanOptions options = ScanOptions::fromSettings();
    options.passwordFor = ScanResults::passwords(m_inventory, store, std::nullopt, options.port);
    m_scanner = std::make_shared<Scanner>(options);
    BackgroundRunner* runner = &m_runner;
    m_scanner->setHitSink([this, runner](const ScanHit& hit) { runner->post([this, hit] { onHit(hit); }); });
    m_scanner->setProgressSink([this, runner](const ScanProgress& progress) {
        runner->post([this, progress] {
            // QProgressBar takes int, so the 64-bit counts are capped at 1u << 30, which is
            // 1,073,741,824. A total of 65,536 passes unchanged; with a total of 4 billion the bar
            // is full once the capped number has been tried.
            m_progress->setRange(0, int(std::min<quint64>(progress.total, 1u << 30)));
            m_progress->setValue(int(std::min<quint64>(progress.tried, 1u << 30)));
        });
    });
    // Cleared together, since a row number is used as the index into m_hits.
    m_hits.clear();
    m_table->setRowCount(0);
    m_scanning = true;
    m_start->setText(tr("停止扫描"));
    m_runner.run(
        [scanner = m_scanner, ranges = *ranges](std::stop_token stop) {
            // Ties the runner's stop request to the scanner, so that destroying the dialog also
            // ends the scan; the shared pointer keeps the scanner alive meanwhile.
            const std::stop_callback cancel(stop, [scanner] { scanner->cancel(); });
            scanner->run(ranges);
        },
        [this] { onDone(); });
}

void FleetScanDialog::onHit(const ScanHit& hit)
{
    const int row = m_table->rowCount();
    m_hits << hit;
    m_table->insertRow(row);
    m_table->setItem(row, Address, new QTableWidgetItem(hit.ip));
    m_table->setItem(row, Port, new QTableWidgetItem(QString::number(hit.port)));
    const std::optional<FleetDevice> known = m_inventory.findByAddress(hit.ip, hit.port);
    // A host not in the list was sent no password, so its serial is read by the first run after adding it.
    const QString serial = !hit.serial.isEmpty() ? hit.serial : known ? QString() : tr("序列号在添加后读取");
    m_table->setItem(row, Serial, new QTableWidgetItem(serial));
    m_table->setItem(row, Known, new QTableWidgetItem(known ? known->name : QString()));
    m_table->resizeColumnToContents(Serial);
}

void FleetScanDialog::onDone()
{
    m_scanning = false;
    m_start->setText(tr("开始扫描"));
    m_progress->setValue(m_progress->maximum());
    Q_EMIT scanFinished();
}

void FleetScanDialog::addSelected()
{
    QList<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        rows << index.row();
    // The selection comes in no promised order; sorting adds the devices from top to bottom.
    std::sort(rows.begin(), rows.end());
    int added = 0;
    QStringList errors;
    for (int row : rows) {
        const ScanHit& hit = m_hits.value(row);
        QString error;
        // A hit that yields neither a device nor an error is passed over silently. One failure
        // does not stop the rest, and the errors are shown together at the end.
        if (const std::optional<FleetDevice> device = ScanResults::add(m_inventory, hit, &error)) {
            ++added;
            m_table->item(row, Known)->setText(device->name);
        } else if (!error.isEmpty()) {
            errors << tr("无法添加 %1：%2").arg(hit.ip, error);
        }
    }
    if (!errors.isEmpty())
        Dialogs::showError(this, errors.join(QLatin1Char('\n')));
    // Sent even when nothing was added, with 0.
    Q_EMIT devicesAdded(added);
}
