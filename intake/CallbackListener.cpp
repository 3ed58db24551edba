#include "CallbackListener.h"

#include "CallbackForm.h"
#include "ConnectionStream.h"
#include "DateTimeText.h"
#include "DisplayHandOff.h"
#include "IntakeDisplay.h"
#include "TimeStamps.h"

#include <httplib.h>

#include <QLocale>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The parser, router and reply writer of cpp-httplib, driven over our own bounded connections.
class ListenerServer : public httplib::Server {
public:
    bool serveRequest(ConnectionStream& stream, bool closeAfter, bool& peerClosed)
    {
        return process_request(stream, closeAfter, peerClosed, [&stream](httplib::Request&) { stream.enterBody(); });
    }
};

enum class Outcome { Completed, Dropped, Withdrawn };

const char* reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "";
    }
}

// What the server sends for a status when no body was set: a short HTML status page.
void setDefaultContent(httplib::Response& res)
{
    if (!res.body.empty())
        return;
    const int status = res.status < 0 ? 200 : res.status;
    res.set_content("<HTML><BODY><B>" + std::to_string(status) + " " + reasonOf(status) + "</B></BODY></HTML>",
                    "text/html");
}

std::string httpDate()
{
    return QLocale::c()
        .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toStdString();
}

bool isAddedByParser(const std::string& name)
{
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

QString timeText(qint64 ms)
{
    return standardDateTimeText(UnixMsToDateTime(ms));
}

}  // namespace

struct CallbackListener::Run {
    Run(IntakeDisplay& display, const ListenerLimits& limits)
        : display(display)
        , limits(limits)
    {
    }

    IntakeDisplay& display;
    const ListenerLimits limits;
    ListenerServer server;
    int listener = -1;
    int wake[2] = {-1, -1};
    quint16 port = 0;
    std::thread acceptThread;
    std::vector<std::thread> workers;

    mutable std::mutex mutex;
    std::condition_variable queuedChanged;
    std::deque<int> queued;
    std::atomic<int> queuedCount{0};
    std::set<int> live;
    std::set<std::shared_ptr<DisplayHandOff>> waiting;
    std::atomic<bool> stopping{false};

    bool bind(const QString& host, quint16 wantedPort, QString* error);
    void configureServer();
    void acceptLoop();
    void workerLoop();
    void serveConnection(int socket);
    void handle(const httplib::Request& req, httplib::Response& res, const std::string& body);
    Outcome attendance(const CallbackForm& form, httplib::Response& res);
    Outcome heartbeat(const CallbackForm& form);
    Outcome imgreg(const CallbackForm& form);
    void showLater(QStringList lines);
};

bool CallbackListener::Run::bind(const QString& host, quint16 wantedPort, QString* error)
{
    auto fail = [&](int code) {
        *error = QStringLiteral("Could not bind socket %1:%2. %3")
                     .arg(host)
                     .arg(wantedPort)
                     .arg(QString::fromLocal8Bit(std::strerror(code)));
        if (listener >= 0)
            ::close(listener);
        listener = -1;
        return false;
    };
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray node = host.toUtf8();
    const QByteArray service = QByteArray::number(wantedPort);
    const int resolved = ::getaddrinfo(node.isEmpty() ? nullptr : node.constData(), service.constData(), &hints, &found);
    if (resolved != 0 || !found) {
        *error = QStringLiteral("Could not bind socket %1:%2. %3")
                     .arg(host)
                     .arg(wantedPort)
                     .arg(QString::fromLocal8Bit(::gai_strerror(resolved)));
        return false;
    }
    listener = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (listener < 0) {
        const int code = errno;
        ::freeaddrinfo(found);
        return fail(code);
    }
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const int bound = ::bind(listener, found->ai_addr, found->ai_addrlen);
    const int bindErrno = errno;
    ::freeaddrinfo(found);
    if (bound != 0)
        return fail(bindErrno);
    if (::listen(listener, 128) != 0)
        return fail(errno);
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
    return true;
}

void CallbackListener::Run::configureServer()
{
    server.set_keep_alive_max_count(static_cast<size_t>(limits.maxRequestsPerConnection));
    server.set_keep_alive_timeout(std::max<time_t>(1, limits.keepAliveIdle.count() / 1000));
    server.set_payload_max_length(limits.maxBodyBytes);
    auto plain = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res, req.body); };
    auto withBody = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        std::string body;
        bool read;
        if (req.is_multipart_form_data())  // not a form of ours: its fields come from the query alone
            read = reader([](const httplib::MultipartFormData&) { return true; },
                          [](const char*, size_t) { return true; });
        else
            read = reader([&body](const char* data, size_t size) {
                body.append(data, size);
                return true;
            });
        if (!read) {
            res.status = 413;
            res.set_header("Connection", "close");
            return;
        }
        handle(req, res, body);
    };
    server.Get(".*", plain);
    server.Options(".*", plain);
    server.Post(".*", withBody);
    server.Put(".*", withBody);
    server.Patch(".*", withBody);
    server.Delete(".*", withBody);
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) { setDefaultContent(res); });
}

