/*
 * Turns a button click into one HTTP exchange: the handler copies version and application id from
 * the edits with beginClick(), builds a CloudRequest from fixed identifiers and the current token,
 * and passes it to exchange(). That sends on the runner's thread, tells the observer there, and
 * brings the reply back to printReply() on the GUI thread, which writes the memo and runs the
 * handler's success step. Two such steps feed later clicks: authenticate() keeps the token for
 * request(), and openRegistration() keeps the task id for registerByPhoto(). resizeSamplePhoto()
 * alone stays local and writes the picture that createPhoto() uploads.
 */
#include "console/main/CloudTestPage.h"

#include "ui_CloudTestPage.h"

#include "base/Clock.h"
#include "client/CloudOperation.h"
#include "client/CloudRequest.h"
#include "client/CloudSettings.h"
#include "client/CloudSignature.h"
#include "client/ReplyTerms.h"
#include "client/WireFormat.h"
#include "console/widgets/HandlerGuard.h"
#include "console/widgets/Memo.h"
#include "console/widgets/PictureBox.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <algorithm>

namespace {

// Sample identifiers of a test application on the platform; the same label means the same text everywhere.
const QString kSerialA = QStringLiteral("3F8A20C15D7E9B04");
const QString kSerialB = QStringLiteral("7C21E9A04B3D5F18");
const QString kSerialC = QStringLiteral("A90B6E2D71C4F358");
const QString kSerialD = QStringLiteral("E45D0A9C3B1F7260");
const QString kPerson1 = QStringLiteral("1D7F3A9C5E2B4D6F8A0C1E3B5D7F9A2C");
const QString kPerson2 = QStringLiteral("2E8A4B0D6F1C3E5A7B9D0F2C4E6A8B1D");
const QString kPerson3 = QStringLiteral("3F9B5C1E7A2D4F6B8C0E1A3D5F7B9C2E");
const QString kPerson4 = QStringLiteral("4A0C6D2F8B3E5A7C9D1F2B4E6A8C0D3F");
const QString kPerson5 = QStringLiteral("5B1D7E3A9C4F6B8D0E2A3C5F7B9D1E4A");
const QString kPerson6 = QStringLiteral("6C2E8F4B0D5A7C9E1F3B4D6A8C0E2F5B");
const QString kPhoto1 = QStringLiteral("7D3F9A5C1E6B8D0F2A4C5E7B9D1F3A6C");
const QString kPhoto2 = QStringLiteral("8E4A0B6D2F7C9E1A3B5D6F8C0E2A4B7D");
const QString kDeviceName = QStringLiteral("测试人脸机");
const QString kDeviceTag = QStringLiteral("MRVTEST");
const QString kPersonName = QStringLiteral("王小明");
const QString kPersonIdNo = QStringLiteral("110101199001011237");
const QString kPersonPhone = QStringLiteral("87654321");

// A token is a credential: the memo shows only enough of it to tell two apart.
QString maskedToken(const QString& token)
{
    // Four shown characters would be half or more of so short a text, so it becomes stars only,
    // one per character. A longer one keeps its first four and its length: 32 characters starting
    // with "ab12" print as "ab12…(32 characters)".
    if (token.size() <= 8)
        return QString(token.size(), QLatin1Char('*'));
    return token.left(4) + QStringLiteral("…(%1 characters)").arg(token.size());
}

}  // namespace

CloudTestPage::CloudTestPage(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::CloudTestPage>())
{
    // Must run first: it creates the widgets that the presets, the raise() calls and
    // connectButtons() reach through ui.
    ui->setupUi(this);
    ui->Edit2->setText(CloudSettings::presetAppId());
    ui->Edit3->setText(CloudSettings::appKey());
    ui->Edit4->setText(CloudSettings::appSecret());
    // The TCP link controls lie over the groups; keep them on top.
    for (QWidget* control :
         {static_cast<QWidget*>(ui->BitBtn20), static_cast<QWidget*>(ui->BitBtn21), static_cast<QWidget*>(ui->BitBtn22),
          static_cast<QWidget*>(ui->BitBtn23), static_cast<QWidget*>(ui->Edit6), static_cast<QWidget*>(ui->BitBtn26)})
        control->raise();
    connectButtons();
}

