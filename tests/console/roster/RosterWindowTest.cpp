/*
 * Drives the roster window and its import, person and sync dialogs through their widgets, found by
 * object name, with simulated terminals on loopback addresses at the other end. init() writes a
 * CSV of three persons and their photos, openRoster() opens the window from the menu, and
 * importSample() brings in the two persons whose photos pass. The sync tests put their terminals
 * in the inventory before the dialog opens, then compare its tables with what the simulator holds.
 * Results that arrive later are awaited with the QTRY macros, so a plain comparison belongs after
 * the wait that makes it valid.
 */
#include "console/roster/RosterWindow.h"
#include "base/CsvText.h"
#include "console/main/TfrmFaceOpenDemo.h"
#include "console/roster/PhotoMeasuresView.h"
#include "console/roster/RosterImportDialog.h"
#include "console/roster/RosterPersonDialog.h"
#include "console/roster/RosterSyncDialog.h"
#include "console/shell/ConsoleShell.h"
#include "console/widgets/Dialogs.h"
#include "fleet/Inventory.h"
#include "roster/RosterStore.h"
#include "sim/SimTerminal.h"
#include "sim/TerminalState.h"
#include "tests/support/QtTestWaits.h"
#include "tests/support/SimGroup.h"
#include "tests/support/WindowFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Both the simulator and the inventory entry get this address, which is how a sync from the dialog
// reaches the simulated terminal.
constexpr const char* kTerminal = "127.0.13.41";
// Given to the simulator and typed into the sync dialog. The refusal test needs its second
// terminal to have a different one.
constexpr const char* kPass = "window-pass";

void copyPicture(const char* name, const QString& to)
{
    // QFile::copy() does not overwrite, so an earlier file of that name has to go first.
    QFile::remove(to);
    // A failure here is recorded but returns from this helper only; init() carries on with its
    // next line.
    QVERIFY(QFile::copy(QStringLiteral(TEST_PICTURES_DIR "/") + QLatin1String(name), to));
}

// The texts of one column, leaving out rows hidden by a filter. Hidden rows still count in
// rowCount(), so the two can differ. Each visible row needs an item in the column, as item() is
// dereferenced unchecked.
QStringList visibleColumn(const QTableWidget* table, int c)
{
    QStringList texts;
    for (int r = 0; r < table->rowCount(); ++r)
        if (!table->isRowHidden(r))
            texts << table->item(r, c)->text();
    return texts;
}

// The counts row of a terminal: new, update, unchanged, delete, not attempted, failed, state.
QStringList countsOf(const QTableWidget* counts, const QString& terminal)
{
    // Column 0 holds the terminal's name and is left out of the result, so index 0 is table column
    // 1 and the state is at index 6.
    for (int r = 0; r < counts->rowCount(); ++r) {
        if (counts->item(r, 0)->text() != terminal)
            continue;
        QStringList cells;
        for (int c = 1; c < counts->columnCount(); ++c)
            cells << counts->item(r, c)->text();
        return cells;
    }
    // An unknown terminal gives an empty list, which makes the caller's comparison fail instead of
    // crashing.
    return {};
}

}  // namespace

class RosterWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init() before and cleanup() after each test function, so no test builds on the
    // roster another one left.
    void init();
    void cleanup();
    void opensFromThePersonsMenuAndImportsThroughThePreview();
    void editsAPersonAndRefusesABadPassTime();
    void drawsTheSelectedPhotosMeasuresBesideTheThresholds();
    void syncDialogShowsThePlanThenSyncs();
    void syncDialogRetriesOnlyWhatFailed();
    void dryRunCountsChangesAndShowsOnlyThem();
    void aTerminalThatRefusesIsMarkedFailedInWords();

