/*
 * Answers the HTTP requests of a cloud platform from data held in memory. start() builds an HTTP
 * server whose handlers gather query and form fields and pass them to handle(), which checks the
 * path and appId and sends the words after it to auth() or, once the token is known, through
 * route() to devices() or persons(). Each of these returns a Reply, which handle() turns into the
 * JSON body. Tokens, devices, persons and tasks are shared between requests and guarded by one
 * mutex. Linked devices and persons each list the other, so both sides must change together.
 */
#include "sim/CloudService.h"

#include "base/Clock.h"
#include "client/CompactJson.h"
#include "sim/SimLog.h"
#include "sim/SimOptions.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUuid>
#include <atomic>
#include <httplib.h>

namespace {

constexpr size_t kMaxBody = 16 * 1024 * 1024;
// Applies separately to tokens, devices and persons. At the limit a new device or person is
// refused with FULL, while a new token pushes out an issued one.
constexpr size_t kMaxEntries = 20000;

QString newGuid()
{
    // Id128 is the form without braces or hyphens: 32 hexadecimal digits, here in upper case. It
    // fits as one path word because it holds no slash.
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

QStringList listItems(const QString& text)
{
    // A run of separators counts as one, and empty pieces at the ends are skipped: "A, B;;C "
    // gives A, B and C. Duplicates stay in the list; they do no harm because the callers insert
    // into and erase from sets.
    QStringList items;
    for (const QString& item : text.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts))
        items << item;
    return items;
}

}  // namespace

CloudService::CloudService(const SimOptions& options, SimLog& log)
    : m_appId(options.appId)
    , m_appKey(options.appKey)
    , m_appSecret(options.appSecret)
    , m_window(options.signatureWindow)
    , m_log(log)
{
}

CloudService::~CloudService()
{
    stop();
}

CloudService::Reply CloudService::ok(const QString& msg, const QJsonValue& data)
{
    return Reply{true, QStringLiteral("SUCCESS"), msg, data};
}

CloudService::Reply CloudService::fail(const QString& code, const QString& msg)
{
    // Undefined, unlike a JSON null, makes handle() leave `data` out of the reply altogether.
    return Reply{false, code, msg, QJsonValue::Undefined};
}

QByteArray CloudService::handle(const std::string& method, const std::string& path, const RequestFields& fields,
                                std::string* logNote)
{
    // /{versionNo}/{appId}/words...; the enabling and disabling paths carry an empty word after the appId.
    QStringList words = QString::fromStdString(path).split(QLatin1Char('/'));
    Reply reply;
    // The leading slash makes the first piece empty, so "/v1/app/device" splits into "", "v1",
    // "app", "device", and four pieces are the least that name a resource. The version word is not
    // checked.
    if (words.size() < 4 || !words[0].isEmpty()) {
        reply = fail(QStringLiteral("NOT_FOUND"), QStringLiteral("unknown path"));
    } else {
        const QString appId = words[2];
        words = words.mid(3);
        // "/v1/app//device/enabling" leaves "", "device", "enabling" here, and dropping the empty
        // word lets devices() match it like the other paths. The size test keeps a lone empty
        // word, so the list does not become empty.
        if (words.size() > 1 && words[0].isEmpty())
            words.removeFirst();
        if (!m_appId.empty() && appId.toStdString() != m_appId) {
            reply = fail(QStringLiteral("APP_UNKNOWN"), QStringLiteral("unknown appId ") + appId);
        } else if (words == QStringList{QStringLiteral("auth")} && method == "POST") {
            // auth() is called without the lock because it takes m_mutex itself; the mutex is not
            // recursive, so calling it under the lock would deadlock.
            reply = auth(fields);
        } else {
            // Held until route() has returned, so each request sees and changes the maps as one
            // step, and devices() and persons() can use iterators and references without locking.
            std::lock_guard lock(m_mutex);
            const QString token = fields.text(QStringLiteral("token"));
            if (token.isEmpty() || !m_tokens.count(token))
                reply = fail(QStringLiteral("TOKEN_INVALID"), QStringLiteral("token missing or not issued"));
            else
                reply = route(method, words, fields);
        }
    }
    *logNote = reply.ok ? "success" : "refused: " + reply.msg.toStdString();
    QJsonObject o{{QStringLiteral("result"), reply.ok ? 1 : 0},
                  {QStringLiteral("code"), reply.code},
                  {QStringLiteral("msg"), reply.msg}};
    if (!reply.data.isUndefined())
        o.insert(QStringLiteral("data"), reply.data);
    return CompactJson::write(o).toUtf8();
}