// Defined here and not in the header, because unique_ptr needs the complete Ui::CloudTestPage to
// delete it and the header only forward-declares that type.
CloudTestPage::~CloudTestPage()
{
    // Requests have no time limit: the runner, which goes first, cancels them and waits for their end.
}

bool CloudTestPage::requested()
{
    return CloudSettings::showCloudPage();
}

// The widgets stay owned by the page, so the pointers handed out are good only while the page
// lives.
TcpLinkPanel::Controls CloudTestPage::tcpLinkControls()
{
    return {this, ui->BitBtn22, ui->BitBtn23, ui->BitBtn26, ui->BitBtn20, ui->Edit6, ui->Memo1};
}

QPlainTextEdit* CloudTestPage::memo() const
{
    return ui->Memo1;
}

// The guard is what lets a handler report a local failure by throwing HandlerError, as
// createPhoto() and resizeSamplePhoto() do. It covers the click up to the hand-over to the runner;
// the reply's callback runs later, outside it.
void CloudTestPage::onClicked(void (CloudTestPage::*handler)())
{
    runGuarded(this, [this, handler] { (this->*handler)(); });
}

void CloudTestPage::connectButtons()
{
    const std::pair<QPushButton*, void (CloudTestPage::*)()> handlers[] = {
        {ui->BitBtn1, &CloudTestPage::authenticate},        {ui->BitBtn2, &CloudTestPage::createDevice},
        {ui->BitBtn3, &CloudTestPage::deleteDevice},        {ui->BitBtn4, &CloudTestPage::bindDevice},
        {ui->BitBtn11, &CloudTestPage::enableDevice},       {ui->BitBtn24, &CloudTestPage::disableDevice},
        {ui->BitBtn12, &CloudTestPage::queryDevice},        {ui->BitBtn15, &CloudTestPage::syncDevice},
        {ui->BitBtn27, &CloudTestPage::devicePersons},      {ui->BitBtn28, &CloudTestPage::queryDeviceSetting},
        {ui->Button2, &CloudTestPage::changeDeviceSetting}, {ui->BitBtn5, &CloudTestPage::createPerson},
        {ui->BitBtn6, &CloudTestPage::deletePerson},        {ui->BitBtn7, &CloudTestPage::queryPerson},
        {ui->BitBtn16, &CloudTestPage::personDevices},      {ui->BitBtn17, &CloudTestPage::delPersonDevices},
        {ui->BitBtn25, &CloudTestPage::personDeviceQuery},  {ui->BitBtn8, &CloudTestPage::createPhoto},
        {ui->BitBtn9, &CloudTestPage::deletePhoto},         {ui->BitBtn10, &CloudTestPage::queryPhoto},
        {ui->BitBtn18, &CloudTestPage::photoState},         {ui->BitBtn13, &CloudTestPage::openRegistration},
        {ui->BitBtn14, &CloudTestPage::registerByPhoto},    {ui->BitBtn19, &CloudTestPage::resizeSamplePhoto},
    };
    // The member pointer is captured by value, since `handler` names an element of the local
    // table, which is gone by the time a button is clicked.
    for (const auto& [button, handler] : handlers)
        connect(button, &QPushButton::clicked, this, [this, handler = handler] { onClicked(handler); });
}

// Has to come before request() and CloudRequest::auth(), which are given m_versionNo and m_appId
// and not the edits. Without it a changed edit would go unnoticed, and the first click would send
// both values empty.
void CloudTestPage::beginClick()
{
    m_versionNo = ui->Edit1->text();
    m_appId = ui->Edit2->text();
}

// Only builds; nothing goes out until exchange(). The token is the one held at this moment, so it
// is empty until authenticate() has succeeded once.
CloudRequest CloudTestPage::request(const CloudOperation& op, const InArgs& in) const
{
    return CloudRequest::ofOperation(CloudSettings::urlRoot(), m_versionNo, m_appId, m_token, op, in);
}

