/*
 * Answers a terminal's HTTP requests by looking the path up in a table and calling the matching
 * operation on the shared TerminalState. GET and POST both gather their fields into one
 * RequestFields and pass it to handle(), which checks the path, then the password, then runs the
 * route. A refusal by password or operation still goes out as status 200 with the outcome in the
 * JSON body; an unknown path gives 404. The table is filled in the constructor and only read
 * afterwards, so requests look routes up without a lock.
 */
#include "sim/LanService.h"

#include "sim/EventSender.h"
#include "sim/SimLog.h"
#include "sim/TerminalState.h"

#include <atomic>
#include <httplib.h>
#include <thread>

namespace {

// 16 MiB, used both as the server's payload limit and as the bound while a POST body is gathered.
constexpr size_t kMaxBody = 16 * 1024 * 1024;

}  // namespace

LanService::LanService(TerminalState& state, EventSender& events, SimLog& log)
    : m_state(state)
    , m_events(events)
    , m_log(log)
{
    buildRoutes();
}

LanService::~LanService()
{
    // Runs before any member is destroyed, since the request handlers reach m_routes and m_latency
    // through `this`.
    stop();
}

void LanService::buildRoutes()
{
    TerminalState* s = &m_state;
    // Wraps a TerminalState method that needs nothing but the fields; routes with an extra flag or
    // a follow-up step have lambdas of their own below.
    auto plain = [s](LanReply (TerminalState::*method)(const RequestFields&)) {
        return [s, method](const RequestFields& f) { return (s->*method)(f); };
    };
    m_routes = {
        {"device/openDoorControl", plain(&TerminalState::openDoor)},
        {"restartDevice", plain(&TerminalState::restartDevice)},
        {"device/reset", plain(&TerminalState::reset)},
        {"setTime", plain(&TerminalState::setTime)},
        {"getDeviceKey", plain(&TerminalState::getDeviceKey)},
        {"setPassWord", plain(&TerminalState::setPassword)},
        {"setNetInfo", plain(&TerminalState::setNetInfo)},
        {"setWifi", plain(&TerminalState::setWifi)},
        {"setScreenOrt", plain(&TerminalState::setScreenOrt)},
        {"device/setScreenMode", plain(&TerminalState::setScreenMode)},
        {"setBigScreenInfo", plain(&TerminalState::setBigScreenInfo)},
        {"device/setActScreenImg", plain(&TerminalState::setActScreenImg)},
        {"changeLogo", plain(&TerminalState::changeLogo)},
        {"setConfig", plain(&TerminalState::setConfig)},
        {"device/setIdentifyModel", plain(&TerminalState::setIdentifyModel)},
        {"setIdentifyCallBack", plain(&TerminalState::setIdentifyCallBack)},
        {"setDeviceHeartBeat", plain(&TerminalState::setDeviceHeartBeat)},
        {"setImgRegCallBack", plain(&TerminalState::setImgRegCallBack)},
        {"person/create", [s](const RequestFields& f) { return s->personCreate(f, false); }},
        {"person/createOrUpdate", [s](const RequestFields& f) { return s->personCreate(f, true); }},
        {"person/update", plain(&TerminalState::personUpdate)},
        {"person/delete", plain(&TerminalState::personDelete)},
        {"person/find", plain(&TerminalState::personFind)},
        {"person/createPasstime", plain(&TerminalState::createPasstime)},
        {"person/deletePasstime", plain(&TerminalState::deletePasstime)},
        {"person/permissionsCreate", plain(&TerminalState::permissionsCreate)},
        {"person/permissionsDelete", plain(&TerminalState::permissionsDelete)},
        {"face/create", [s](const RequestFields& f) { return s->faceCreate(f, false); }},
        {"face/createOrUpdate", [s](const RequestFields& f) { return s->faceCreate(f, true); }},
        {"face/update", plain(&TerminalState::faceUpdate)},
        {"face/delete", plain(&TerminalState::faceDelete)},
        {"face/find", plain(&TerminalState::faceFind)},
        {"face/deletePerson", plain(&TerminalState::faceDeletePerson)},
        {"face/icCardRegist", plain(&TerminalState::icCardRegist)},
        {"face/takeImg",
         [this](const RequestFields& f) {
             // The event is handed to takeImg() and posted only when the reply is ok, so a refused
             // request posts nothing.
             ImgRegEvent event;
             LanReply reply = m_state.takeImg(f, &event);
             if (reply.ok)
                 m_events.post(event);
             return reply;
         }},
        {"findRecords", [s](const RequestFields& f) { return s->findRecords(f, false); }},
        {"findICRecords", [s](const RequestFields& f) { return s->findRecords(f, true); }},
        {"deleteRecords", plain(&TerminalState::deleteRecords)},
        {"deleteRecordsByUnixTime", plain(&TerminalState::deleteRecordsByUnixTime)},
    };
}