// Checks run in the order key, timestamp format, time window, signature, and the first failure
// decides the code. They touch none of the shared maps, so the lock is taken only to store the
// token.
CloudService::Reply CloudService::auth(const RequestFields& f)
{
    const QString appKey = f.text(QStringLiteral("appKey")), timestamp = f.text(QStringLiteral("timestamp"));
    const QString sign = f.text(QStringLiteral("sign"));
    if (appKey.toStdString() != m_appKey)
        return fail(QStringLiteral("APP_KEY_INVALID"), QStringLiteral("unknown appKey"));
    bool numeric = false;
    const qint64 seconds = timestamp.toLongLong(&numeric);
    if (!numeric)
        return fail(QStringLiteral("TIMESTAMP_INVALID"), QStringLiteral("timestamp must be whole seconds"));
    if (m_window.count() > 0) {
        // The client counts its local wall clock as if it were UTC; so does this check.
        const QDateTime now = Clock::localNow();
        // The local date and time are relabelled as UTC, not converted. At 08:00 in a UTC+8 zone
        // the expected value is the second count of 08:00 UTC, 28800 more than the real Unix time.
        // A difference equal to the window still passes.
        const qint64 expected = QDateTime(now.date(), now.time(), Qt::UTC).toSecsSinceEpoch();
        if (std::llabs(expected - seconds) > m_window.count())
            return fail(QStringLiteral("TIMESTAMP_EXPIRED"), QStringLiteral("timestamp too far from now"));
    }
    // The digest covers appKey, timestamp and secret joined with no separator, using the timestamp
    // text as sent and not the parsed number, so "007" and "7" sign differently. toHex() gives
    // lower case and the comparison is exact, so a signature in upper-case hex is refused.
    const QByteArray expectedSign =
        QCryptographicHash::hash((appKey + timestamp).toUtf8() + QByteArray::fromStdString(m_appSecret),
                                 QCryptographicHash::Md5)
            .toHex();
    if (sign.toLatin1() != expectedSign)
        return fail(QStringLiteral("SIGN_INVALID"), QStringLiteral("signature does not match"));
    std::lock_guard lock(m_mutex);
    // The set is ordered by token text, so the one dropped is the first in that order, whatever
    // its age. Its holder then gets TOKEN_INVALID and has to authenticate again.
    if (m_tokens.size() >= kMaxEntries)
        m_tokens.erase(m_tokens.begin());
    const QString token = newGuid();
    m_tokens.insert(token);
    return ok(QStringLiteral("authenticated"), token);
}

CloudService::Reply CloudService::route(const std::string& method, const QStringList& words, const RequestFields& f)
{
    if (words.isEmpty())
        return fail(QStringLiteral("NOT_FOUND"), QStringLiteral("unknown path"));
    if (words[0] == QLatin1String("device"))
        return devices(method, words, f);
    if (words[0] == QLatin1String("person"))
        return persons(method, words, f);
    return fail(QStringLiteral("NOT_FOUND"), QStringLiteral("unknown path"));
}

QJsonObject CloudService::deviceJson(const QString& key, const Device& d) const
{
    QJsonArray persons;
    for (const auto& p : d.persons)
        persons.append(p);
    // An enabled device has state 1 and a disabled one 2. The stored settings are not part of this
    // object; they are read through the device's setting path.
    return QJsonObject{{QStringLiteral("deviceKey"), key}, {QStringLiteral("name"), d.name},
                       {QStringLiteral("tag"), d.tag},     {QStringLiteral("state"), d.enabled ? 1 : 2},
                       {QStringLiteral("bound"), d.bound}, {QStringLiteral("personGuids"), persons}};
}

