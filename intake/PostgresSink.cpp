#include "intake/PostgresSink.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>
#include <pqxx/pqxx>

namespace {

const char* const kCreate = R"(CREATE TABLE IF NOT EXISTS miravel_events (
  source text NOT NULL,
  journal_id bigint NOT NULL,
  received timestamptz NOT NULL,
  kind text NOT NULL,
  device_key text,
  person_id text,
  device_time text,
  status text NOT NULL,
  reason text,
  fields jsonb NOT NULL,
  PRIMARY KEY (source, journal_id)
))";

// The batch travels as one JSON parameter, unpacked by the server: no SQL is ever built from event text.
const char* const kInsert =
    "INSERT INTO miravel_events (source, journal_id, received, kind, device_key, person_id, device_time, status, "
    "reason, fields) SELECT $1, (e->>'id')::bigint, to_timestamp((e->>'received')::bigint / 1000.0), e->>'kind', "
    "e->>'deviceKey', e->>'personId', e->>'time', e->>'status', e->>'reason', (e->'fields')::jsonb "
    "FROM json_array_elements($2::json) AS e ON CONFLICT DO NOTHING";

// A conninfo value, quoted as libpq reads it.
std::string conninfoValue(const QString& value)
{
    std::string out = "'";
    for (const char c : value.toStdString()) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

// PostgreSQL's text and jsonb cannot hold NUL: a NUL a terminal sent would stop the sink for good.
QString storable(QString text)
{
    return text.replace(QChar(0), QChar(0xFFFD));
}

QByteArray batchJson(const std::vector<EventRow>& rows)
{
    QJsonArray array;
    for (const EventRow& row : rows) {
        const EventRecord& e = row.event;
        QJsonArray fields;
        for (const EventField& field : e.fields)
            fields.append(
                QJsonArray{storable(field.name),
                           field.hasValue ? QJsonValue(storable(field.value)) : QJsonValue(QJsonValue::Null)});
        QJsonObject object{{"id", QString::number(row.id)},
                           {"received", QString::number(e.receivedUtcMs)},
                           {"kind", storable(e.kind)},
                           {"deviceKey", storable(e.deviceKey)},
                           {"personId", storable(e.personId)},
                           {"time", storable(e.deviceTime)},
                           {"status", e.accepted ? "accepted" : "rejected"},
                           {"fields", fields}};
        if (!e.reason.isEmpty())
            object.insert(QStringLiteral("reason"), storable(e.reason));
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// libpq's message, on one line.
QString faultText(const std::exception& fault)
{
    return QString::fromUtf8(fault.what()).simplified();
}

}  // namespace

struct PostgresSink::Session {
    explicit Session(const std::string& conninfo)
        : connection(conninfo)
    {
    }
    pqxx::connection connection;
};

PostgresSink::PostgresSink(SinkUrl url, SecretLookup secrets, std::chrono::milliseconds timeout)
    : m_url(std::move(url))
    , m_secrets(std::move(secrets))
    , m_timeout(timeout)
{
}

PostgresSink::~PostgresSink() = default;

bool PostgresSink::connect(QString* error)
{
    std::string conninfo = "host=" + conninfoValue(m_url.host) + " port=" + std::to_string(m_url.port) +
        " dbname=" + conninfoValue(m_url.path) + " application_name='miravel'" +
        " connect_timeout=" + std::to_string(std::max<long long>(1, (m_timeout.count() + 999) / 1000)) +
        " options=" + conninfoValue(QStringLiteral("-c statement_timeout=%1").arg(m_timeout.count()));
    if (!m_url.user.isEmpty())
        conninfo += " user=" + conninfoValue(m_url.user);
    // A database off this PC is reached over verified TLS unless the URL says otherwise (?sslmode=…); libpq's
    // own default ("prefer") would take any certificate, or none.
    const QUrlQuery query(QUrl(m_url.text).query());
    const bool local = m_url.host.startsWith(QLatin1String("127.")) || m_url.host == QLatin1String("::1") ||
        m_url.host == QLatin1String("localhost");
    const QString sslmode = query.queryItemValue(QStringLiteral("sslmode"));
    conninfo += " sslmode=" +
        conninfoValue(!sslmode.isEmpty() ? sslmode
                          : local        ? QStringLiteral("prefer")
                                         : QStringLiteral("verify-full"));
    const QString rootCert = query.queryItemValue(QStringLiteral("sslrootcert"));
    conninfo += " sslrootcert=" +
        conninfoValue(rootCert.isEmpty() ? QStringLiteral("/etc/ssl/certs/ca-certificates.crt") : rootCert);
    if (m_secrets)
        if (const std::optional<QString> password = m_secrets(m_url.secretKey()))
            conninfo += " password=" + conninfoValue(*password);
    try {
        auto session = std::make_unique<Session>(conninfo);
        pqxx::work work(session->connection);
        work.exec0(kCreate);
        work.commit();
        m_session = std::move(session);
        return true;
    } catch (const std::exception& fault) {
        *error = faultText(fault);
        return false;
    }
}

DeliveryResult PostgresSink::deliver(const QString& source, const std::vector<EventRow>& rows)
{
    DeliveryResult result;
    if (!m_session && !connect(&result.error))
        return result;
    try {
        pqxx::work work(m_session->connection);
        work.exec_params0(kInsert, source.toStdString(), batchJson(rows).toStdString());
        work.commit();
        result.confirmed = rows.size();
    } catch (const std::exception& fault) {
        // Whether or not the commit went through, the same batch is sent again and adds nothing twice.
        result.error = faultText(fault);
        m_session.reset();
    }
    return result;
}
