#pragma once

#include "sim/HttpServerThread.h"
#include "sim/RequestFields.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class SimLog;
struct SimOptions;

// A stand-in for the cloud open platform: application authentication with an MD5 signature, a token on
// every other request, and the devices, persons and photos the client manages, kept in memory.
class CloudService {
public:
    CloudService(const SimOptions& options, SimLog& log);
    ~CloudService();
    CloudService(const CloudService&) = delete;
    CloudService& operator=(const CloudService&) = delete;

    bool start(const std::string& host, uint16_t port, std::string* error);
    void stop();
    uint16_t port() const { return m_http.port(); }

    // The reply body for one request; public so that the routing can be tested without sockets.
    QByteArray handle(const std::string& method, const std::string& path, const RequestFields& fields,
                      std::string* logNote);

private:
    struct Reply {
        bool ok = false;
        QString code, msg;
        QJsonValue data = QJsonValue::Undefined;
    };
    struct Device {
        QString name, tag;
        bool enabled = true, bound = false;
        std::set<QString> persons;
        QJsonObject setting;
    };
    struct Photo {
        int type = 0;
        qsizetype bytes = 0;
    };
    struct Person {
        QString name, idNo, phone;
        std::set<QString> devices;
        std::map<QString, Photo> photos;
    };

    static Reply ok(const QString& msg, const QJsonValue& data = QJsonValue::Undefined);
    static Reply fail(const QString& code, const QString& msg);
    Reply auth(const RequestFields& f);
    Reply route(const std::string& method, const QStringList& words, const RequestFields& f);
    Reply devices(const std::string& method, const QStringList& words, const RequestFields& f);
    Reply persons(const std::string& method, const QStringList& words, const RequestFields& f);
    QJsonObject deviceJson(const QString& key, const Device& d) const;
    QJsonObject personJson(const QString& guid, const Person& p) const;

    const std::string m_appId, m_appKey, m_appSecret;
    const std::chrono::seconds m_window;
    SimLog& m_log;
    std::mutex m_mutex;
    std::set<QString> m_tokens;
    std::map<QString, Device> m_devices;
    std::map<QString, Person> m_persons;
    std::map<QString, QString> m_tasks;  // "person/device" -> task id
    HttpServerThread m_http;
};
