/*
 * Sends sample requests to the cloud platform's HTTP interface, mostly one per button, and prints
 * the replies in the memo. A click runs its handler through onClicked; a request handler calls
 * beginClick to take over the version and application id, then exchange, which sends from a thread
 * of its own and returns at once. When that thread finishes, printReply writes the result on the
 * GUI thread and passes the data on. Order matters across clicks: authenticate supplies the token
 * that later requests carry, openRegistration the task id for registerByPhoto, and
 * resizeSamplePhoto the picture for createPhoto.
 */
#include "CloudTestPage.h"

#include "ui_CloudTestPage.h"

#include "Clock.h"
#include "CloudSettings.h"
#include "CloudSignature.h"
#include "FormFields.h"
#include "HandlerGuard.h"
#include "Memo.h"
#include "PictureBox.h"
#include "ReplyTerms.h"
#include "WireFormat.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <QThread>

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
    // At eight characters or fewer, the first four would give away half the token or more, so it
    // is starred out whole: "abcdef" becomes six asterisks.
    if (token.size() <= 8)
        return QString(token.size(), QLatin1Char('*'));
    // A 32-character token starting with "ab12" shows as "ab12…(32 characters)".
    return token.left(4) + QStringLiteral("…(%1 characters)").arg(token.size());
}

// Joins the words with slashes, so path({"device", kSerialB, "people"}) gives
// "device/7C21E9A04B3D5F18/people". Neither this function nor exchange escapes the result, so the
// words must already be fit for a URL; a word may hold a slash itself, as "devices/delete" does.
QString path(std::initializer_list<QString> words)
{
    QStringList list;
    for (const QString& word : words)
        list.append(word);
    return list.join(QLatin1Char('/'));
}

}  // namespace

CloudTestPage::CloudTestPage(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::CloudTestPage>())
{
    ui->setupUi(this);
    // The settings only fill the boxes; the handlers read the boxes on each click, so an edit
    // there takes effect with the next request.
    ui->Edit2->setText(CloudSettings::presetAppId());
    ui->Edit3->setText(CloudSettings::appKey());
    ui->Edit4->setText(CloudSettings::appSecret());
    // The TCP link controls lie over the groups; keep them on top.
    for (QWidget* control : {static_cast<QWidget*>(ui->BitBtn20), static_cast<QWidget*>(ui->BitBtn21),
                             static_cast<QWidget*>(ui->BitBtn22), static_cast<QWidget*>(ui->BitBtn23),
                             static_cast<QWidget*>(ui->Edit6), static_cast<QWidget*>(ui->BitBtn26)})
        control->raise();
    connectButtons();
}

CloudTestPage::~CloudTestPage()
{
    // Requests have no time limit: cancel them and wait until their threads are done.
    for (const Running& running : m_running) {
        // Cuts off the finished handler, which would use the page while it is being torn down.
        // That handler also schedules the thread's deletion, so the destructor has to delete the
        // thread itself.
        running.thread->disconnect(this);
        // Cancels again after every 50 ms of waiting until the thread has ended, so a cancel that
        // came too early is followed by another.
        while (!running.thread->wait(QDeadlineTimer(50)))
            running.transport->cancel();
        delete running.thread;
    }
}

bool CloudTestPage::requested()
{
    return CloudSettings::showCloudPage();
}

QPlainTextEdit* CloudTestPage::memo() const
{
    return ui->Memo1;
}

// Runs the handler inside runGuarded, so that a HandlerError thrown for an unreadable picture goes
// to the central error handler instead of escaping into Qt's event loop.
void CloudTestPage::onClicked(void (CloudTestPage::*handler)())
{
    runGuarded(this, [this, handler] { (this->*handler)(); });
}