// For calls that depart from the operation table in verb, fields or field order: devicePersons(),
// personDeviceQuery() and createPhoto().
CloudRequest CloudTestPage::request(HttpMethod verb, const QByteArray& path, const WireFields& fields) const
{
    return CloudRequest::build(CloudSettings::urlRoot(), m_versionNo, m_appId, m_token, verb, path, fields);
}

void CloudTestPage::exchange(const CloudRequest& request, std::function<void(const QString&)> onSuccess, bool maskData)
{
    // A client of its own per click, without time limits; the reply is printed on the GUI thread.
    HttpLimits unlimited;
    unlimited.connect = unlimited.read = unlimited.total = std::chrono::milliseconds(0);
    // Shared ownership keeps the transport alive for as long as the job or its stop callback can
    // still touch it.
    auto transport = std::make_shared<HttpTransport>(unlimited);
    // Made here on the GUI thread, because recordOf() reads m_versionNo and m_appId, which a later
    // click may change while the worker is still sending.
    const ExchangeRecord sent = m_observer ? recordOf(request) : ExchangeRecord{};
    // Nothing refuses a second click while the first one waits, so replies can print in another
    // order than the clicks.
    m_runner.run(
        [transport, request, sent, observer = m_observer](std::stop_token stop) {
            // Registered before send(), so a stop asked for during the wait cancels the request.
            // If the stop came earlier, the callback runs at once, inside this constructor.
            const std::stop_callback cancel(stop, [transport] { transport->cancel(); });
            QElapsedTimer timer;
            timer.start();
            // The wall clock dates the record, while the elapsed timer measures the duration, so
            // setting the system clock during the wait does not distort it.
            const qint64 startedUtcMs = QDateTime::currentMSecsSinceEpoch();
            HttpResponse reply = transport->send(request.verb, request.url, request.body);
            if (observer)
                tellObserver(observer, sent, reply, startedUtcMs, timer.elapsed());
            return reply;
        },
        [this, onSuccess = std::move(onSuccess), maskData](const HttpResponse& reply) {
            printReply(reply, onSuccess, maskData);
        });
}

// `verbs` is indexed by the number of the HttpMethod value, so its order must follow that enum and
// a method added there needs an entry here.
ExchangeRecord CloudTestPage::recordOf(const CloudRequest& request) const
{
    // The history keeps what went out: the verb and the path after the application, the fields by name.
    static const char* const verbs[] = {"GET", "POST", "PUT", "DELETE"};
    // Must be made from the same root, version and application as the request; otherwise the
    // prefix test fails and the whole URL is taken as the path.
    const QByteArray base = CloudRequest::baseUrl(CloudSettings::urlRoot(), m_versionNo, m_appId);
    QByteArray path = request.url.startsWith(base) ? request.url.mid(base.size()) : request.url;
    QByteArray query;
    // A remainder "people/20-0?length=20&index=0" becomes the path "people/20-0" and the query
    // "length=20&index=0".
    if (const qsizetype mark = path.indexOf('?'); mark >= 0) {
        query = path.mid(mark + 1);
        path.truncate(mark);
    }
    ExchangeRecord record;
    const QString decoded = QString::fromUtf8(WireFormat::formDecode(path));
    // The history names an operation the same whatever sent it: the catalog's name where the request is one
    // of the platform's operations, else the verb and the path.
    record.op = QString::fromLatin1(verbs[static_cast<int>(request.verb)]) + QLatin1Char(' ') + decoded;
    const QStringList segments = decoded.split(QLatin1Char('/'));
    for (const CloudOperation& op : cloudOperations()) {
        const QStringList pattern = op.path.split(QLatin1Char('/'));
        // Equal segment counts let the loop below use one index for both lists.
        if (op.verb != request.verb || pattern.size() != segments.size())
            continue;
        bool same = true;
        // A segment starting with '{' accepts any text but an empty one; the others must be equal.
        // The pattern "a/{id}" fits "a/7", but neither "a/" nor "b/7".
        for (qsizetype i = 0; same && i < pattern.size(); ++i)
            same = pattern[i].startsWith(QLatin1Char('{')) ? !segments[i].isEmpty() : pattern[i] == segments[i];
        // The first operation that fits wins, so the catalog's order decides between two patterns
        // that both match.
        if (same) {
            record.op = op.name;
            break;
        }
    }
    record.target = CloudSettings::urlRoot();
    for (const QByteArray& encoded : {query, request.body}) {
        for (const QByteArray& pair : encoded.split('&')) {
            // Splitting an empty query or body still gives one empty piece, which would otherwise
            // become a nameless argument.
            if (pair.isEmpty())
                continue;
            // Only the first '=' separates: "a=b=c" gives the name "a" and the value "b=c".
            // Decoding comes after both cuts, so an encoded '&' or '=' inside a value is not taken
            // for a separator.
            const qsizetype equals = pair.indexOf('=');
            record.args.append(
                {QString::fromUtf8(WireFormat::formDecode(pair.left(equals))),
                 equals < 0 ? QString() : QString::fromUtf8(WireFormat::formDecode(pair.mid(equals + 1)))});
        }
    }
    return record;
}

