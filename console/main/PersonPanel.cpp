/*
 * Turns the buttons of the person group into client operations. Each click goes through runGuarded
 * to a handler, which reads the input boxes on the GUI thread, captures the texts by value and
 * starts an exchange through PanelCalls; the lambdas given to the worker touch no widget. Replies
 * end up in the shared memo and, for operations with data, in the window's m_reData. The buttons
 * that need the client follow the session's state through updateButtons. Listing faces and
 * creating a face also leave a text file in the current directory.
 */
#include "console/main/PersonPanel.h"

#include "ui_PersonPanel.h"

#include "client/FaceClient.h"
#include "client/ReplyTerms.h"
#include "console/main/DeviceSession.h"
#include "console/main/FullyEscapedJson.h"
#include "console/main/PanelCalls.h"
#include "console/main/PhotoDownloads.h"
#include "console/widgets/HandlerGuard.h"
#include "console/widgets/Memo.h"
#include "console/widgets/PictureBox.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// Marked here for the translation tools but still the source text; each use passes through tr(),
// which looks it up in the "PersonPanel" context.
const char* const kMissingFace = QT_TRANSLATE_NOOP("PersonPanel", "请加载人脸照片！");
const char* const kFaceCreated = QT_TRANSLATE_NOOP("PersonPanel", "人脸照片创建成功.");
const char* const kNotAFaceList =
    QT_TRANSLATE_NOOP("PersonPanel", "查询人脸的回复数据不是人脸列表（应为 JSON 数组），未列出人脸。");
const QString kEmptyMaskBox = QStringLiteral("  :  :  ");

// A masked box as it reads, blanks included: an empty pass-time box reads "  :  :  ".
QString maskReading(const QLineEdit* box)
{
    // displayText is used because it includes the mask's blanks and separators: a box showing
    // "__:__:__" gives "  :  :  ", which equals kEmptyMaskBox.
    return box->displayText().replace(QLatin1Char('_'), QLatin1Char(' '));
}

// Replaces an existing file of that name. A failed open or a short write throws HandlerError, so
// callers must run under runGuarded or, on the worker, inside the `lines` function of runList.
void writeTextFile(const QString& name, const QByteArray& bytes)
{
    QFile file(PhotoDownloads::localPath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw HandlerError(QStringLiteral("Cannot create file \"%1\". %2").arg(name, file.errorString()));
}

}  // namespace

// m_session and m_reData are references to objects of the window, which must outlive the panel.
// The memo is held by QPointer, since widgets may be destroyed in another order.
PersonPanel::PersonPanel(QWidget* page, DeviceSession& session, QPlainTextEdit* mmoOffline, QString& reData)
    : QGroupBox(page)
    , ui(std::make_unique<Ui::PersonPanel>())
    , m_page(page)
    , m_session(session)
    , m_memo(mmoOffline)
    , m_reData(reData)
{
    ui->setupUi(this);
    setGeometry(3, 463, 671, 249);  // the form's own geometry is only its size
    // The shape is raised above its siblings, so without this attribute it would take the clicks
    // meant for the buttons below it.
    ui->Shape1->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui->Shape1->raise();

    onClick(ui->BitBtn29, &PersonPanel::createPerson);
    onClick(ui->BitBtn79, &PersonPanel::updatePerson);
    onClick(ui->BitBtn30, &PersonPanel::deletePerson);
    onClick(ui->BitBtn31, &PersonPanel::findPerson);
    onClick(ui->BitBtn62, &PersonPanel::findFaces);
    onClick(ui->BitBtn69, &PersonPanel::clearFaces);
    onClick(ui->BitBtn47, &PersonPanel::pickFace);
    onClick(ui->BitBtn32, &PersonPanel::createFace);
    onClick(ui->BitBtn80, &PersonPanel::updateFace);
    onClick(ui->BitBtn34, &PersonPanel::takeFace);
    onClick(ui->BitBtn33, &PersonPanel::deleteFace);
    onClick(ui->BitBtn70, &PersonPanel::setPassTimes);
    onClick(ui->BitBtn71, &PersonPanel::deletePassTimes);
    onClick(ui->BitBtn72, &PersonPanel::setValidity);
    onClick(ui->BitBtn73, &PersonPanel::deleteValidity);

    // Every button but the picture picker needs the client.
    m_clientButtons = findChildren<QPushButton*>();
    // findChildren searches nested groups too, and finds the buttons because setupUi has already
    // created them. A button added to the form later is therefore disabled without a client unless
    // it is removed here as well.
    m_clientButtons.removeAll(ui->BitBtn47);
    connect(&m_session, &DeviceSession::clientChanged, this, &PersonPanel::updateButtons);
    connect(&m_session, &DeviceSession::busyChanged, this, &PersonPanel::updateButtons);
    // Sets the first state by hand, since the signals report later changes only.
    updateButtons();
}