void CloudTestPage::connectButtons()
{
    const std::pair<QPushButton*, void (CloudTestPage::*)()> handlers[] = {
        {ui->BitBtn1, &CloudTestPage::authenticate},
        {ui->BitBtn2, &CloudTestPage::createDevice},
        {ui->BitBtn3, &CloudTestPage::deleteDevice},
        {ui->BitBtn4, &CloudTestPage::bindDevice},
        {ui->BitBtn11, &CloudTestPage::enableDevice},
        {ui->BitBtn24, &CloudTestPage::disableDevice},
        {ui->BitBtn12, &CloudTestPage::queryDevice},
        {ui->BitBtn15, &CloudTestPage::syncDevice},
        {ui->BitBtn27, &CloudTestPage::devicePersons},
        {ui->BitBtn28, &CloudTestPage::queryDeviceSetting},
        {ui->Button2, &CloudTestPage::changeDeviceSetting},
        {ui->BitBtn5, &CloudTestPage::createPerson},
        {ui->BitBtn6, &CloudTestPage::deletePerson},
        {ui->BitBtn7, &CloudTestPage::queryPerson},
        {ui->BitBtn16, &CloudTestPage::personDevices},
        {ui->BitBtn17, &CloudTestPage::delPersonDevices},
        {ui->BitBtn25, &CloudTestPage::personDeviceQuery},
        {ui->BitBtn8, &CloudTestPage::createPhoto},
        {ui->BitBtn9, &CloudTestPage::deletePhoto},
        {ui->BitBtn10, &CloudTestPage::queryPhoto},
        {ui->BitBtn18, &CloudTestPage::photoState},
        {ui->BitBtn13, &CloudTestPage::openRegistration},
        {ui->BitBtn14, &CloudTestPage::registerByPhoto},
        {ui->BitBtn19, &CloudTestPage::resizeSamplePhoto},
    };
    // The lambda copies the member pointer, since the local table is gone by the time a click
    // arrives.
    for (const auto& [button, handler] : handlers)
        connect(button, &QPushButton::clicked, this, [this, handler = handler] { onClicked(handler); });
}

// Takes the version and application id from their boxes into the members that exchange reads. A
// handler must call it before exchange, or the request goes out with the values of an earlier
// click.
void CloudTestPage::beginClick()
{
    m_versionNo = ui->Edit1->text();
    m_appId = ui->Edit2->text();
}

// Builds the request, starts it on a new thread and returns before any reply. POST and PUT carry
// the fields in a form body, GET and DELETE in the query string. `common` matters for the form
// body alone; a query string gets version, application id and token in any case. Several requests
// may run at once, and their replies are printed in the order in which they finish.
void CloudTestPage::exchange(HttpMethod verb, const QString& tail, const Fields& fields,
                             std::function<void(const QString&)> onSuccess, Common common, bool maskData)
{
    // No slash is put after the root, so the configured root has to end with one. Version and
    // application id come from text boxes and are escaped as path segments; the tail is appended
    // as given.
    QByteArray url = CloudSettings::urlRoot().toUtf8() + WireFormat::pathSegmentEncode(m_versionNo) + '/' +
                     WireFormat::pathSegmentEncode(m_appId) + '/' + tail.toUtf8();
    QByteArray body;
    // Collects the fields as they go out, in the same order, for the observer's record.
    Fields sent;
    if (verb == HttpMethod::Post || verb == HttpMethod::Put) {
        FormFields form;
        if (common == Common::Sent) {
            form.set(QStringLiteral("versionNo"), m_versionNo);
            form.set(QStringLiteral("appId"), m_appId);
            form.set(QStringLiteral("token"), m_token);
            sent = {{QStringLiteral("versionNo"), m_versionNo}, {QStringLiteral("appId"), m_appId},
                    {QStringLiteral("token"), m_token}};
        }
        for (const auto& [name, value] : fields)
            form.set(name, value);
        body = form.encoded();
    } else {
        url += "?versionNo=" + WireFormat::queryEncode(m_versionNo) +
               "&appId=" + WireFormat::queryEncode(m_appId) + "&token=" + WireFormat::queryEncode(m_token);
        // Values are escaped but names are not, so a field name must consist of characters that a
        // query string allows.
        for (const auto& [name, value] : fields)
            url += '&' + name.toUtf8() + '=' + WireFormat::queryEncode(value);
        sent = {{QStringLiteral("versionNo"), m_versionNo}, {QStringLiteral("appId"), m_appId},
                {QStringLiteral("token"), m_token}};
    }
    sent += fields;

    // A client of its own per click, without time limits; the reply is printed on the GUI thread.
    auto transport = std::make_shared<HttpTransport>(HttpLimits{std::chrono::milliseconds(0),
                                                                std::chrono::milliseconds(0)});
    // Written by the worker and read on the GUI thread only after the thread has finished, so it
    // needs no lock. Shared ownership keeps it alive for both sides.
    auto reply = std::make_shared<HttpResponse>();
    ExchangeRecord record;
    if (m_observer) {
        // Indexed by the numeric value of HttpMethod, so the order of these names must follow the
        // order of the enumerators.
        static const char* const verbs[] = {"GET", "POST", "PUT", "DELETE"};
        record.op = QString::fromLatin1(verbs[static_cast<int>(verb)]) + QLatin1Char(' ') + tail;
        record.args = sent;
        record.target = CloudSettings::urlRoot();
    }
    // The lambda holds copies and shared pointers and never touches the page, which may be closing
    // while it runs. The observer is called on this thread, so it must cope with calls from
    // several requests at once.
    QThread* thread = QThread::create([transport, reply, verb, url, body, record, observer = m_observer]() mutable {
        QElapsedTimer timer;
        timer.start();
        record.startedUtcMs = QDateTime::currentMSecsSinceEpoch();
        *reply = transport->send(verb, url, body);
        if (!observer)
            return;
        record.durationMs = timer.elapsed();
        const std::optional<QJsonObject> json =
            reply->transferred ? ReplyTerms::parseReply(reply->body, nullptr) : std::nullopt;
        // True only if the reply arrived, parsed as JSON and passed the result test; a transferred
        // reply that is not JSON counts as a failure.
        record.outcome = json && ReplyTerms::resultTest(*json);
        // Status 0 means that no HTTP status was received. A transfer that broke off after a
        // status is still a failed outcome, but not a transport fault.
        record.transportFault = !reply->transferred && reply->status == 0;
        record.rltMsg = reply->transferred ? QString::fromUtf8(reply->body) : reply->error;
        try {
            observer(record);
        } catch (...) {
            // The history's trouble never becomes the page's.
        }
    });
    // Entered before the thread starts, so the destructor finds every request that may be running;
    // the transport is kept beside the thread to make it cancellable.
    m_running.push_back({transport, thread});
    connect(thread, &QThread::finished, this, [this, thread, reply, onSuccess = std::move(onSuccess), maskData] {
        // Runs on the GUI thread, because the page is the connection's context object. The entry
        // leaves the list before the thread is scheduled for deletion, so the destructor never
        // meets a deleted thread.
        std::erase_if(m_running, [thread](const Running& running) { return running.thread == thread; });
        thread->deleteLater();
        printReply(*reply, onSuccess, maskData);
    });
    thread->start();
}