void CloudTestPage::tellObserver(const ExchangeObserver& observer, ExchangeRecord record, const HttpResponse& reply,
                                 qint64 startedUtcMs, qint64 durationMs)
{
    CallOutcome& outcome = record.outcome;
    outcome.startedUtcMs = startedUtcMs;
    outcome.durationMs = durationMs;
    // Empty both when the transfer failed and when the body is no reply document; the branches
    // below tell the two apart by reply.transferred.
    const std::optional<ReplyDocument> json =
        reply.transferred ? ReplyTerms::parseReply(reply.body, nullptr) : std::nullopt;
    // A reply that parses but reports a failure leaves this false and is still recorded as replied
    // below.
    outcome.ok = json && ReplyTerms::resultTest(*json);
    // The page shows and keeps the body as it came.
    if (!reply.transferred) {
        // The page counts a fault as one without a reply exactly when no status line came.
        const bool noReply = reply.status == 0;
        outcome.fault = reply.fault;
        // The transport's own code stands unless it disagrees with the status. Status 0 with a
        // fault that claims a reply becomes Other; status 502 with a fault that claims none
        // becomes HttpStatus.
        if (outcome.fault.noReply() != noReply)
            outcome.fault.code = noReply ? TransportFault::Code::Other : TransportFault::Code::HttpStatus;
        outcome.fault.message = reply.error;
    } else if (!json) {
        outcome.problem = QString::fromUtf8(reply.body);
    } else {
        outcome.replied = true;
        outcome.message = ReplyTerms::replyMessage(*json);
        outcome.body = reply.body;
        outcome.wholeReply = true;
        outcome.replyText = QString::fromUtf8(reply.body);
        // Encoded again from the decoded text, so it can differ from `body` where the reply held
        // bytes that are not valid UTF-8.
        outcome.replyTextUtf8 = outcome.replyText.toUtf8();
    }
    // This runs on the worker before the reply is handed over: a slow observer delays the
    // printing, and an escaping exception would leave the job before it returns the reply.
    try {
        observer(record);
    } catch (...) {
        // The history's trouble never becomes the page's.
    }
}

void CloudTestPage::printReply(const HttpResponse& reply, const std::function<void(const QString&)>& onSuccess,
                               bool maskData)
{
    // A fault, an empty body or one that does not parse ends here or just below, so the click
    // leaves no line in the memo and `onSuccess` is not run.
    if (!reply.transferred || reply.body.isEmpty())
        return;
    const std::optional<ReplyDocument> json = ReplyTerms::parseReply(reply.body, nullptr);
    if (!json)
        return;
    const bool passed = ReplyTerms::resultTest(*json);
    const QString data = ReplyTerms::dataText(*json);
    if (passed) {
        Memo::append(ui->Memo1, tr("result:成功"));
        // Only the printed copy is masked; `onSuccess` gets the full data, since authenticate()
        // has to keep the real token.
        Memo::append(ui->Memo1, QStringLiteral("data:") + (maskData ? maskedToken(data) : data));
    } else {
        Memo::append(ui->Memo1, tr("result:失败"));
    }
    Memo::append(ui->Memo1, QStringLiteral("msg:") + ReplyTerms::memberText(*json, "msg"));
    Memo::append(ui->Memo1, QStringLiteral("code:") + ReplyTerms::memberText(*json, "code"));
    // Most handlers pass no success step, and calling an empty std::function would throw.
    if (passed && onSuccess)
        onSuccess(data);
}

