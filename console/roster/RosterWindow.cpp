/*
 * Shows the persons of the roster store in a table and starts the work on them: import, edit,
 * remove, photo check, export, copy and sync. The store is the one source of the data; refresh()
 * rebuilds the table from it, and the dialogs that change persons signal back to refresh(). Slow
 * work goes to m_runner as a lambda with its own copies, and a second lambda puts the result into
 * the widgets. Two counters, m_refreshes and m_measured, let a late result be recognised and
 * dropped. Photo checks and exports started by button disable the buttons through setBusy() until
 * they end.
 */
#include "console/roster/RosterWindow.h"

#include "console/roster/PhotoMeasuresView.h"
#include "console/roster/RosterCopyDialog.h"
#include "console/roster/RosterImportDialog.h"
#include "console/roster/RosterPersonDialog.h"
#include "console/roster/RosterSyncDialog.h"
#include "console/roster/RosterTexts.h"
#include "console/widgets/BackgroundOutcome.h"
#include "console/widgets/ConsoleHost.h"
#include "console/widgets/Dialogs.h"
#include "history/HistoryEntry.h"
#include "roster/PhotoCheck.h"
#include "roster/PhotoRecheck.h"
#include "roster/RosterExport.h"
#include "roster/RosterStore.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The order must match the header labels in the constructor and the cells in refresh(), which are
// addressed by these numbers. Columns comes last and so equals the number of columns.
enum Column { Photo, Id, Name, IdcardNum, Passtimes, Validity, Check, Columns };
constexpr int kThumbnail = 48;

}  // namespace

// Builds the widgets first and opens the store last, so a store that cannot be opened still leaves
// a window with a label to show the reason.
RosterWindow::RosterWindow(ConsoleHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_host(host)
{
    setObjectName(QStringLiteral("rosterWindow"));
    setWindowTitle(tr("人员名单"));
    m_table = new QTableWidget(0, Columns, this);
    m_table->setObjectName(QStringLiteral("rosterTable"));
    m_table->setHorizontalHeaderLabels(
        {tr("照片"), tr("人员ID"), tr("姓名"), tr("身份证/卡"), tr("时段"), tr("有效期至"), tr("照片检查")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setIconSize(QSize(kThumbnail, kThumbnail));
    // Row height is the thumbnail plus 4 pixels, 52 in total, so the icon fits without being cut.
    m_table->verticalHeader()->setDefaultSectionSize(kThumbnail + 4);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusLabel"));

    auto* buttons = new QHBoxLayout;
    // Adds the button to m_buttons as well as to the layout, because setBusy() and the failed
    // opening below disable the buttons through that list. The text shown is translated; the
    // object name is not.
    const auto button = [&](const char* name, const QString& text, std::function<void()> action) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, std::move(action));
        buttons->addWidget(b);
        m_buttons << b;
    };
    button("importButton", tr("导入…"), [this] { openImport(); });
    button("newButton", tr("新建…"), [this] { openPerson(true); });
    button("editButton", tr("编辑…"), [this] { openPerson(false); });
    button("removeButton", tr("删除"), [this] { removeSelected(); });
    button("checkButton", tr("检查照片"), [this] { checkPhotos(); });
    button("exportButton", tr("导出…"), [this] { exportRoster(); });
    button("copyButton", tr("从终端复制…"), [this] { openCopy(); });
    button("syncButton", tr("同步…"), [this] { openSync(); });
    buttons->addStretch();
    m_measures = new PhotoMeasuresView(this);
    // The profile is read from the settings once here and serves the measures of the selected
    // photo for as long as the window lives. checkPhotos() reads the settings anew on each run.
    m_check = std::make_shared<const PhotoCheck>(PhotoProfile::fromSettings());
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &RosterWindow::measureSelected);
    auto* body = new QHBoxLayout;
    body->addWidget(m_table, 1);
    body->addWidget(m_measures);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addLayout(body);
    layout->addWidget(m_status);
    resize(1140, 600);

    QString error;
    m_store = std::shared_ptr<RosterStore>(RosterStore::openDefault(&error));
    if (!m_store) {
        m_status->setText(tr("无法打开人员名单：%1").arg(error));
        // The button handlers use m_store without testing it, so the buttons must stay disabled
        // when there is no store.
        for (QPushButton* b : m_buttons)
            b->setEnabled(false);
        return;
    }
    refresh();
}

QString RosterWindow::menuText()
{
    return tr("人员名单…");
}