QJsonObject CloudService::personJson(const QString& guid, const Person& p) const
{
    QJsonArray devices;
    for (const auto& d : p.devices)
        devices.append(d);
    return QJsonObject{{QStringLiteral("guid"), guid},          {QStringLiteral("name"), p.name},
                       {QStringLiteral("idNo"), p.idNo},        {QStringLiteral("phone"), p.phone},
                       {QStringLiteral("deviceKeys"), devices}, {QStringLiteral("photoCount"), int(p.photos.size())}};
}

// Handles the paths below "device", with w[0] that word itself. Creation and the kActions requests
// name the device in the deviceKey field; the others carry it as w[1]. The caller must hold
// m_mutex.
CloudService::Reply CloudService::devices(const std::string& method, const QStringList& w, const RequestFields& f)
{
    const auto notFound = [](const QString& key) {
        return fail(QStringLiteral("DEVICE_NOT_FOUND"), QStringLiteral("device %1 not found").arg(key));
    };
    const QString fieldKey = f.text(QStringLiteral("deviceKey"));
    if (w.size() == 1 && method == "POST") {
        if (fieldKey.isEmpty())
            return fail(QStringLiteral("BAD_REQUEST"), QStringLiteral("deviceKey is missing"));
        if (m_devices.count(fieldKey))
            return fail(QStringLiteral("DEVICE_EXISTS"), QStringLiteral("device %1 already exists").arg(fieldKey));
        if (m_devices.size() >= kMaxEntries)
            return fail(QStringLiteral("FULL"), QStringLiteral("too many devices"));
        m_devices[fieldKey] = Device{f.text(QStringLiteral("name")), f.text(QStringLiteral("tag"))};
        return ok(QStringLiteral("device created"));
    }
    static const QStringList kActions{QStringLiteral("enabling"), QStringLiteral("disabling"),
                                      QStringLiteral("binding"), QStringLiteral("synchronization")};
    // Tested before w[1] is taken as a device key, because here w[1] is the action.
    // Synchronization changes nothing; it succeeds when the device exists.
    if (w.size() == 2 && method == "POST" && kActions.contains(w[1])) {
        const auto it = m_devices.find(fieldKey);
        if (it == m_devices.end())
            return notFound(fieldKey);
        if (w[1] == QLatin1String("enabling"))
            it->second.enabled = true;
        else if (w[1] == QLatin1String("disabling"))
            it->second.enabled = false;
        else if (w[1] == QLatin1String("binding"))
            it->second.bound = true;
        return ok(QStringLiteral("device %1 done").arg(w[1]));
    }
    if (w.size() < 2)
        return fail(QStringLiteral("NOT_FOUND"), QStringLiteral("unknown path"));
    const QString key = w[1];
    const auto it = m_devices.find(key);
    if (it == m_devices.end())
        return notFound(key);
    Device& d = it->second;
    if (w.size() == 2) {
        if (method == "GET")
            return ok(QStringLiteral("ok"), deviceJson(key, d));
        if (method == "PUT") {
            // Both values are overwritten without asking whether the fields were sent, unlike the
            // setting PUT below, which changes just the fields present.
            d.name = f.text(QStringLiteral("name"));
            d.tag = f.text(QStringLiteral("tag"));
            return ok(QStringLiteral("device updated"));
        }
        if (method == "DELETE") {
            // Ends the life of `d` and `it`; the loop below uses `key`, a copy of its own, to take
            // the device out of each person's set.
            m_devices.erase(it);
            for (auto& [guid, person] : m_persons)
                person.devices.erase(key);
            return ok(QStringLiteral("device deleted"));
        }
    }
    if (w.size() >= 3 && w[2] == QLatin1String("people") && method == "POST") {
        const bool remove = w.size() == 4 && w[3] == QLatin1String("delete");
        if (w.size() != 3 && !remove)
            return fail(QStringLiteral("NOT_FOUND"), QStringLiteral("unknown path"));
        // Items are applied as they are looked up. With "A,X" and X unknown, the reply is
        // PERSON_NOT_FOUND and A stays added or removed. An empty list succeeds and changes
        // nothing.
        for (const QString& guid : listItems(f.text(QStringLiteral("personGuids")))) {
            const auto person = m_persons.find(guid);
            if (person == m_persons.end())
                return fail(QStringLiteral("PERSON_NOT_FOUND"), QStringLiteral("person %1 not found").arg(guid));
            if (remove) {
                d.persons.erase(guid);
                person->second.devices.erase(key);
            } else {
                d.persons.insert(guid);
                person->second.devices.insert(key);
            }
        }
        return ok(remove ? QStringLiteral("persons removed") : QStringLiteral("persons added"));
    }
    if (w.size() == 3 && w[2] == QLatin1String("setting")) {
        if (method == "GET")
            return ok(QStringLiteral("ok"), d.setting);
        if (method == "PUT") {
            for (const char* name : {"ttsModType", "ttsModContent", "displayModType", "displayModContent", "comModType",
                                     "comModContent", "recDisModType"})
                if (f.has(QLatin1String(name)))
                    d.setting.insert(QLatin1String(name), f.text(QLatin1String(name)));
            return ok(QStringLiteral("setting stored"));
        }
    }
    return fail(QStringLiteral("NOT_FOUND"), QStringLiteral("unknown path"));
}

