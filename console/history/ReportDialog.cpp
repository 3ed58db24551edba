/*
 * Collects the choices for a site report and has it built and written away from the GUI thread.
 * The constructor queues a first piece of work that reads the candidate terminals; its result is
 * posted back to showCandidates(), which fills the list and enables the button. generate() then
 * copies the form's values, queues the build and the writing, and gets the outcome through another
 * posted step. Widgets and m_busy are touched outside the worker's pieces only, and results travel
 * back by value.
 */
#include "console/history/ReportDialog.h"

#include "base/AppSettings.h"
#include "console/widgets/Dialogs.h"
#include "history/ReportHtml.h"
#include "history/SiteReport.h"
#include "history/SiteReportBuilder.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

ReportDialog::ReportDialog(QWidget* parent)
    : QDialog(parent)
    , m_worker(BackgroundRunner::Order::Serial)
{
    setObjectName(QStringLiteral("ReportDialog"));
    setWindowTitle(tr("生成调试报告"));

    auto* form = new QFormLayout;
    m_site = new QLineEdit(AppSettings::text(QStringLiteral("site_name")), this);
    m_site->setObjectName(QStringLiteral("edtSite"));
    form->addRow(tr("现场名称"), m_site);
    m_format = new QComboBox(this);
    m_format->setObjectName(QStringLiteral("cbbFormat"));
    m_format->addItem(tr("PDF 文档"), QStringLiteral("pdf"));
    m_format->addItem(tr("HTML 网页"), QStringLiteral("html"));
    form->addRow(tr("格式"), m_format);
    m_installer = new QLineEdit(this);
    m_installer->setObjectName(QStringLiteral("edtInstaller"));
    form->addRow(tr("安装人员"), m_installer);
    m_customer = new QLineEdit(this);
    m_customer->setObjectName(QStringLiteral("edtCustomer"));
    form->addRow(tr("客户代表"), m_customer);
    m_date = new QDateEdit(QDate::currentDate(), this);
    m_date->setObjectName(QStringLiteral("dteSignOff"));
    m_date->setCalendarPopup(true);
    // Takes the format from the report's locale, so the date reads here as that locale writes it.
    m_date->setDisplayFormat(ReportHtml::locale().dateFormat(QLocale::ShortFormat));
    form->addRow(tr("签字日期"), m_date);
    m_remarks = new QLineEdit(this);
    m_remarks->setObjectName(QStringLiteral("edtRemarks"));
    form->addRow(tr("备注"), m_remarks);
    m_devices = new QListWidget(this);
    m_devices->setObjectName(QStringLiteral("lstDevices"));
    m_generate = new QPushButton(tr("生成…"), this);
    m_generate->setObjectName(QStringLiteral("btnGenerate"));
    // Stays disabled until the candidates have arrived. With the list still empty, generate()
    // would find nothing unticked and treat that as the full selection.
    m_generate->setEnabled(false);
    m_status = new QLabel(tr("正在读取终端列表…"), this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_status->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(tr("包含的终端"), this));
    layout->addWidget(m_devices, 1);
    layout->addWidget(m_status);
    layout->addWidget(m_generate);
    resize(480, 420);
    connect(m_generate, &QPushButton::clicked, this, &ReportDialog::generate);

    // Queued last, when the widgets that showCandidates() fills exist. The list is captured by
    // value because the worker's local variable is gone by the time the posted step runs.
    m_worker.run([this] {
        const std::vector<QPair<QString, QString>> candidates = SiteReportBuilder::candidates();
        m_worker.post([this, candidates] { showCandidates(candidates); });
    });
}

ReportDialog::~ReportDialog()
{
    // The queued pieces capture this and use m_worker, so the worker is shut down before the
    // members and child widgets are destroyed.
    m_worker.shutdown();
}

void ReportDialog::showCandidates(const std::vector<QPair<QString, QString>>& candidates)
{
    for (const auto& [key, text] : candidates) {
        auto* item = new QListWidgetItem(text, m_devices);
        // The key is what generate() reads back and passes to the builder; the item's text is for
        // display only.
        item->setData(Qt::UserRole, key);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    // The button is enabled even with no candidates, and generate() lets an empty list through.
    m_status->setText(candidates.empty() ? tr("设备清单和操作历史中都没有终端。") : QString());
    m_generate->setEnabled(true);
    Q_EMIT candidatesLoaded(static_cast<int>(candidates.size()));
}

void ReportDialog::generate()
{
    // The button is disabled during a run, but generate() is public and can be called without it;
    // this keeps a second report from being queued.
    if (m_busy)
        return;
    QStringList devices;
    bool all = true;
    for (int i = 0; i < m_devices->count(); ++i) {
        if (m_devices->item(i)->checkState() == Qt::Checked)
            devices.append(m_devices->item(i)->data(Qt::UserRole).toString());
        else
            all = false;
    }
    // Refuses only when there are terminals and none is ticked. A list without entries passes and
    // goes on with an empty selection.
    if (devices.isEmpty() && m_devices->count() > 0) {
        Dialogs::showMessage(this, tr("请至少选择一台终端。"));
        return;
    }
    // A full selection is passed as an empty list. With three terminals, all ticked gives no keys,
    // and one unticked gives the two remaining keys.
    if (all)
        devices.clear();
    // The format chosen here decides the suggested name, such as "site-report.pdf", the file
    // filter and the writer. An extension typed by the operator does not change the writer.
    const QString format = m_format->currentData().toString();
    const QString filter = format == QLatin1String("pdf") ? tr("PDF 文档 (*.pdf)") : tr("HTML 网页 (*.html)");
    const QString path = Dialogs::getSaveFileName(this, QStringLiteral("site-report.") + format, filter);
    if (path.isEmpty())
        return;
    // The inputs are read now, before the worker starts, because widgets may be used on the GUI
    // thread only.
    const QString site = m_site->text().trimmed();
    const SiteSignOff signOff{m_installer->text().trimmed(), m_customer->text().trimmed(), m_date->date(),
                              m_remarks->text().trimmed()};
    // Set after the last early return, so cancelling the file choice does not leave the dialog
    // busy.
    m_busy = true;
    m_generate->setEnabled(false);
    m_status->setText(tr("正在生成报告…"));
    m_worker.run([this, site, devices, format, path, signOff] {
        QString error;
        // Without data both steps below are skipped; written stays false and the error text goes
        // to the posted step.
        std::optional<SiteReportData> data = SiteReportBuilder::build(site, devices, &error);
        bool written = false;
        if (data)
            data->signOff = signOff;
        if (data)
            written = format == QLatin1String("pdf") ? SiteReport::writePdf(*data, path, &error)
                                                     : SiteReport::writeHtml(*data, path, &error);
        m_worker.post([this, path, written, error] {
            // Runs after success and failure alike, so the dialog can be used again either way.
            m_busy = false;
            m_generate->setEnabled(true);
            m_status->setText(written ? tr("报告已保存到 %1").arg(path) : tr("无法生成报告：%1").arg(error));
            Q_EMIT reportWritten(written ? path : QString(), error);
        });
    });
}