// Prints nothing for a reply that was not transferred, is empty or does not parse. Otherwise it
// writes the result, the data on success only, then message and code.
void CloudTestPage::printReply(const HttpResponse& reply, const std::function<void(const QString&)>& onSuccess,
                               bool maskData)
{
    if (!reply.transferred || reply.body.isEmpty())
        return;
    const std::optional<QJsonObject> json = ReplyTerms::parseReply(reply.body, nullptr);
    if (!json)
        return;
    const bool passed = ReplyTerms::resultTest(*json);
    const QString data = ReplyTerms::dataText(*json);
    if (passed) {
        Memo::append(ui->Memo1, QStringLiteral("result:成功"));
        // Masking changes the printed line alone; onSuccess below receives the data in full.
        Memo::append(ui->Memo1, QStringLiteral("data:") + (maskData ? maskedToken(data) : data));
    } else {
        Memo::append(ui->Memo1, QStringLiteral("result:失败"));
    }
    Memo::append(ui->Memo1, QStringLiteral("msg:") + ReplyTerms::valueText(json->value(QLatin1String("msg"))));
    Memo::append(ui->Memo1, QStringLiteral("code:") + ReplyTerms::valueText(json->value(QLatin1String("code"))));
    if (passed && onSuccess)
        onSuccess(data);
}

// Trades the application's key and a signature for a token. The common fields are left out here,
// since the token among them is what this request fetches, and the reply's data is masked in the
// memo.
void CloudTestPage::authenticate()
{
    beginClick();
    const QString appKey = ui->Edit3->text();
    // Taken once, because the text that is signed and the text that is sent must be the same.
    const QString timestamp = CloudSignature::timestampText(Clock::localNow());
    const QString sign = CloudSignature::sign(appKey, timestamp, ui->Edit4->text());
    exchange(
        HttpMethod::Post, QStringLiteral("auth"),
        {{QStringLiteral("appKey"), appKey}, {QStringLiteral("timestamp"), timestamp}, {QStringLiteral("sign"), sign}},
        [this](const QString& data) {
            // Later requests take the token from this member; the box merely displays it.
            m_token = data;
            ui->Edit5->setText(data);
        },
        Common::Omitted, true);
}