// Defined here, where ui_PersonPanel.h makes Ui::PersonPanel a complete type; the unique_ptr needs
// that to delete it.
PersonPanel::~PersonPanel() = default;

// The handlers may throw, as writeTextFile does, and an exception must not leave a Qt slot;
// runGuarded stands between the two.
void PersonPanel::onClick(QPushButton* button, void (PersonPanel::*handler)())
{
    connect(button, &QPushButton::clicked, this,
            [this, handler] { runGuarded(this, [this, handler] { (this->*handler)(); }); });
}

// The same test PanelCalls makes before an exchange. The face handlers call it early, ahead of
// work that a refused exchange would waste.
bool PersonPanel::ready() const
{
    return m_session.hasClient() && !m_session.isBusy();
}

void PersonPanel::updateButtons()
{
    const bool enabled = ready();
    for (QPushButton* button : std::as_const(m_clientButtons))
        button->setEnabled(enabled);
}

void PersonPanel::createPerson()
{
    const QString id = ui->edtPersonID->text(), name = ui->edtname->text(), card = ui->edtIdCadNum->text();
    PanelCalls::dataOrMessage(m_session, m_memo, m_reData, [id, name, card](TFaceClient& c, QString& data) {
        // The client call needs this output argument, but the panel has no use for it; the memo
        // shows `data`.
        QString guid;
        return c.Offline_personCreate(id, name, card, guid, data);
    });
}

void PersonPanel::updatePerson()
{
    const QString id = ui->edtPersonID->text(), name = ui->edtname->text(), card = ui->edtIdCadNum->text();
    PanelCalls::resultMessage(m_session, m_memo,
                              [id, name, card](TFaceClient& c) { return c.Offline_personUpdate(id, name, card); });
}

void PersonPanel::deletePerson()
{
    const QString id = ui->edtPersonID->text();
    // A failed deletion writes nothing to the memo, unlike the other operations here.
    PanelCalls::successOnly(m_session, m_memo, [id](TFaceClient& c) { return c.Offline_deletePerson(id); });
}

void PersonPanel::findPerson()
{
    const QString id = ui->edtPersonID->text();
    PanelCalls::dataOrMessage(m_session, m_memo, m_reData,
                              [id](TFaceClient& c, QString& data) { return c.Offline_findPerson(id, data); });
}

// Both functions given to runList run on the worker: the first fetches the list, the second saves
// it, posts one line per face and returns the photo paths. An empty reply counts as a failure
// (emptyFails is true). m_photoBox is null until showPhotosIn is called; photos are then still
// downloaded but not shown.
void PersonPanel::findFaces()
{
    const QString personId = ui->edtPersonID->text();
    PanelCalls::runList(
        m_session, m_memo, this, m_photoBox, m_reData, true,
        [personId](TFaceClient& client, QString& data) { return client.Offline_findFace(personId, data); },
        [](const QString& data, const std::function<void(const QString&)>& line) -> std::optional<QStringList> {
            const std::optional<QJsonValue> parsed = ReplyTerms::parseJson(data);
            // Data that is no JSON array ends the list with a line saying so: face.json keeps its
            // former contents and no photo is fetched.
            if (!parsed || !parsed->isArray()) {
                line(tr(kNotAFaceList));
                return std::nullopt;
            }
            // Rewrites the reply's own text instead of the parsed value, because QJsonObject sorts
            // members by key and would lose their order. If the file cannot be written, the
            // HandlerError ends the list before its first line.
            writeTextFile(QStringLiteral("face.json"), FullyEscapedJson::rewrite(data));
            QStringList paths;
            for (const QJsonValue& face : parsed->toArray()) {
                // An element that is not an object turns into an empty one, so it still gets its
                // line and the loop goes on.
                const QJsonObject f = face.toObject();
                const QString path = ReplyTerms::valueText(f.value(QLatin1String("path")));
                // The arg call with several strings fills all places in one pass, so a "%2" inside
                // an ID stays as it is. A face gives a line such as "7,12,/img/a.jpg".
                line(QStringLiteral("%1,%2,%3")
                         .arg(ReplyTerms::valueText(f.value(QLatin1String("personId"))),
                              ReplyTerms::valueText(f.value(QLatin1String("faceId"))), path));
                // Empty paths are kept as well; fetchAll refuses their empty name with a memo line
                // and moves on to the next photo.
                paths.append(path);
            }
            return paths;
        });
}

void PersonPanel::clearFaces()
{
    const QString id = ui->edtPersonID->text();
    PanelCalls::resultMessage(m_session, m_memo, [id](TFaceClient& c) { return c.Offline_ClearFace(id); });
}

