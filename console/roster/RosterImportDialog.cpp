/*
 * Judges the rows of a CSV file and a photo folder on a worker thread, shows the verdicts in a
 * table and then commits the judged rows to the roster store. runPreview() hands the paths to
 * m_runner, showPreview() keeps the outcome in m_preview, and runImport() commits that kept
 * outcome instead of reading the path fields again. setBusy() derives the import button from
 * m_preview, so m_preview must be assigned before setBusy(false) is called.
 */
#include "console/roster/RosterImportDialog.h"

#include "console/roster/RosterTexts.h"
#include "console/widgets/BackgroundOutcome.h"
#include "console/widgets/Dialogs.h"
#include "roster/RosterStore.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

RosterImportDialog::RosterImportDialog(std::shared_ptr<RosterStore> store, QWidget* parent)
    : QDialog(parent)
    , m_store(std::move(store))
{
    setObjectName(QStringLiteral("rosterImportDialog"));
    setWindowTitle(tr("导入人员名单"));
    m_csv = new QLineEdit(this);
    m_csv->setObjectName(QStringLiteral("csvEdit"));
    m_photos = new QLineEdit(this);
    m_photos->setObjectName(QStringLiteral("photosEdit"));
    auto* csvBrowse = new QPushButton(tr("浏览…"), this);
    auto* photosBrowse = new QPushButton(tr("浏览…"), this);
    m_previewButton = new QPushButton(tr("预览"), this);
    m_previewButton->setObjectName(QStringLiteral("previewButton"));
    m_importButton = new QPushButton(tr("导入通过的行"), this);
    m_importButton->setObjectName(QStringLiteral("importButton"));
    m_importButton->setEnabled(false);
    m_table = new QTableWidget(0, 6, this);
    m_table->setObjectName(QStringLiteral("previewTable"));
    m_table->setHorizontalHeaderLabels({tr("行"), tr("人员ID"), tr("姓名"), tr("结果"), tr("原因"), tr("原因代码")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summaryLabel"));

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(tr("CSV 文件："), this), 0, 0);
    layout->addWidget(m_csv, 0, 1);
    layout->addWidget(csvBrowse, 0, 2);
    layout->addWidget(new QLabel(tr("照片文件夹："), this), 1, 0);
    layout->addWidget(m_photos, 1, 1);
    layout->addWidget(photosBrowse, 1, 2);
    layout->addWidget(m_table, 2, 0, 1, 3);
    layout->addWidget(m_summary, 3, 0, 1, 1);
    layout->addWidget(m_previewButton, 3, 1, Qt::AlignRight);
    layout->addWidget(m_importButton, 3, 2);
    resize(760, 480);

    connect(csvBrowse, &QPushButton::clicked, this, &RosterImportDialog::chooseCsv);
    connect(photosBrowse, &QPushButton::clicked, this, &RosterImportDialog::choosePhotos);
    connect(m_previewButton, &QPushButton::clicked, this, &RosterImportDialog::runPreview);
    connect(m_importButton, &QPushButton::clicked, this, &RosterImportDialog::runImport);
    // The kept preview was made from the old text, and the import commits that preview and not the
    // fields, so a changed path takes the button away. textChanged also fires when setText()
    // alters the text, which covers paths picked through the file dialogs.
    connect(m_csv, &QLineEdit::textChanged, this, [this] { m_importButton->setEnabled(false); });
    connect(m_photos, &QLineEdit::textChanged, this, [this] { m_importButton->setEnabled(false); });
}

void RosterImportDialog::chooseCsv()
{
    const QString path = Dialogs::getOpenFileName(this, tr("CSV 文件 (*.csv);;所有文件 (*)"));
    if (path.isEmpty())
        return;
    m_csv->setText(path);
    // Fills in the folder of the CSV only while the field is empty, so a folder entered earlier
    // survives: /data/list.csv suggests /data.
    if (m_photos->text().isEmpty())
        m_photos->setText(QFileInfo(path).absolutePath());
}

void RosterImportDialog::choosePhotos()
{
    const QString path = Dialogs::getExistingDirectory(this);
    if (!path.isEmpty())
        m_photos->setText(path);
}

void RosterImportDialog::setBusy(bool busy)
{
    m_previewButton->setEnabled(!busy);
    m_importButton->setEnabled(!busy && m_preview.error.isEmpty() && m_preview.acceptedCount() > 0);
    if (busy)
        m_summary->setText(tr("正在检查…"));
}

void RosterImportDialog::runPreview()
{
    // Dropped before the check starts, so preview() does not go on returning rows judged from
    // earlier paths.
    m_preview = ImportPreview{};
    setBusy(true);
    // Widgets may be used on the GUI thread only, so the worker gets copies of both texts.
    const QString csv = m_csv->text(), photos = m_photos->text();
    m_runner.run([csv, photos] { return RosterImport::preview(csv, photos, PhotoCheck(PhotoProfile::fromSettings())); },
                 [this](const ImportPreview& preview) { showPreview(preview); });
}

void RosterImportDialog::showPreview(const ImportPreview& preview)
{
    m_preview = preview;
    // Emptied before the error test, so a file that cannot be read leaves no rows of the previous
    // preview on show.
    m_table->setRowCount(0);
    if (!preview.error.isEmpty()) {
        setBusy(false);
        m_summary->setText(tr("无法读取文件：%1").arg(preview.error));
        return;
    }
    m_table->setRowCount(int(preview.rows.size()));
    for (int r = 0; r < preview.rows.size(); ++r) {
        const ImportRow& row = preview.rows[r];
        // The order follows the six header labels set in the constructor. Line breaks in the notes
        // become "; " to keep each row one line high.
        const QStringList cells{QString::number(row.line),
                                row.person.id,
                                row.person.name,
                                RosterTexts::state(row.status),
                                RosterTexts::notes(row.notes).replace(QLatin1Char('\n'), QLatin1String("; ")),
                                RosterTexts::reasons(row.notes)};
        for (int c = 0; c < cells.size(); ++c)
            m_table->setItem(r, c, new QTableWidgetItem(cells[c]));
        // Any status other than Rejected or Warning gets the green of a passed row.
        const QColor colour = row.status == CheckState::Rejected ? QColor(255, 220, 220)
            : row.status == CheckState::Warning                  ? QColor(255, 245, 200)
                                                                 : QColor(225, 245, 225);
        m_table->item(r, 3)->setBackground(colour);
    }
    m_table->resizeColumnsToContents();
    setBusy(false);
    m_summary->setText(tr("共 %1 行：通过 %2 行，拒绝 %3 行")
                           .arg(preview.rows.size())
                           .arg(preview.acceptedCount())
                           .arg(preview.rejectedCount()));
}

void RosterImportDialog::runImport()
{
    // The work owns a copy of the preview and, below, a share of the store, so it needs nothing
    // from the dialog while it runs.
    const ImportPreview preview = m_preview;
    setBusy(true);
    m_importButton->setEnabled(false);
    const std::shared_ptr<RosterStore> store = m_store;
    const auto work = [store, preview] {
        BackgroundOutcome outcome;
        outcome.ok = RosterImport::commit(*store, preview, &outcome.error, &outcome.count);
        return outcome;
    };
    // The buttons are set by hand here: m_preview still holds the accepted rows after a success,
    // so setBusy(false) would offer the same import again. After a failure the import button does
    // come back, and the same preview can be committed once more.
    m_runner.run(work, [this](const BackgroundOutcome& outcome) {
        m_previewButton->setEnabled(true);
        if (!outcome.ok) {
            m_summary->setText(tr("导入失败：%1").arg(outcome.error));
            m_importButton->setEnabled(true);
            return;
        }
        m_summary->setText(tr("已导入 %1 人").arg(outcome.count));
        emit imported(outcome.count);
    });
}
