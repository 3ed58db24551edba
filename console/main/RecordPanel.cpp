/*
 * Builds two group boxes on a page and runs record queries and record deletions against the
 * terminal of the shared session. The constructor creates the widgets, routes the button clicks
 * through a guard and follows the session's signals, so the buttons work only while a client
 * exists and no exchange runs. Both queries share one routine and differ only in the client method
 * they pass. That routine reads the boxes first, then gives PanelCalls a request and a parser that
 * turns the reply into memo lines and a list of photo paths. Replies land in a buffer owned by the
 * window, which has to outlive the panel.
 */
#include "console/main/RecordPanel.h"

#include "base/Clock.h"
#include "base/DateTimeText.h"
#include "client/FaceClient.h"
#include "client/ReplyTerms.h"
#include "client/TimeStamps.h"
#include "console/main/DeviceSession.h"
#include "console/main/PanelCalls.h"
#include "console/main/PhotoDownloads.h"
#include "console/widgets/HandlerGuard.h"
#include "console/widgets/PictureBox.h"
#include "console/widgets/WrappingButton.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Only marked for translation here; tr() looks it up where the message is written. The context has
// to stay "RecordPanel" for that lookup to find it.
const char* const kNotARecordPage = QT_TRANSLATE_NOOP(
    "RecordPanel", "查询记录的回复数据不是记录列表（应为含 pageInfo 对象和 records 数组的 JSON 对象），未列出记录。");