void CloudTestPage::authenticate()
{
    beginClick();
    const QString timestamp = CloudSignature::timestampText(Clock::localNow());
    exchange(
        CloudRequest::auth(CloudSettings::urlRoot(), m_versionNo, m_appId, ui->Edit3->text(), ui->Edit4->text(),
                           timestamp),
        [this](const QString& data) {
            // Later requests take the token from this member; Edit5 only displays it, so typing
            // there changes nothing. A failed attempt leaves the earlier token in place.
            m_token = data;
            ui->Edit5->setText(data);
        },
        true);
}

void CloudTestPage::createDevice()
{
    beginClick();
    // The arguments are positional, in the order of the operation's parameters; with strings
    // throughout, a swapped pair would still compile.
    exchange(request(CloudOps::CreateDevice, {kSerialA, kDeviceName, kDeviceTag}));
}

void CloudTestPage::deleteDevice()
{
    beginClick();
    // The serial createDevice() registers; binding, enabling, disabling and syncing use it too,
    // while queryDevice() asks about another.
    exchange(request(CloudOps::DeleteDevice, {kSerialA}));
}

void CloudTestPage::bindDevice()
{
    beginClick();
    exchange(request(CloudOps::bindingDevice, {kSerialA}));
}

void CloudTestPage::enableDevice()
{
    beginClick();
    exchange(request(CloudOps::EnableDevice, {kSerialA}));
}

void CloudTestPage::disableDevice()
{
    beginClick();
    exchange(request(CloudOps::DisableDevice, {kSerialA}));
}

void CloudTestPage::queryDevice()
{
    beginClick();
    exchange(request(CloudOps::QueryDevice, {kSerialB}));
}

void CloudTestPage::syncDevice()
{
    beginClick();
    exchange(request(CloudOps::SyncDevice, {kSerialA}));
}

void CloudTestPage::devicePersons()
{
    beginClick();
    // The path of DevRegPersons, read with GET and only the device key.
    const CloudOperation& op = CloudOps::DevRegPersons;
    // The overload that takes the operation would also take its verb and fields from the table, so
    // only the path is drawn from it here.
    exchange(request(HttpMethod::Get, cloudPath(op, {kSerialB, QString()}), {{QStringLiteral("deviceKey"), kSerialB}}));
}

void CloudTestPage::queryDeviceSetting()
{
    beginClick();
    exchange(request(CloudOps::GetDevSetting, {kSerialC}));
}

// The empty strings hold the places of the unused contents: leaving one out would shift every
// argument after it.
void CloudTestPage::changeDeviceSetting()
{
    beginClick();
    // Fixed codes and only the voice mode's content; the empty contents drop out of the form.
    exchange(request(CloudOps::SetDevSetting,
                     {kSerialA, qint64(100), QStringLiteral("识别成功"), qint64(1), QString(), qint64(1), QString(),
                      qint64(3), qint64(0), qint64(0)}));
}

void CloudTestPage::createPerson()
{
    beginClick();
    exchange(request(CloudOps::CreatePerson, {kPersonName, kPersonIdNo, kPersonPhone}));
}

void CloudTestPage::deletePerson()
{
    beginClick();
    // A fixed person, not the one createPerson() has just made, whose reply is printed but not
    // kept.
    exchange(request(CloudOps::DeletePerson, {kPerson2}));
}

void CloudTestPage::queryPerson()
{
    beginClick();
    exchange(request(CloudOps::QueryPerson, {kPerson1}));
}

void CloudTestPage::personDevices()
{
    beginClick();
    exchange(request(CloudOps::PersonDevices, {kPerson3, kSerialB}));
}

void CloudTestPage::delPersonDevices()
{
    beginClick();
    // Another person and device than in personDevices(), so the two buttons do not act on the same
    // pair.
    exchange(request(CloudOps::DelPersonDevices, {kPerson4, kSerialD}));
}