private:
    // Returns null if the menu entry is absent, has another text or opens no window; callers must
    // check before using it.
    RosterWindow* openRoster();
    // The simulated terminal "gate" at kTerminal, in the inventory.
    SimTerminal& startGate();
    // Leaves 1001 in row 0 and 1002 in row 1, the positions the tests select by. It expects a
    // roster without persons.
    void importSample(RosterWindow* roster);
    // The same picture init() stores for 1001 and 1002; empty if it cannot be opened.
    static QByteArray picture()
    {
        QFile file(QStringLiteral(TEST_PICTURES_DIR "/face-enrol.jpg"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Members are destroyed in reverse order, m_sims first, so the order the clients need is set
    // by cleanup() and not left to the destructors.
    WindowFixture m_window;
    SimGroup m_sims;
};

void RosterWindowTest::init()
{
    QString error;
    QVERIFY2(m_window.open(false, &error), qPrintable(error));
    QDir().mkpath(m_window.filePath("photos"));
    // Photos are matched to persons by file name, the id. 1003 gets the picture without a face, so
    // that the import has one row to refuse.
    copyPicture("face-enrol.jpg", m_window.filePath("photos/1001.jpg"));
    copyPicture("face-enrol.jpg", m_window.filePath("photos/1002.jpg"));
    copyPicture("face-none.jpg", m_window.filePath("photos/1003.jpg"));
    QFile csv(m_window.filePath("roster.csv"));
    QVERIFY(csv.open(QIODevice::WriteOnly));
    // The text starts with the UTF-8 byte order mark. The last hex escape ends at the "i" of "id",
    // which is no hex digit; a header starting with a to f would be swallowed into it. Only 1001
    // has a pass time, which the sync plan later shows.
    csv.write("\xEF\xBB\xBFid,name,passtime1\n1001,张三,08:00:00-18:00:00\n1002,李四,\n1003,王五,\n");
    csv.close();
}

void RosterWindowTest::cleanup()
{
    m_window.close();  // its clients go before the simulator stops
    m_sims.stopAll();
}

RosterWindow* RosterWindowTest::openRoster()
{
    QAction* action = m_window.shell()->personsMenu()->findChild<QAction*>("actRoster");
    if (!action)
        return nullptr;
    if (action->text() != QStringLiteral("人员名单…"))
        return nullptr;
    action->trigger();
    // Looked up straight after the trigger, so the window has to exist by the time the action
    // returns.
    return m_window.main()->findChild<RosterWindow*>("rosterWindow");
}

void RosterWindowTest::importSample(RosterWindow* roster)
{
    // The window and the import dialog each have a button of this name; the dialog's own is looked
    // up in the dialog further down.
    roster->findChild<QPushButton*>("importButton")->click();
    auto* dialog = roster->findChild<RosterImportDialog*>("rosterImportDialog");
    QVERIFY(dialog);
    dialog->findChild<QLineEdit*>("csvEdit")->setText(m_window.filePath("roster.csv"));
    dialog->findChild<QLineEdit*>("photosEdit")->setText(m_window.filePath("photos"));
    auto* importButton = dialog->findChild<QPushButton*>("importButton");
    // Nothing can be imported until a preview has been made.
    QVERIFY(!importButton->isEnabled());
    dialog->findChild<QPushButton*>("previewButton")->click();
    auto* table = dialog->findChild<QTableWidget*>("previewTable");
    // The preview fills in after the click returns, so the row count is awaited before the columns
    // are read.
    QTRY_COMPARE(table->rowCount(), 3);
    QCOMPARE(columnTexts(table, 1), (QStringList{"1001", "1002", "1003"}));
    // 1003 is refused for its photo, with the reason in column 4, and the other two pass.
    QCOMPARE(columnTexts(table, 3), (QStringList{"通过", "通过", "拒绝"}));
    QCOMPARE(columnTexts(table, 4)[2], QStringLiteral("未检测到人脸"));
    QVERIFY(dialog->findChild<QLabel*>("summaryLabel")->text().contains("通过 2 行"));
    QTRY_VERIFY(importButton->isEnabled());
    importButton->click();
    auto* rosterTable = roster->findChild<QTableWidget*>("rosterTable");
    // Two of the three previewed rows arrive: the refused one is left out without holding up the
    // rest.
    QTRY_COMPARE(rosterTable->rowCount(), 2);
    QCOMPARE(columnTexts(rosterTable, 2), (QStringList{"张三", "李四"}));
    QCOMPARE(columnTexts(rosterTable, 6), (QStringList{"通过", "通过"}));
    QTRY_VERIFY(!rosterTable->item(0, 0)->icon().isNull());  // the thumbnail
    dialog->close();
}

void RosterWindowTest::opensFromThePersonsMenuAndImportsThroughThePreview()
{
    RosterWindow* roster = openRoster();
    QVERIFY(roster);
    importSample(roster);
}

void RosterWindowTest::editsAPersonAndRefusesABadPassTime()
{
    RosterWindow* roster = openRoster();
    QVERIFY(roster);
    importSample(roster);
    auto* rosterTable = roster->findChild<QTableWidget*>("rosterTable");
    // Row 1 is 1002, imported without a pass time.
    rosterTable->selectRow(1);
    roster->findChild<QPushButton*>("editButton")->click();
    auto* dialog = roster->findChild<RosterPersonDialog*>("rosterPersonDialog");
    QVERIFY(dialog);
    QVERIFY(dialog->findChild<QLineEdit*>("idEdit")->isReadOnly());
    dialog->findChild<QLineEdit*>("nameEdit")->setText("李四四");
    // The range ends before it starts. Saving must quote it in the error label and leave the table
    // as it was, including the name changed in the same dialog.
    dialog->findChild<QLineEdit*>("passtime2Edit")->setText("18:00:00-08:00:00");
    dialog->findChild<QPushButton*>("saveButton")->click();
    QVERIFY(dialog->findChild<QLabel*>("errorLabel")->text().contains("18:00:00-08:00:00"));
    QCOMPARE(columnTexts(rosterTable, 2)[1], QStringLiteral("李四"));

    // The same dialog is still open with the new name in it, so correcting the range is enough for
    // the second save.
    dialog->findChild<QLineEdit*>("passtime2Edit")->setText("08:00:00-18:00:00");
    dialog->findChild<QLineEdit*>("validityEdit")->setText("2031-01-01 00:00:00");
    dialog->findChild<QPushButton*>("saveButton")->click();
    QTRY_COMPARE(columnTexts(rosterTable, 2)[1], QStringLiteral("李四四"));
    // The first pass time is empty, so the column shows the second one alone.
    QCOMPARE(columnTexts(rosterTable, 4)[1], QStringLiteral("08:00:00-18:00:00"));
    QCOMPARE(columnTexts(rosterTable, 5)[1], QStringLiteral("2031-01-01 00:00:00"));

    // Removing asks first; "no" keeps the person.
    rosterTable->selectRow(0);
    // The answer is set before the click because the question is asked and answered inside it.
    Dialogs::setNextAnswer(false);
    roster->findChild<QPushButton*>("removeButton")->click();
    QCOMPARE(rosterTable->rowCount(), 2);
    Dialogs::setNextAnswer(true);
    // Row 0 is not selected again: the selection has to survive the refused removal.
    roster->findChild<QPushButton*>("removeButton")->click();
    QCOMPARE(columnTexts(rosterTable, 1), QStringList{"1002"});
}

namespace {

// The bounding box of the pixels of exactly `colour`.
QRect pixelsOf(const QImage& image, const QColor& colour)
{
    // A default QRect is null, and uniting with a null rectangle gives the other one, so the first
    // match starts the box. Matches at (3,4) and (10,6) give a box at 3,4 of 8x3. With no match
    // the result stays null.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

}  // namespace

void RosterWindowTest::drawsTheSelectedPhotosMeasuresBesideTheThresholds()
{
    RosterWindow* roster = openRoster();
    QVERIFY(roster);
    importSample(roster);
    auto* view = roster->findChild<PhotoMeasuresView*>("photoMeasures");
    QVERIFY(view);
    // Nothing is drawn until a person is selected.
    QVERIFY(view->drawn().isNull());
    roster->findChild<QTableWidget*>("rosterTable")->selectRow(0);
    QTRY_VERIFY(!view->drawn().isNull());

    // Where the gate found the face, scaled to the drawing: the box is drawn there, the eyes inside its upper half.
    const QByteArray photo = RosterWindowTest::picture();
    // The expected values come from checking the same picture here, with the profile from the
    // settings, and are in pixels of the original photo.
    const PhotoVerdict truth = PhotoCheck(PhotoProfile::fromSettings()).check(photo);
    QCOMPARE(truth.measures.faces, 1);
    QVERIFY(truth.measures.eyesFound);
    // One factor serves both axes, as the drawing keeps the photo's proportions. A photo 600 wide
    // drawn 300 wide gives 0.5, and a face at x 200 is expected at 100.
    const double scale = double(view->drawn().width()) / truth.measures.size.width();
    const QRect expected(int(truth.measures.face.x() * scale), int(truth.measures.face.y() * scale),
                         int(truth.measures.face.width() * scale), int(truth.measures.face.height() * scale));
    const QRect box = pixelsOf(view->drawn(), PhotoMeasuresView::faceColour());
    // A few pixels of tolerance, since int() drops the fractions of the scaled values.
    QVERIFY2(
        std::abs(box.left() - expected.left()) <= 2 && std::abs(box.top() - expected.top()) <= 2 &&
            std::abs(box.width() - expected.width()) <= 3 && std::abs(box.height() - expected.height()) <= 3,
        qPrintable(QStringLiteral("box %1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
    const QRect eyes = pixelsOf(view->drawn(), PhotoMeasuresView::eyeColour());
    QVERIFY(!eyes.isNull());
    QVERIFY(box.contains(eyes));
    // y grows downwards, so the lowest eye pixel must lie above the middle of the face box.
    QVERIFY(eyes.bottom() < box.center().y());
    QVERIFY(eyes.width() > eyes.height() * 3);  // two points side by side

    // The eye distance is shown in pixels of the photo, not of the drawing, so it is compared
    // unscaled. The limits of 50 px and 15° are written out here, and the test holds while the
    // profile in effect has them.
    const QString values = view->findChild<QLabel*>("measuredValues")->text();
    QVERIFY2(values.contains(QStringLiteral("两眼间距：%1 px（至少 50 px）").arg(qRound(truth.measures.eyeDistance))),
             qPrintable(values));
    QVERIFY2(values.contains(QStringLiteral("（至多 15°）")), qPrintable(values));
}

void RosterWindowTest::syncDialogShowsThePlanThenSyncs()
{
    SimTerminal& sim = startGate();
    RosterWindow* roster = openRoster();
    QVERIFY(roster);
    importSample(roster);
    roster->findChild<QPushButton*>("syncButton")->click();
    auto* dialog = roster->findChild<RosterSyncDialog*>("rosterSyncDialog");
    QVERIFY(dialog);
    // The inventory was filled before the dialog opened, and gate is its one entry.
    QCOMPARE(dialog->findChild<QListWidget*>("deviceList")->count(), 1);
    dialog->findChild<QLineEdit*>("passwordEdit")->setText(kPass);
    auto* table = dialog->findChild<QTableWidget*>("resultTable");
    auto* status = dialog->findChild<QLabel*>("statusLabel");

    dialog->findChild<QPushButton*>("dryRunButton")->click();
    QTRY_COMPARE(status->text(), QStringLiteral("预演完成"));
    QCOMPARE(table->rowCount(), 2);
    // The terminal is still empty, so both persons are planned as new, each with one face to add.
    // Column 5 is set for 1001 alone, the person with a pass time.
    QCOMPARE(columnTexts(table, 2), (QStringList{"新建", "新建"}));
    QCOMPARE(columnTexts(table, 4), (QStringList{"添加 1", "添加 1"}));
    QCOMPARE(columnTexts(table, 5), (QStringList{"设置", ""}));
    // Asked of the simulator itself: the plan has sent nobody.
    QCOMPARE(sim.state().counts().persons, 0);

    dialog->findChild<QPushButton*>("syncButton")->click();
    QTRY_COMPARE(status->text(), QStringLiteral("同步完成：全部成功"));
    QCOMPARE(columnTexts(table, 7), (QStringList{"成功", "成功"}));
    QCOMPARE(sim.state().counts().persons, 2);
    QCOMPARE(sim.state().counts().faces, 2);
    // With no failure there is nothing to retry.
    QVERIFY(!dialog->findChild<QPushButton*>("retryButton")->isEnabled());
    dialog->close();
}

// Starts the simulator before adding it to the inventory. The reference returned belongs to m_sims
// and must not be used after stopAll().
SimTerminal& RosterWindowTest::startGate()
{
    std::string simError;
    // QVERIFY2 contains a plain return, which does not compile in a function returning a
    // reference; the lambda gives it a void function to leave. A failure ends the lambda, not
    // startGate().
    [&] { QVERIFY2(m_sims.start(SimGroup::quiet(kTerminal, kPass), &simError), simError.c_str()); }();
    Inventory inventory;
    QString error;
    [&] { QVERIFY(inventory.open(Inventory::defaultPath(), &error)); }();
    FleetDevice device;
    device.name = QStringLiteral("gate");
    device.ip = QString::fromLatin1(kTerminal);
    [&] { QVERIFY(inventory.add(device, &error)); }();
    // Index 0 is gate only as long as it is the first terminal started in the test.
    return m_sims.at(0);
}

void RosterWindowTest::syncDialogRetriesOnlyWhatFailed()
{
    SimTerminal& sim = startGate();
    RosterWindow* roster = openRoster();
    QVERIFY(roster);
    importSample(roster);
    // 1002's photo went bad on disk after its check: the terminal refuses it.
    QString error;
    auto store = RosterStore::openDefault(&error);
    QVERIFY(store);
    RosterPerson person = *store->person("1002");
    // Kept so that the retry can be given the original photo again.
    const RosterFace good = person.faces.first();
    // The photo store takes any bytes, so the bad photo gets past the import's check and first
    // fails at the terminal.
    person.faces = {RosterFace{"1002", *store->photos().put("not a picture", &error)}};
    QVERIFY(store->save({person}, &error));

    roster->findChild<QPushButton*>("syncButton")->click();
    auto* dialog = roster->findChild<RosterSyncDialog*>("rosterSyncDialog");
    QVERIFY(dialog);
    dialog->findChild<QLineEdit*>("passwordEdit")->setText(kPass);
    auto* table = dialog->findChild<QTableWidget*>("resultTable");
    auto* status = dialog->findChild<QLabel*>("statusLabel");
    auto* retry = dialog->findChild<QPushButton*>("retryButton");
    dialog->findChild<QPushButton*>("syncButton")->click();
    QTRY_COMPARE(status->text(), QStringLiteral("同步完成：1 项失败"));
    QCOMPARE(columnTexts(table, 7), (QStringList{"成功", "失败"}));
    // The message begins with the step that failed, here adding 1002's face.
    QVERIFY(columnTexts(table, 8)[1].startsWith("1002:createFace:1002"));
    QVERIFY(retry->isEnabled());

    // Repaired through the store while the dialog stays open, so the retry has to read the person
    // again to succeed.
    person.faces = {good};
    QVERIFY(store->save({person}, &error));
    retry->click();
    QTRY_COMPARE(status->text(), QStringLiteral("同步完成：全部成功"));
    QCOMPARE(columnTexts(table, 1), QStringList{"1002"});  // only what had failed
    QCOMPARE(columnTexts(table, 7), QStringList{"成功"});
    // One face from the first run and one from the retry.
    QCOMPARE(sim.state().counts().faces, 2);
    dialog->close();
}

void RosterWindowTest::dryRunCountsChangesAndShowsOnlyThem()
{
    SimTerminal& sim = startGate();
    RosterWindow* roster = openRoster();
    QVERIFY(roster);
    importSample(roster);
    roster->findChild<QPushButton*>("syncButton")->click();
    auto* dialog = roster->findChild<RosterSyncDialog*>("rosterSyncDialog");
    QVERIFY(dialog);
    dialog->findChild<QLineEdit*>("passwordEdit")->setText(kPass);
    auto* table = dialog->findChild<QTableWidget*>("resultTable");
    auto* counts = dialog->findChild<QTableWidget*>("countsTable");
    auto* status = dialog->findChild<QLabel*>("statusLabel");
    auto* changesOnly = dialog->findChild<QCheckBox*>("changesOnlyCheck");
    QVERIFY(counts && changesOnly);
    // The filter is on from the start, so the later row checks begin with unchanged persons
    // hidden.
    QVERIFY(changesOnly->isChecked());
    dialog->findChild<QPushButton*>("syncButton")->click();
    QTRY_COMPARE(status->text(), QStringLiteral("同步完成：全部成功"));
    // The first six cells are numbers; the seventh is the state text, left out here.
    QCOMPARE(countsOf(counts, "gate").mid(0, 6), (QStringList{"2", "0", "0", "0", "0", "0"}));
    QCOMPARE(sim.state().counts().persons, 2);

    // One person renamed since: one update, one unchanged, and only the update is listed.
    QString error;
    auto store = RosterStore::openDefault(&error);
    QVERIFY(store);
    // Changed in the store behind the open dialog, so the dry run has to compare the current
    // roster with the terminal.
    RosterPerson person = *store->person("1002");
    person.name = QStringLiteral("李四四");
    QVERIFY(store->save({person}, &error));
    dialog->findChild<QPushButton*>("dryRunButton")->click();
    QTRY_COMPARE(status->text(), QStringLiteral("预演完成"));
    // No new person, one update for 1002 and one unchanged for 1001.
    QCOMPARE(countsOf(counts, "gate").mid(0, 6), (QStringList{"0", "1", "1", "0", "0", "0"}));
    // The filter hides 1001's row and does not remove it, so both rows still count.
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(visibleColumn(table, 1), QStringList{"1002"});
    QCOMPARE(visibleColumn(table, 2), QStringList{"更新"});
    changesOnly->setChecked(false);
    QCOMPARE(visibleColumn(table, 1), (QStringList{"1001", "1002"}));

    // The report holds every row, whatever the filter shows.
    changesOnly->setChecked(true);
    const QString saved = m_window.filePath("dry-run.csv");
    // Set before the click, which asks for the file name.
    Dialogs::setNextFileName(saved);
    auto* save = dialog->findChild<QPushButton*>("saveReportButton");
    QVERIFY(save->isEnabled());
    save->click();
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const std::optional<QList<QStringList>> rows = CsvText::records(QString::fromUtf8(file.readAll()).mid(1), &error);
    QVERIFY2(rows, qPrintable(error));
    // The header and two persons, 1001 among them although its row is hidden.
    QCOMPARE(rows->size(), 3);
    QCOMPARE(rows->at(0).value(2), QStringLiteral("change"));
    QStringList changes{rows->at(1).value(2), rows->at(2).value(2)};
    // Sorted so that the check does not depend on the order of the rows; "unchanged" comes before
    // "update".
    changes.sort();
    QCOMPARE(changes, (QStringList{"unchanged", "update"}));
    QCOMPARE(sim.state().counts().persons, 2);  // a dry run sends no change
    dialog->close();
}

void RosterWindowTest::aTerminalThatRefusesIsMarkedFailedInWords()
{
    // gate has the password that will be typed, so one run meets both a terminal that accepts and
    // one that refuses.
    startGate();
    std::string simError;
    QVERIFY2(m_sims.start(SimGroup::quiet("127.0.13.42", "another-pass"), &simError), simError.c_str());
    Inventory inventory;
    QString error;
    QVERIFY(inventory.open(Inventory::defaultPath(), &error));
    FleetDevice other;
    other.name = QStringLiteral("other");
    other.ip = QStringLiteral("127.0.13.42");
    QVERIFY(inventory.add(other, &error));
    RosterWindow* roster = openRoster();
    QVERIFY(roster);
    importSample(roster);
    roster->findChild<QPushButton*>("syncButton")->click();
    auto* dialog = roster->findChild<RosterSyncDialog*>("rosterSyncDialog");
    QVERIFY(dialog);
    dialog->findChild<QLineEdit*>("passwordEdit")->setText(kPass);
    auto* counts = dialog->findChild<QTableWidget*>("countsTable");
    auto* status = dialog->findChild<QLabel*>("statusLabel");
    auto* bar = dialog->findChild<QProgressBar*>("progressBar");
    dialog->findChild<QPushButton*>("syncButton")->click();
    // Only the beginning is awaited, because the rest of the text tells how the run went.
    QTRY_VERIFY(status->text().startsWith(QStringLiteral("同步完成")));
    // The refusal by the other terminal does not keep gate from getting both persons.
    QCOMPARE(countsOf(counts, "gate").mid(0, 6), (QStringList{"2", "0", "0", "0", "0", "0"}));
    const QStringList refused = countsOf(counts, "other");
    // Nothing was sent to it: its persons are not attempted, and not failed as well.
    QCOMPARE(refused.mid(0, 6), (QStringList{"0", "0", "0", "0", "2", "0"}));
    // Index 6 is the state column. value() gives an empty text if the row is missing, so the
    // checks below fail with a message.
    const QString state = refused.value(6);
    QVERIFY2(state.contains(QLatin1String("wrong password")), qPrintable(state));
    // A brace would mean that the terminal's raw JSON reply had been shown in place of words.
    QVERIFY2(!state.contains(QLatin1Char('{')), qPrintable(state));
    QVERIFY2(state.contains(QStringLiteral("保存正确的密码")), qPrintable(state));
    QVERIFY(bar->property("failed").toBool());
    // Retry is offered although the failed count is 0: persons not attempted are enough.
    QVERIFY(dialog->findChild<QPushButton*>("retryButton")->isEnabled());
    dialog->close();
}

// Makes a main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(RosterWindowTest)
#include "RosterWindowTest.moc"