// The text is translated here, so callers mark their literals with QT_TR_NOOP. The parent owns the
// label.
QLabel* makeLabel(QWidget* parent, const char* name, const char* text, int x, int y, int w)
{
    auto* label = new QLabel(RecordPanel::tr(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(x, y, w, 16);
    return label;
}

// Unlike a label's caption, the text is a starting value and is not translated.
QLineEdit* makeEdit(QWidget* parent, const char* name, const char* text, int x, int y, int w)
{
    auto* edit = new QLineEdit(QString::fromUtf8(text), parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(x, y, w, 21);
    return edit;
}

QDateTimeEdit* makeDatePicker(QWidget* parent, const char* name, const QDateTime& value, int x, int y, int w)
{
    // Shows the date only, yet holds the time of day too: the record queries send both.
    auto* picker = new QDateTimeEdit(parent);
    picker->setObjectName(QString::fromLatin1(name));
    picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    picker->setCalendarPopup(true);
    picker->setDateTime(value);
    picker->setGeometry(x, y, w, 22);
    return picker;
}

// Takes a button the caller has already made, so a QPushButton subclass can be placed too, and
// returns it so that making and placing fit in one expression.
QPushButton* placeButton(QPushButton* button, const char* name, const char* caption, int x, int y, int h)
{
    button->setObjectName(QString::fromLatin1(name));
    button->setText(RecordPanel::tr(caption));
    button->setGeometry(x, y, 97, h);
    return button;
}

// The member `name` of `holder` as a JSON value: an object or array as it is, or a text holding one.
QJsonValue nestedJson(const QJsonObject& holder, const char* name)
{
    // A missing member comes back as undefined and a text that does not parse as null. Both fail
    // the isObject and isArray tests in listRecords, so the caller needs no separate error path.
    const QJsonValue member = holder.value(QLatin1String(name));
    if (member.isString())
        return ReplyTerms::parseJson(member.toString()).value_or(QJsonValue());
    return member;
}

}  // namespace

// The page becomes the parent and so deletes the panel. The session and the buffer are held by
// reference, while the page and the memo are guarded pointers that turn null when their widget
// goes.
RecordPanel::RecordPanel(QWidget* page, DeviceSession& session, QPlainTextEdit* mmoOffline, QString& reData)
    : QObject(page)
    , m_page(page)
    , m_session(session)
    , m_memo(mmoOffline)
    , m_reData(reData)
{
    m_records = new QGroupBox(tr("记录管理"), page);
    m_records->setObjectName(QStringLiteral("grpRecords"));
    m_records->setGeometry(381, 303, 293, 160);

    makeLabel(m_records, "lblRecPerID", QT_TR_NOOP("人员ID"), 8, 21, 52);
    m_edtRecPerID = makeEdit(m_records, "edtRecPerID", "10001", 62, 18, 120);
    makeLabel(m_records, "lblPageLen", QT_TR_NOOP("每页条数"), 8, 48, 52);
    m_edtPageLen = makeEdit(m_records, "edtPageLen", "20", 62, 45, 120);
    makeLabel(m_records, "lblPage", QT_TR_NOOP("页码"), 8, 75, 52);
    m_edtPage = makeEdit(m_records, "edtPage", "0", 62, 72, 120);

    // The check box lies over the start picker's label and carries the same caption.
    makeLabel(m_records, "lblStart", QT_TR_NOOP("开始时间"), 8, 102, 52);
    m_chkRecDate = new QCheckBox(tr("开始时间"), m_records);
    m_chkRecDate->setObjectName(QStringLiteral("chkRecDate"));
    m_chkRecDate->setGeometry(4, 99, 76, 20);
    // Without a filled background the label underneath would show through. The box spans 4 to 80
    // across and 99 to 119 down, which covers the label at 8 to 60 and 102 to 118.
    m_chkRecDate->setAutoFillBackground(true);
    m_dtpStart = makeDatePicker(m_records, "dtpStart", QDateTime(QDate(2017, 9, 19), QTime(14, 20, 56)), 82, 98, 100);
    makeLabel(m_records, "lblEnd", QT_TR_NOOP("结束时间"), 8, 129, 52);
    m_dtpEnd = makeDatePicker(m_records, "dtpEnd", QDateTime(QDate(2017, 9, 19), QTime(14, 21, 35)), 82, 125, 100);

    // Hidden, yet rangeText reads its state to choose the date form. It starts unchecked, so date
    // and time are both sent unless code checks it.
    m_checkBox1 = new QCheckBox(tr("V2.9以前版本"), m_records);
    m_checkBox1->setObjectName(QStringLiteral("CheckBox1"));
    m_checkBox1->setGeometry(190, 140, 97, 17);
    m_checkBox1->setVisible(false);

    auto* find = placeButton(new QPushButton(m_records), "BitBtn43", QT_TR_NOOP("查询记录"), 190, 14, 25);
    auto* findCards = placeButton(new QPushButton(m_records), "BitBtn77", QT_TR_NOOP("查询卡识别记录"), 190, 43, 25);
    auto* deleteRange =
        placeButton(new QPushButton(m_records), "BitBtn44", QT_TR_NOOP("删除记录(时间段)"), 190, 72, 25);
    auto* deleteBeforeNow = placeButton(new WrappingButton(m_records), "BitBtn66",
                                        QT_TR_NOOP("      删除记录    （当前时间戳前）"), 190, 101, 38);
    // updateButtons walks this list. A button left out of it would stay enabled with no client or
    // during an exchange.
    m_buttons = {find, findCards, deleteRange, deleteBeforeNow};

    m_photo = new QGroupBox(tr("记录照片"), page);
    m_photo->setObjectName(QStringLiteral("grpRecordPhoto"));
    m_photo->setGeometry(681, 303, 296, 105);
    m_imgRecImg = new PictureBox(m_photo);
    m_imgRecImg->setObjectName(QStringLiteral("imgRecImg"));
    m_imgRecImg->setGeometry(77, 12, 121, 88);

    onClick(find, &RecordPanel::findRecords);
    onClick(findCards, &RecordPanel::findCardRecords);
    onClick(deleteRange, &RecordPanel::deleteRecordsInRange);
    onClick(deleteBeforeNow, &RecordPanel::deleteRecordsBeforeNow);
    connect(&m_session, &DeviceSession::clientChanged, this, &RecordPanel::updateButtons);
    connect(&m_session, &DeviceSession::busyChanged, this, &RecordPanel::updateButtons);
    // The signals report changes only, so the state at the start has to be applied by hand, after
    // m_buttons is filled.
    updateButtons();
}

RecordPanel::~RecordPanel() = default;

void RecordPanel::onClick(QPushButton* button, void (RecordPanel::*handler)())
{
    // An exception must not travel through Qt's event loop, so the handler runs inside runGuarded.
    // With the panel as context object, the connection ends when the panel is deleted.
    connect(button, &QPushButton::clicked, this,
            [this, handler] { runGuarded(m_records, [this, handler] { (this->*handler)(); }); });
}

void RecordPanel::updateButtons()
{
    const bool enabled = m_session.hasClient() && !m_session.isBusy();
    for (QPushButton* button : std::as_const(m_buttons))
        button->setEnabled(enabled);
}

// For 19 September 2017, 14:20:56, this gives "2017-09-19 14:20:56", or "2017-09-19-00-00-00" when
// the version check box is set.
QString RecordPanel::rangeText(const QDateTimeEdit* picker) const
{
    // Terminals before version 2.9 take the date alone, in this form.
    if (m_checkBox1->isChecked())
        return picker->date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("-00-00-00");
    return picker->dateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void RecordPanel::findRecords()
{
    listRecords(&TFaceClient::Offline_findRecords);
}

void RecordPanel::findCardRecords()
{
    listRecords(&TFaceClient::Offline_findICRecords);
}

void RecordPanel::listRecords(Query query)
{
    // Tested before the boxes are read, so a call without a client ends silently instead of
    // complaining about a bad number.
    if (!m_session.hasClient() || m_session.isBusy())
        return;
    // With the check box clear both ends are sent as "0" and the pickers are ignored; the two
    // texts switch together.
    const QString start = m_chkRecDate->isChecked() ? rangeText(m_dtpStart) : QStringLiteral("0");
    const QString end = m_chkRecDate->isChecked() ? rangeText(m_dtpEnd) : QStringLiteral("0");
    // Text that is not a whole number ends the handler here, before anything is sent.
    const int index = requireInteger(m_edtPage->text());
    const int length = requireInteger(m_edtPageLen->text());
    const QString personId = m_edtRecPerID->text();
    // The request captures copies, so later edits in the boxes do not reach it. The page length
    // goes before the page index; both are int, so swapping them would still compile.
    PanelCalls::runList(
        m_session, m_memo, m_records, m_imgRecImg, m_reData, false,
        [=](TFaceClient& client, QString& data) { return (client.*query)(personId, length, index, start, end, data); },
        [](const QString& data, const std::function<void(const QString&)>& line) -> std::optional<QStringList> {
            // A reply that does not parse or is not an object becomes an empty object, and the
            // check below then rejects it.
            const std::optional<QJsonValue> parsed = ReplyTerms::parseJson(data);
            const QJsonObject reply = parsed ? parsed->toObject() : QJsonObject();
            const QJsonValue pageInfoValue = nestedJson(reply, "pageInfo");
            const QJsonValue recordsValue = nestedJson(reply, "records");
            if (!pageInfoValue.isObject() || !recordsValue.isArray()) {
                line(tr(kNotARecordPage));
                // No value means the reply was unusable, whereas an empty records array still
                // prints the page line and returns an empty list.
                return std::nullopt;
            }
            const QJsonObject pageInfo = pageInfoValue.toObject();
            const auto number = [&pageInfo](const char* name) {
                return ReplyTerms::integerValue(pageInfo.value(QLatin1String(name)));
            };
            line(QStringLiteral("pageInfo: index:%1,length:%2,total:%3,size:%4;")
                     .arg(number("index"))
                     .arg(number("length"))
                     .arg(number("total"))
                     .arg(number("size")));

            QStringList paths;
            for (const QJsonValue& value : recordsValue.toArray()) {
                const QJsonObject record = value.toObject();
                const auto text = [&record](const char* name) {
                    return ReplyTerms::valueText(record.value(QLatin1String(name)));
                };
                // A bad time ends the list before any download, as a bad box would.
                const qint64 ms = requireInteger64(text("time"));
                const QString path = text("path");
                // One arg call with all six texts fills the places in a single pass. Chained calls
                // would treat a "%1" inside a path as another place to fill.
                line(QStringLiteral("%1,%2,%3,%4,%5,%6")
                         .arg(text("personId"), standardDateTimeText(UnixMsToDateTime(ms)), path,
                              PhotoDownloads::fileNameOf(path),
                              QString::number(ReplyTerms::integerValue(record.value(QLatin1String("state")))),
                              text("type")));
                // One entry for each record in reply order, with empty or repeated paths kept.
                paths.append(path);
            }
            return paths;
        });
}

void RecordPanel::deleteRecordsInRange()
{
    // The time filter check box plays no part here; the terminal takes the end of the range alone.
    const QString end = rangeText(m_dtpEnd);
    // The lambda holds its own copy of the end text, so moving the picker afterwards does not
    // change the request.
    PanelCalls::dataOrMessage(m_session, m_memo, m_reData,
                              [end](TFaceClient& c, QString& data) { return c.Offline_deleteRecords(end, data); });
}

void RecordPanel::deleteRecordsBeforeNow()
{
    // Fixed at the click, so time spent on the request does not move the limit. It is in Unix
    // milliseconds, the scale in which listRecords reads each record's time.
    const qint64 now = DateTimeToUnixMs(Clock::localNow());
    PanelCalls::dataOrMessage(m_session, m_memo, m_reData, [now](TFaceClient& c, QString& data) {
        return c.Offline_deleteRecordsByUnixTime(now, data);
    });
}