// Registers kSerialA, the serial that deleting, binding, enabling, disabling, synchronizing and
// changing settings also use. The device queries ask about other serials, so they do not show what
// this button created.
void CloudTestPage::createDevice()
{
    beginClick();
    exchange(HttpMethod::Post, QStringLiteral("device"),
             {{QStringLiteral("deviceKey"), kSerialA},
              {QStringLiteral("name"), kDeviceName},
              {QStringLiteral("tag"), kDeviceTag}});
}

void CloudTestPage::deleteDevice()
{
    beginClick();
    // The serial goes out twice, in the path and as a query field; both must name the same device.
    exchange(HttpMethod::Delete, path({"device", kSerialA}), {{QStringLiteral("deviceKey"), kSerialA}});
}

void CloudTestPage::bindDevice()
{
    beginClick();
    exchange(HttpMethod::Post, QStringLiteral("device/binding"), {{QStringLiteral("deviceKey"), kSerialA}});
}

void CloudTestPage::enableDevice()
{
    beginClick();
    exchange(HttpMethod::Post, QStringLiteral("/device/enabling"), {{QStringLiteral("deviceKey"), kSerialA}});
}

void CloudTestPage::disableDevice()
{
    beginClick();
    exchange(HttpMethod::Post, QStringLiteral("/device/disabling"), {{QStringLiteral("deviceKey"), kSerialA}});
}

void CloudTestPage::queryDevice()
{
    beginClick();
    exchange(HttpMethod::Get, path({"device", kSerialB}), {{QStringLiteral("deviceKey"), kSerialB}});
}

void CloudTestPage::syncDevice()
{
    beginClick();
    exchange(HttpMethod::Post, QStringLiteral("device/synchronization"), {{QStringLiteral("deviceKey"), kSerialA}});
}

void CloudTestPage::devicePersons()
{
    beginClick();
    exchange(HttpMethod::Get, path({"device", kSerialB, "people"}), {{QStringLiteral("deviceKey"), kSerialB}});
}

void CloudTestPage::queryDeviceSetting()
{
    beginClick();
    exchange(HttpMethod::Get, path({"device", kSerialC, "setting"}), {{QStringLiteral("deviceKey"), kSerialC}});
}

// The settings travel in a form body like those of a POST, together with the common fields.
void CloudTestPage::changeDeviceSetting()
{
    beginClick();
    exchange(HttpMethod::Put, path({"device", kSerialA, "setting"}),
             {{QStringLiteral("deviceKey"), kSerialA},
              {QStringLiteral("ttsModType"), QStringLiteral("100")},
              {QStringLiteral("ttsModContent"), QStringLiteral("识别成功")},
              {QStringLiteral("displayModType"), QStringLiteral("1")},
              {QStringLiteral("comModType"), QStringLiteral("1")},
              {QStringLiteral("recDisModType"), QStringLiteral("3")}});
}

// The reply is only printed. The other person requests work on the fixed kPerson identifiers, so
// they do not follow up on the person created here.
void CloudTestPage::createPerson()
{
    beginClick();
    exchange(HttpMethod::Post, QStringLiteral("person"),
             {{QStringLiteral("name"), kPersonName},
              {QStringLiteral("idNo"), kPersonIdNo},
              {QStringLiteral("phone"), kPersonPhone}});
}

void CloudTestPage::deletePerson()
{
    beginClick();
    exchange(HttpMethod::Delete, path({"person", kPerson2}), {{QStringLiteral("guid"), kPerson2}});
}

void CloudTestPage::queryPerson()
{
    beginClick();
    exchange(HttpMethod::Get, path({"person", kPerson1}), {{QStringLiteral("guid"), kPerson1}});
}

void CloudTestPage::personDevices()
{
    beginClick();
    exchange(HttpMethod::Post, path({"person", kPerson3, "devices"}),
             {{QStringLiteral("guid"), kPerson3}, {QStringLiteral("deviceKeys"), kSerialB}});
}

void CloudTestPage::delPersonDevices()
{
    beginClick();
    // Removal from devices is a POST to a path ending in "devices/delete", not an HTTP DELETE.
    exchange(HttpMethod::Post, path({"person", kPerson4, "devices/delete"}),
             {{QStringLiteral("guid"), kPerson4}, {QStringLiteral("deviceKeys"), kSerialD}});
}