// An empty status means idle: it enables the buttons and also clears the status line. A caller
// that wants to show a result must therefore set its text after this call.
void RosterWindow::setBusy(const QString& status)
{
    const bool busy = !status.isEmpty();
    for (QPushButton* b : m_buttons)
        b->setEnabled(!busy);
    m_status->setText(status);
}

// Fills the texts at once and adds the thumbnails later, so a long roster is readable before its
// photos are decoded.
void RosterWindow::refresh()
{
    if (!m_store)
        return;
    const QList<RosterPerson> persons = m_store->persons();
    m_table->setRowCount(int(persons.size()));
    for (int r = 0; r < persons.size(); ++r) {
        const RosterPerson& p = persons[r];
        // One text per column, in the order of Column. The first stays empty because that cell
        // gets an icon.
        const QStringList cells{QString(),
                                p.id,
                                p.name,
                                p.idcardNum,
                                p.passtimes.join(QLatin1String(", ")),
                                p.validity,
                                RosterTexts::state(p.checkState)};
        // The table owns the items and deletes the ones it replaces, so the old thumbnails go too
        // and cannot stay beside another person.
        for (int c = 0; c < Columns; ++c)
            m_table->setItem(r, c, new QTableWidgetItem(cells[c]));
        // The sentences come first, one per line, then a line with the codes; a person without
        // notes gets no tooltip.
        m_table->item(r, Check)->setToolTip(p.checkNotes.isEmpty()
                                                ? QString()
                                                : RosterTexts::notes(p.checkNotes) + QLatin1Char('\n') +
                                                    tr("原因代码：%1").arg(RosterTexts::reasons(p.checkNotes)));
    }
    m_status->setText(tr("共 %1 人").arg(persons.size()));

    // Thumbnails are decoded and scaled on a worker; a newer refresh makes an older one's result void.
    const int generation = ++m_refreshes;
    // A person without a face adds an empty path instead of being left out, so that index r in the
    // paths, the thumbnails and the table means the same person.
    QStringList paths;
    for (const RosterPerson& p : persons)
        paths << (p.faces.isEmpty() ? QString() : m_store->photos().path(p.faces.first().photoHash));
    // Uses QImage, which may be handled outside the GUI thread; the conversion to QPixmap waits
    // for the callback below.
    const auto work = [paths] {
        QList<QImage> thumbnails;
        for (const QString& path : paths) {
            const QImage image(path);
            // An unreadable file or empty path yields a null image, which keeps the place in the
            // list. The ratio is kept: a photo of 600 by 800 becomes 36 by 48.
            thumbnails << (image.isNull()
                               ? QImage()
                               : image.scaled(kThumbnail, kThumbnail, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
        return thumbnails;
    };
    m_runner.run(work, [this, generation](const QList<QImage>& thumbnails) {
        // With two refreshes under way, the first holds 1 while m_refreshes is already 2, so its
        // images are dropped instead of landing on rows that may have changed.
        if (generation != m_refreshes)
            return;
        for (int r = 0; r < thumbnails.size() && r < m_table->rowCount(); ++r)
            if (!thumbnails[r].isNull())
                m_table->item(r, Photo)->setIcon(QIcon(QPixmap::fromImage(thumbnails[r])));
    });
}

// Shows the measures of the first selected row's photo, or a message when there is nothing to
// measure. The row number is used as an index into the store's list, so the table must keep the
// order in which refresh() filled it; sorting the table would pair rows with the wrong persons.
void RosterWindow::measureSelected()
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    const int row = rows.isEmpty() ? -1 : rows.first().row();
    const QList<RosterPerson> persons = m_store ? m_store->persons() : QList<RosterPerson>();
    // Raised before the early returns, so that a check still running for the previous selection
    // cannot overwrite their message.
    const int generation = ++m_measured;
    if (row < 0 || row >= persons.size() || persons[row].faces.isEmpty()) {
        m_measures->showMessage(row < 0 ? tr("选择一个人员以查看照片测量值") : tr("此人没有照片"));
        return;
    }
    m_measures->showMessage(tr("正在检查照片…"));
    const auto photo = m_store->photos().read(persons[row].faces.first().photoHash);
    if (!photo) {
        m_measures->showMessage(tr("照片文件缺失"));
        return;
    }
    const QByteArray bytes = *photo;
    // The worker gets its own references to the bytes and the checker and does not reach into the
    // window.
    const std::shared_ptr<const PhotoCheck> check = m_check;
    m_runner.run([bytes, check] { return check->check(bytes); },
                 [this, bytes, check, generation](const PhotoVerdict& verdict) {
                     if (generation == m_measured)
                         m_measures->show(bytes, verdict, check->profile());
                 });
}

// Opens the dialog without blocking. It deletes itself on close, so callers must make their
// connections before this and keep no pointer to it.
void RosterWindow::showDialog(QWidget* dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void RosterWindow::openImport()
{
    auto* dialog = new RosterImportDialog(m_store, this);
    connect(dialog, &RosterImportDialog::imported, this, &RosterWindow::refresh);
    showDialog(dialog);
}

void RosterWindow::openPerson(bool fresh)
{
    // Stays empty for a new person, which is how the dialog is told that there is nobody to load.
    std::optional<RosterPerson> person;
    if (!fresh) {
        const int row = m_table->currentRow();
        // currentRow() is -1 when no cell is current.
        if (row < 0 || !m_table->item(row, Id)) {
            m_status->setText(tr("请先选择一个人员"));
            return;
        }
        // Reads the person from the store again by ID, since the table holds display texts and not
        // the whole record.
        person = m_store->person(m_table->item(row, Id)->text());
        if (!person)
            return;
    }
    auto* dialog = new RosterPersonDialog(m_store, person, this);
    connect(dialog, &RosterPersonDialog::saved, this, &RosterWindow::refresh);
    showDialog(dialog);
}

void RosterWindow::removeSelected()
{
    QStringList ids;
    // The IDs are collected before the question and the removal, so the work no longer depends on
    // rows or selection.
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        ids << m_table->item(index.row(), Id)->text();
    if (ids.isEmpty()) {
        m_status->setText(tr("请先选择人员"));
        return;
    }
    if (!Dialogs::confirm(
            this,
            tr("从名单中删除 %1 人？终端上的人员只在同步时勾选“删除已从名单移除的人员”后才删除。").arg(ids.size())))
        return;
    QString error;
    for (const QString& id : ids) {
        if (!m_store->remove(id, &error)) {
            Dialogs::showError(this, error);
            // Stops at the first failure. Persons removed before it stay removed, which is why
            // refresh() follows in both cases.
            break;
        }
    }
    refresh();
}

void RosterWindow::checkPhotos()
{
    setBusy(tr("正在检查照片…"));
    // The shared pointer keeps the store alive for the worker.
    const std::shared_ptr<RosterStore> store = m_store;
    const auto work = [store] {
        QString error;
        PhotoRecheck::run(*store, PhotoCheck(PhotoProfile::fromSettings()), &error);
        return error;
    };
    m_runner.run(work, [this](const QString& error) {
        // The order matters: setBusy() clears the status line, then refresh() writes the new count
        // into it. An error is shown last, over the updated table.
        setBusy(QString());
        refresh();
        if (!error.isEmpty())
            Dialogs::showError(this, error);
    });
}

void RosterWindow::exportRoster()
{
    // Asks for the CSV file and then for the photo folder. Cancelling either one ends here, before
    // the buttons are disabled.
    const QString csv = Dialogs::getSaveFileName(this, QStringLiteral("roster.csv"), tr("CSV 文件 (*.csv)"));
    if (csv.isEmpty())
        return;
    const QString photos = Dialogs::getExistingDirectory(this);
    if (photos.isEmpty())
        return;
    setBusy(tr("正在导出…"));
    const std::shared_ptr<RosterStore> store = m_store;
    const auto work = [store, csv, photos] {
        BackgroundOutcome outcome;
        outcome.ok = RosterExport::write(*store, csv, photos, &outcome.error, &outcome.count);
        return outcome;
    };
    m_runner.run(work, [this](const BackgroundOutcome& outcome) {
        // Comes before the result text, which it would otherwise erase.
        setBusy(QString());
        if (outcome.ok)
            m_status->setText(tr("已导出 %1 人").arg(outcome.count));
        else
            Dialogs::showError(this, tr("导出失败：%1").arg(outcome.error));
    });
}

void RosterWindow::openSync()
{
    // The source given to the observer marks these exchanges as coming from the roster sync;
    // openCopy() uses another one.
    auto* dialog = new RosterSyncDialog(m_store, m_host.historyObserver(HistorySource::roster), this);
    showDialog(dialog);
}

void RosterWindow::openCopy()
{
    auto* dialog = new RosterCopyDialog(m_store, m_host.historyObserver(HistorySource::copyFrom), this);
    connect(dialog, &RosterCopyDialog::copied, this, &RosterWindow::refresh);
    showDialog(dialog);
}