CloudService::Reply CloudService::persons(const std::string& method, const QStringList& w, const RequestFields& f)
{
    if (w.size() == 1 && method == "POST") {
        if (m_persons.size() >= kMaxEntries)
            return fail(QStringLiteral("FULL"), QStringLiteral("too many persons"));
        const QString guid = newGuid();
        Person& p = m_persons[guid];
        p.name = f.text(QStringLiteral("name"));
        p.idNo = f.text(QStringLiteral("idNo"));
        p.phone = f.text(QStringLiteral("phone"));
        return ok(QStringLiteral("person created"), personJson(guid, p));
    }
    if (w.size() < 2)
        return fail(QStringLiteral("NOT_FOUND"), QStringLiteral("unknown path"));
    const QString guid = w[1];
    const auto it = m_persons.find(guid);
    if (it == m_persons.end())
        return fail(QStringLiteral("PERSON_NOT_FOUND"), QStringLiteral("person %1 not found").arg(guid));
    Person& p = it->second;
    if (w.size() == 2 && method == "GET")
        return ok(QStringLiteral("ok"), personJson(guid, p));
    if (w.size() == 2 && method == "DELETE") {
        for (auto& [key, device] : m_devices)
            device.persons.erase(guid);
        m_persons.erase(it);
        return ok(QStringLiteral("person deleted"));
    }
    if (w.size() >= 3 && w[2] == QLatin1String("devices") && method == "POST") {
        const bool remove = w.size() == 4 && w[3] == QLatin1String("delete");
        if (w.size() != 3 && !remove)
            return fail(QStringLiteral("NOT_FOUND"), QStringLiteral("unknown path"));
        for (const QString& key : listItems(f.text(QStringLiteral("deviceKeys")))) {
            const auto device = m_devices.find(key);
            if (device == m_devices.end())
                return fail(QStringLiteral("DEVICE_NOT_FOUND"), QStringLiteral("device %1 not found").arg(key));
            if (remove) {
                p.devices.erase(key);
                device->second.persons.erase(guid);
            } else {
                p.devices.insert(key);
                device->second.persons.insert(guid);
            }
        }
        return ok(remove ? QStringLiteral("devices removed") : QStringLiteral("devices added"));
    }
    if (w.size() == 3 && w[2] == QLatin1String("face") && method == "POST") {
        QByteArray img = f.text(QStringLiteral("img")).toLatin1();
        // Base64 text is often wrapped into lines, and AbortOnBase64DecodingErrors would reject
        // the breaks. Other stray characters still fail the request.
        img.removeIf([](char c) { return c == '\r' || c == '\n'; });
        const auto decoded = QByteArray::fromBase64Encoding(img, QByteArray::AbortOnBase64DecodingErrors);
        if (img.isEmpty() || !decoded)
            return fail(QStringLiteral("BAD_REQUEST"), QStringLiteral("img must be Base64 text of a picture"));
        const QString photo = newGuid();
        // The picture itself is not kept, just its decoded length: "QUJD" counts as 3 bytes.
        // toInt() gives 0 for a type that is not a number.
        p.photos[photo] = Photo{f.text(QStringLiteral("type")).toInt(), decoded.decoded.size()};
        return ok(QStringLiteral("photo stored"),
                  QJsonObject{{QStringLiteral("guid"), photo}, {QStringLiteral("personGuid"), guid}});
    }
    if (w.size() == 3 && w[2] == QLatin1String("faces") && method == "GET") {
        QJsonArray photos;
        for (const auto& [photo, info] : p.photos)
            photos.append(QJsonObject{{QStringLiteral("guid"), photo},
                                      {QStringLiteral("personGuid"), guid},
                                      {QStringLiteral("type"), info.type},
                                      {QStringLiteral("size"), info.bytes}});
        return ok(QStringLiteral("ok"), photos);
    }
    if (w.size() >= 4 && w[2] == QLatin1String("face")) {
        const auto photo = p.photos.find(w[3]);
        if (photo == p.photos.end())
            return fail(QStringLiteral("PHOTO_NOT_FOUND"), QStringLiteral("photo %1 not found").arg(w[3]));
        if (w.size() == 4 && method == "DELETE") {
            p.photos.erase(photo);
            return ok(QStringLiteral("photo deleted"));
        }
        if (w.size() == 5 && w[4] == QLatin1String("state") && method == "GET")
            return ok(QStringLiteral("ok"), QJsonObject{{QStringLiteral("guid"), w[3]}, {QStringLiteral("state"), 1}});
    }
    if (w.size() >= 5 && w[2] == QLatin1String("device") && w[4] == QLatin1String("registeration") &&
        method == "POST") {
        const QString key = w[3];
        if (!m_devices.count(key))
            return fail(QStringLiteral("DEVICE_NOT_FOUND"), QStringLiteral("device %1 not found").arg(key));
        // Registration takes two requests: the one ending in "state" opens a task and returns its
        // id, and the one without it must send that id as taskId. Path words hold no slash, so the
        // joined key cannot be ambiguous.
        const QString taskKey = guid + QLatin1Char('/') + key;
        if (w.size() == 6 && w[5] == QLatin1String("state")) {
            const QString task = newGuid();
            m_tasks[taskKey] = task;
            return ok(QStringLiteral("registration mode open"), task);
        }
        if (w.size() == 5) {
            const auto task = m_tasks.find(taskKey);
            if (task == m_tasks.end() || task->second != f.text(QStringLiteral("taskId")))
                return fail(QStringLiteral("TASK_INVALID"), QStringLiteral("taskId does not match an open task"));
            // A task is good for one registration. The photo gets size 0, since no picture is read
            // from the request.
            m_tasks.erase(task);
            p.photos[newGuid()] = Photo{2, 0};
            return ok(QStringLiteral("photo registered on device ") + key);
        }
    }
    return fail(QStringLiteral("NOT_FOUND"), QStringLiteral("unknown path"));
}