void CloudTestPage::personDeviceQuery()
{
    beginClick();
    // Page length and index appear both in the path, as "20-0", and as fields, so a change to one
    // needs the same change in the other.
    exchange(HttpMethod::Get, QStringLiteral("people/20-0"),
             {{QStringLiteral("length"), QStringLiteral("20")}, {QStringLiteral("index"), QStringLiteral("0")}});
}

// Sends the picture that resizeSamplePhoto wrote, looked up in the working directory. If it cannot
// be opened, the handler throws before anything is sent.
void CloudTestPage::createPhoto()
{
    beginClick();
    // Written by BitBtn19 as "photo2.jpg"; the names meet only where file names ignore case, so take either.
    QFile file(QStringLiteral("Photo2.jpg"));
    if (!file.exists())
        file.setFileName(QStringLiteral("photo2.jpg"));
    if (!file.open(QIODevice::ReadOnly))
        throw HandlerError(QStringLiteral("Cannot open file \"Photo2.jpg\". %1").arg(file.errorString()));
    const QByteArray bytes = file.readAll();
    exchange(HttpMethod::Post, path({"person", kPerson5, "face"}),
             {{QStringLiteral("guid"), kPerson5},
              {QStringLiteral("type"), QStringLiteral("1")},
              {QStringLiteral("img"), PicturePayload::wrapped(bytes)}});
}

void CloudTestPage::deletePhoto()
{
    beginClick();
    // Here "guid" is the photo and "personGuid" the person, whereas in queryPhoto "guid" is the
    // person.
    exchange(HttpMethod::Delete, path({"person", kPerson1, "face", kPhoto1}),
             {{QStringLiteral("guid"), kPhoto1}, {QStringLiteral("personGuid"), kPerson1}});
}

void CloudTestPage::queryPhoto()
{
    beginClick();
    exchange(HttpMethod::Get, path({"person", kPerson1, "faces"}), {{QStringLiteral("guid"), kPerson1}});
}

void CloudTestPage::photoState()
{
    beginClick();
    exchange(HttpMethod::Get, path({"person", kPerson6, "face", kPhoto2, "state"}),
             {{QStringLiteral("personGuid"), kPerson6}, {QStringLiteral("guid"), kPhoto2}});
}

// Keeps the reply's data as the task id. registerByPhoto sends whatever id is stored at that
// moment, so this request's successful reply has to be in before that button is pressed.
void CloudTestPage::openRegistration()
{
    beginClick();
    exchange(HttpMethod::Post, path({"person", kPerson1, "device", kSerialC, "registeration/state"}),
             {{QStringLiteral("deviceKey"), kSerialC}, {QStringLiteral("personGuid"), kPerson1}},
             [this](const QString& data) { m_taskId = data; });
}

void CloudTestPage::registerByPhoto()
{
    beginClick();
    exchange(HttpMethod::Post, path({"person", kPerson1, "device", kSerialC, "registeration"}),
             {{QStringLiteral("deviceKey"), kSerialC},
              {QStringLiteral("personGuid"), kPerson1},
              {QStringLiteral("taskId"), m_taskId}});
}

// Works on local files alone, so it needs neither beginClick nor a token.
void CloudTestPage::resizeSamplePhoto()
{
    // A fixed size whatever the picture's own proportions; smaller pictures are enlarged.
    QImageReader reader(QStringLiteral("photo.bmp"));
    // The content decides the format, so a JPEG that was named "photo.bmp" still loads.
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull())
        throw HandlerError(QStringLiteral("Cannot load \"photo.bmp\": %1").arg(reader.errorString()));
    // A 1920 by 1080 picture becomes 640 by 480; a square one is not wider than tall and becomes
    // 480 by 640.
    const QSize target = image.width() > image.height() ? QSize(640, 480) : QSize(480, 640);
    const QImage scaled = image.scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QSaveFile file(QStringLiteral("photo2.jpg"));
    // The order counts: QSaveFile replaces "photo2.jpg" only in commit, so a failure in an earlier
    // step leaves the previous picture in place.
    if (scaled.isNull() || !file.open(QIODevice::WriteOnly) || !scaled.save(&file, "JPEG") || !file.commit())
        throw HandlerError(QStringLiteral("Cannot write \"photo2.jpg\": %1").arg(file.errorString()));
}