void CallbackListener::Run::acceptLoop()
{
    for (;;) {
        pollfd entries[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (stopping || entries[1].revents)
            return;
        const int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            if (errno == EMFILE || errno == ENFILE)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // The parser writes a reply's head and body separately; without this each reply waits for a delayed ACK.
        const int on = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::unique_lock lock(mutex);
        if (stopping || static_cast<int>(queued.size()) >= limits.maxQueuedConnections) {
            lock.unlock();
            ::close(socket);  // shed: every worker is busy and the queue is full
            continue;
        }
        queued.push_back(socket);
        queuedCount = static_cast<int>(queued.size());
        lock.unlock();
        queuedChanged.notify_one();
    }
}

void CallbackListener::Run::workerLoop()
{
    for (;;) {
        int socket;
        {
            std::unique_lock lock(mutex);
            queuedChanged.wait(lock, [this] { return stopping || !queued.empty(); });
            if (stopping)
                return;
            socket = queued.front();
            queued.pop_front();
            queuedCount = static_cast<int>(queued.size());
            live.insert(socket);
        }
        serveConnection(socket);
        {
            std::lock_guard lock(mutex);
            live.erase(socket);
        }
        ::close(socket);
    }
}

void CallbackListener::Run::serveConnection(int socket)
{
    ConnectionStream stream(socket, limits);
    // A kept connection gives its worker up when the listener stops or other connections wait for one.
    const auto yield = [this] { return stopping.load() || queuedCount.load() > 0; };
    const auto stop = [this] { return stopping.load(); };
    for (int served = 0; served < limits.maxRequestsPerConnection; ++served) {
        if (!stream.waitForRequest(served == 0 ? std::function<bool()>(stop) : std::function<bool()>(yield)))
            return;
        stream.beginRequest();
        const bool last = served + 1 == limits.maxRequestsPerConnection || stopping;
        bool peerClosed = false;
        if (!server.serveRequest(stream, last, peerClosed) || peerClosed || last)
            return;
    }
}

void CallbackListener::Run::handle(const httplib::Request& req, httplib::Response& res, const std::string& body)
{
    int headerCount = 0;
    for (const auto& header : req.headers)
        headerCount += isAddedByParser(header.first) ? 0 : 1;
    if (headerCount > limits.maxHeaderCount) {
        res.status = 431;
        res.set_header("Connection", "close");
        setDefaultContent(res);
        return;
    }

    const qsizetype question = static_cast<qsizetype>(req.target.find('?'));
    const QByteArray rawQuery = question < 0 ? QByteArray() : QByteArray::fromStdString(req.target.substr(question + 1));
    const CallbackForm form =
        CallbackForm::decode(rawQuery, QByteArray::fromStdString(body),
                             QByteArray::fromStdString(req.get_header_value("Content-Type")));
    const QString path = QString::fromUtf8(req.path).toLower();

    res.status = 200;
    Outcome outcome;
    if (path == QLatin1String("/attendance")) {
        outcome = attendance(form, res);
    } else if (path == QLatin1String("/heartbeat")) {
        outcome = heartbeat(form);
    } else if (path == QLatin1String("/imgreg")) {
        outcome = imgreg(form);
    } else {
        res.status = 404;
        outcome = Outcome::Completed;
    }

    if (outcome == Outcome::Withdrawn) {
        // Not shown: the terminal must not read this as delivered.
        res.status = 503;
        res.set_header("Connection", "close");
    } else if (outcome == Outcome::Completed) {
        res.set_header("Server", "IIS/6.0");
        res.set_header("Cache-control", "no-cache");
        res.set_header("Pragma", "no-cache");
        res.set_header("Date", httpDate());
    }
    setDefaultContent(res);
}

Outcome CallbackListener::Run::attendance(const CallbackForm& form, httplib::Response& res)
{
    bool ok = false;
    form.value(QStringLiteral("time")).toLongLong(&ok, 10);
    if (!ok)
        return Outcome::Dropped;

    auto handOff = std::make_shared<DisplayHandOff>(form.fields());
    {
        std::lock_guard lock(mutex);
        if (stopping)
            return Outcome::Withdrawn;
        waiting.insert(handOff);
    }
    IntakeDisplay& target = display;
    display.post([handOff, &target] { handOff->show(target); });
    const bool shown = handOff->waitShown();
    {
        std::lock_guard lock(mutex);
        waiting.erase(handOff);
    }
    if (!shown)
        return Outcome::Withdrawn;
    res.set_content(R"({"result":1,"success":true})", "text/html");
    return Outcome::Completed;
}

Outcome CallbackListener::Run::heartbeat(const CallbackForm& form)
{
    const QString deviceKey = form.value(QStringLiteral("deviceKey"));
    bool ok = false;
    const qint64 time = form.value(QStringLiteral("time")).toLongLong(&ok, 10);
    if (!ok)
        return Outcome::Dropped;
    const QString ip = form.value(QStringLiteral("ip"));
    const int personCount = form.value(QStringLiteral("personCount")).toInt(&ok, 10);
    if (!ok)
        return Outcome::Dropped;
    const int faceCount = form.value(QStringLiteral("faceCount")).toInt(&ok, 10);
    if (!ok)
        return Outcome::Dropped;
    showLater({QStringLiteral("心跳：%1 %2 %3 %4 %5")
                   .arg(timeText(time), ip, deviceKey, QString::number(personCount), QString::number(faceCount))});
    return Outcome::Completed;
}

Outcome CallbackListener::Run::imgreg(const CallbackForm& form)
{
    const QString deviceKey = form.value(QStringLiteral("deviceKey"));
    const QString personGuid = form.value(QStringLiteral("personId"));
    bool ok = false;
    const qint64 time = form.value(QStringLiteral("time")).toLongLong(&ok, 10);
    if (!ok)
        return Outcome::Dropped;
    const QString ip = form.value(QStringLiteral("ip"));
    const QString imgPath = form.value(QStringLiteral("imgPath"));
    const QString faceId = form.value(QStringLiteral("faceId"));
    const QString featureKey = form.value(QStringLiteral("featureKey"));
    showLater({QStringLiteral("注册回调：%1 %2 %3 %4 %5 %6 %7")
                   .arg(timeText(time), ip, deviceKey, personGuid, faceId, imgPath, featureKey)});
    return Outcome::Completed;
}

void CallbackListener::Run::showLater(QStringList lines)
{
    // The reply goes at once; nothing waits for these lines.
    auto handOff = std::make_shared<DisplayHandOff>(std::move(lines));
    IntakeDisplay& target = display;
    display.post([handOff, &target] { handOff->show(target); });
}

CallbackListener::CallbackListener(IntakeDisplay& display)
    : m_display(display)
{
}

CallbackListener::~CallbackListener()
{
    stop();
}

void CallbackListener::setAddress(const QString& host, quint16 port)
{
    m_host = host;
    m_port = port;
}

bool CallbackListener::start(QString* error)
{
    if (m_run)
        return true;
    auto run = std::make_unique<Run>(m_display, m_limits);
    QString reason;
    if (!run->bind(m_host, m_port, &reason)) {
        if (error)
            *error = reason;
        return false;
    }
    if (::pipe2(run->wake, O_CLOEXEC) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(run->listener);
        return false;
    }
    run->configureServer();
    Run* raw = run.get();
    for (int i = 0; i < std::max(1, m_limits.workerThreads); ++i)
        run->workers.emplace_back([raw] { raw->workerLoop(); });
    run->acceptThread = std::thread([raw] { raw->acceptLoop(); });
    m_run = std::move(run);
    return true;
}

void CallbackListener::stop()
{
    if (!m_run)
        return;
    Run& run = *m_run;
    run.stopping = true;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(run.wake[1], &byte, 1);
    run.acceptThread.join();
    ::close(run.listener);

    std::set<std::shared_ptr<DisplayHandOff>> waiting;
    {
        std::lock_guard lock(run.mutex);
        // Shut the connections first, so that a withdrawn record cannot get a reply any more.
        for (int socket : run.live)
            ::shutdown(socket, SHUT_RDWR);
        for (int socket : run.queued)
            ::close(socket);
        run.queued.clear();
        waiting = run.waiting;
    }
    run.queuedChanged.notify_all();
    for (const auto& handOff : waiting)
        handOff->withdraw();
    for (std::thread& worker : run.workers)
        worker.join();
    ::close(run.wake[0]);
    ::close(run.wake[1]);
    m_run.reset();
}

quint16 CallbackListener::port() const
{
    return m_run ? m_run->port : m_port;
}

int CallbackListener::waitingRecords() const
{
    if (!m_run)
        return 0;
    std::lock_guard lock(m_run->mutex);
    return static_cast<int>(m_run->waiting.size());
}

QString CallbackListener::startLine(const QDateTime& now, quint16 port)
{
    return now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QStringLiteral(" http服务已开启，端口") +
           QString::number(port);
}