bool CloudService::start(const std::string& host, uint16_t port, std::string* error)
{
    auto server = std::make_unique<httplib::Server>();
    server->set_payload_max_length(kMaxBody);
    server->set_tcp_nodelay(true);
    auto serve = [this](const httplib::Request& req, httplib::Response& res, const std::string& formBody) {
        RequestFields fields;
        for (const auto& [name, value] : req.params)
            fields.add(name, value);
        // The prefix is 33 characters long, so a suffix such as "; charset=UTF-8" is accepted too.
        // GET and DELETE pass an empty formBody.
        if (req.get_header_value("Content-Type").compare(0, 33, "application/x-www-form-urlencoded") == 0)
            fields.addForm(formBody);
        std::string note;
        const QByteArray body = handle(req.method, req.path, fields, &note);
        m_log.line("CLOUD " + req.method + " " + req.path + " -> " + note);
        res.set_content(body.toStdString(), "application/json;charset=UTF-8");
    };
    // With a content reader httplib hands over the raw body and does not parse form fields into
    // req.params, so serve has to do it through addForm().
    auto withBody = [serve](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
        std::string body;
        read([&body](const char* data, size_t length) {
            body.append(data, length);
            return body.size() <= kMaxBody;
        });
        serve(req, res, body);
    };
    server->Post(".*", withBody);
    server->Put(".*", withBody);
    server->Get(".*", [serve](const httplib::Request& req, httplib::Response& res) { serve(req, res, {}); });
    server->Delete(".*", [serve](const httplib::Request& req, httplib::Response& res) { serve(req, res, {}); });

    return m_http.start(std::move(server), host, port, "cloud", error);
}

void CloudService::stop()
{
    m_http.stop();
}