void PersonPanel::pickFace()
{
    ui->imgFace->pick(this);
}

// Checks the session before anything else, so a click that cannot lead to an exchange neither asks
// for the picture nor overwrites faceBase64.txt.
void PersonPanel::createFace()
{
    if (!ready())
        return;
    const QString payload = PicturePayload::ofBox(ui->imgFace, false, tr(kMissingFace), this);
    // An empty payload means there is nothing to send, so the handler stops before the file and
    // the exchange.
    if (payload.isEmpty())
        return;
    // Written before the exchange starts: if this throws, no request is sent. The file therefore
    // holds the last payload that was tried, whether or not the face was created.
    writeTextFile(QStringLiteral("faceBase64.txt"), payload.toLatin1() + '\n');
    const QString personId = ui->edtPersonID->text(), faceId = ui->edtFaceID->text();
    // kFaceCreated appears when the call succeeds with neither data nor a result message.
    PanelCalls::dataMessageOrNotice(
        m_session, m_memo, m_reData, tr(kFaceCreated), [personId, faceId, payload](TFaceClient& client, QString& data) {
            QString faceGuid;
            return client.Offline_faceCreate(personId, faceId, payload, faceGuid, data, true);
        });
}

// Follows the steps of createFace but writes no file and reports just the result message, leaving
// m_reData alone.
void PersonPanel::updateFace()
{
    if (!ready())
        return;
    const QString payload = PicturePayload::ofBox(ui->imgFace, true, tr(kMissingFace), this);
    if (payload.isEmpty())
        return;
    const QString personId = ui->edtPersonID->text(), faceId = ui->edtFaceID->text();
    PanelCalls::resultMessage(m_session, m_memo, [personId, faceId, payload](TFaceClient& c) {
        return c.Offline_faceUpdate(personId, faceId, payload, true);
    });
}

void PersonPanel::takeFace()
{
    const QString id = ui->edtPersonID->text();
    PanelCalls::resultMessage(m_session, m_memo, [id](TFaceClient& c) { return c.Offline_takeimgFace(id); });
}

void PersonPanel::deleteFace()
{
    const QString faceId = ui->edtFaceID->text();
    PanelCalls::resultMessage(m_session, m_memo, [faceId](TFaceClient& c) { return c.Offline_deleteFace(faceId); });
}

// `row` must be 0 to 2; it indexes the array unchecked. Boxes reading "08:00:00" and "12:00:00"
// give "08:00:00,12:00:00".
QString PersonPanel::passTimeRow(int row) const
{
    const QLineEdit* const boxes[3][2] = {
        {ui->MaskEdit1, ui->MaskEdit2}, {ui->MaskEdit3, ui->MaskEdit4}, {ui->MaskEdit5, ui->MaskEdit6}};
    const QString start = maskReading(boxes[row][0]), end = maskReading(boxes[row][1]);
    // One empty box is enough to make the whole row empty, so a start without an end is not sent
    // as half a window. The test is for a wholly blank box; other readings go out as they stand.
    if (start == kEmptyMaskBox || end == kEmptyMaskBox)
        return QString();
    return start + QLatin1Char(',') + end;
}

void PersonPanel::setPassTimes()
{
    const QString id = ui->edtPersonID->text();
    // All three rows are sent each time, an unused one as an empty string in its own place; the
    // later rows do not move up.
    const QString t1 = passTimeRow(0), t2 = passTimeRow(1), t3 = passTimeRow(2);
    PanelCalls::resultMessage(m_session, m_memo,
                              [id, t1, t2, t3](TFaceClient& c) { return c.Offline_createPasstime(id, t1, t2, t3); });
}

void PersonPanel::deletePassTimes()
{
    const QString id = ui->edtPersonID->text();
    PanelCalls::resultMessage(m_session, m_memo, [id](TFaceClient& c) { return c.Offline_deletePasstime(id); });
}

// Joins the date of one picker and the time of the other into one text, for example "2030-12-31
// 23:59:59". The fixed formats keep it independent of how the pickers display their values.
QString PersonPanel::validityText() const
{
    return ui->DateTimePicker1->date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
        ui->DateTimePicker2->time().toString(QStringLiteral("HH:mm:ss"));
}

void PersonPanel::setValidity()
{
    const QString id = ui->edtPersonID->text(), time = validityText();
    PanelCalls::resultMessage(m_session, m_memo,
                              [id, time](TFaceClient& c) { return c.Offline_createPermissions(id, time); });
}

void PersonPanel::deleteValidity()
{
    const QString id = ui->edtPersonID->text();
    PanelCalls::resultMessage(m_session, m_memo, [id](TFaceClient& c) { return c.Offline_deletePermissions(id); });
}