int LanService::handle(const std::string& method, const std::string& path, const RequestFields& fields,
                       QByteArray* body)
{
    const std::string head = "HTTP " + method + " " + path + " ";
    // Route keys have no leading slash: "/person/find" is looked up as "person/find". The match is
    // exact, so a trailing slash makes the path unknown.
    const QString key = QString::fromStdString(path).mid(1);
    const auto route = m_routes.find(key);
    if (route == m_routes.end()) {
        LanReply reply = LanReply::refused(QStringLiteral("unknown path /") + key);
        *body = reply.body();
        m_log.line(head + "-> 404 unknown path");
        return 404;
    }
    LanReply reply;
    // Checked before the route is called, so with a wrong password no operation runs.
    if (!m_state.passwordMatches(fields.text(QStringLiteral("pass")))) {
        reply = LanReply::refused(QStringLiteral("wrong password"));
    } else {
        reply = route->second(fields);
    }
    *body = reply.body();
    // Gives for example "HTTP POST /person/delete person=10001 -> success". The note comes from
    // the operation's reply, so a wrong password is logged without one.
    std::string line = head;
    if (!reply.note.isEmpty())
        line += reply.note.toStdString() + " ";
    line += reply.ok ? "-> success" : "-> refused: " + reply.msg.toStdString();
    m_log.line(line);
    return 200;
}

bool LanService::start(const std::string& host, uint16_t port, std::string* error)
{
    auto server = std::make_unique<httplib::Server>();
    server->set_payload_max_length(kMaxBody);
    server->set_tcp_nodelay(true);
    // Lets a client send up to 1000 requests over one connection before the server closes it.
    server->set_keep_alive_max_count(1000);
    auto reply = [this](const httplib::Request& req, httplib::Response& res, const std::string& formBody) {
        RequestFields fields;
        // The parameters are a multimap, so a name repeated in the query is added once per value;
        // fields of a form body follow after these.
        for (const auto& [name, value] : req.params)
            fields.add(name, value);
        const std::string type = req.get_header_value("Content-Type");
        // Compares just the 33 characters of the media type, so that a suffix such as ";
        // charset=UTF-8" still counts as a form. A body of another type adds no fields.
        if (type.compare(0, 33, "application/x-www-form-urlencoded") == 0)
            fields.addForm(formBody);
        QByteArray body;
        res.status = handle(req.method, req.path, fields, &body);
        // The wait follows handle(), so the operation has taken effect and its log line is written
        // while the client is still waiting.
        if (m_latency.count() > 0)
            std::this_thread::sleep_for(m_latency);
        res.set_content(body.toStdString(), "application/json;charset=UTF-8");
    };
    // Form bodies are read here rather than by the server, whose own form parser stops at 8 KB: a face
    // photo is larger.
    server->Post(".*",
                 [reply](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& content) {
                     std::string body;
                     content([&body](const char* data, size_t length) {
                         body.append(data, length);
                         return body.size() <= kMaxBody;
                     });
                     reply(req, res, body);
                 });
    // A GET has no form body, so its fields, `pass` included, come from the query alone.
    server->Get(".*", [reply](const httplib::Request& req, httplib::Response& res) { reply(req, res, {}); });

    return m_http.start(std::move(server), host, port, "HTTP", error);
}

void LanService::stop()
{
    m_http.stop();
}