void CloudTestPage::personDeviceQuery()
{
    beginClick();
    // No operation of the client reads this list.
    exchange(
        request(HttpMethod::Get, "people/20-0",
                {{QStringLiteral("length"), QStringLiteral("20")}, {QStringLiteral("index"), QStringLiteral("0")}}));
}

void CloudTestPage::createPhoto()
{
    beginClick();
    // Written by BitBtn19 as "photo2.jpg"; the names meet only where file names ignore case, so take either.
    QFile file(QStringLiteral("Photo2.jpg"));
    // Both names are relative, so they are looked up in the process's working directory, where
    // resizeSamplePhoto() also writes.
    if (!file.exists())
        file.setFileName(QStringLiteral("photo2.jpg"));
    if (!file.open(QIODevice::ReadOnly))
        throw HandlerError(QStringLiteral("Cannot open file \"Photo2.jpg\". %1").arg(file.errorString()));
    const QByteArray bytes = file.readAll();
    // The operation's fields, with the picture moved last: this button sends guid, type, img.
    const CloudOperation& op = CloudOps::CreatePhoto;
    // The same arguments build the path and the fields, so both name the same person.
    const InArgs in = {kPerson5, PicturePayload::wrapped(bytes), qint64(1)};
    WireFields fields = cloudFields(op, in);
    const auto img = std::find_if(fields.begin(), fields.end(),
                                  [](const auto& field) { return field.first == QLatin1String("img"); });
    // With guid, img, type this is move(1, 2) and gives guid, type, img. Without an img field the
    // order stays, as end() is no valid index to move from.
    if (img != fields.end())
        fields.move(img - fields.begin(), fields.size() - 1);
    exchange(request(op.verb, cloudPath(op, in), fields));
}

void CloudTestPage::deletePhoto()
{
    beginClick();
    exchange(request(CloudOps::DeletePhoto, {kPerson1, kPhoto1}));
}

void CloudTestPage::queryPhoto()
{
    beginClick();
    exchange(request(CloudOps::QueryPhoto, {kPerson1}));
}

void CloudTestPage::photoState()
{
    beginClick();
    exchange(request(CloudOps::PhotoState, {kPerson6, kPhoto2}));
}

void CloudTestPage::openRegistration()
{
    beginClick();
    // Runs only when the result test passed, so a refused opening leaves the previous task id in
    // place.
    exchange(request(CloudOps::RegisterationState, {kPerson1, kSerialC}),
             [this](const QString& data) { m_taskId = data; });
}

void CloudTestPage::registerByPhoto()
{
    beginClick();
    // Needs a successful openRegistration() first, for this same person and device. The id is read
    // at the click: pressed before that reply is in, this sends the empty or the earlier one.
    exchange(request(CloudOps::Registeration, {kPerson1, kSerialC, m_taskId}));
}

void CloudTestPage::resizeSamplePhoto()
{
    // A fixed size whatever the picture's own proportions; smaller pictures are enlarged.
    QImageReader reader(QStringLiteral("photo.bmp"));
    // The content decides and not the extension, so a JPEG stored under the name "photo.bmp" loads
    // as well.
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull())
        throw HandlerError(QStringLiteral("Cannot load \"photo.bmp\": %1").arg(reader.errorString()));
    // 1920x1080 becomes 640x480. A square picture counts as upright: 800x800 becomes 480x640.
    const QSize target = image.width() > image.height() ? QSize(640, 480) : QSize(480, 640);
    const QImage scaled = image.scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // QSaveFile writes to a temporary file and replaces "photo2.jpg" only in commit(), so a
    // failure on the way leaves the former picture whole.
    QSaveFile file(QStringLiteral("photo2.jpg"));
    // The order matters, as each step needs the one before it; a failed scaling stops the chain
    // before a file is opened.
    if (scaled.isNull() || !file.open(QIODevice::WriteOnly) || !scaled.save(&file, "JPEG") || !file.commit())
        throw HandlerError(QStringLiteral("Cannot write \"photo2.jpg\": %1").arg(file.errorString()));
}
