#include "intake/PostgresSink.h"

#include "intake/ForwardedEvent.h"
#include "intake/PostgresSchema.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimeZone>
#include <QUrl>
#include <QUrlQuery>
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;

// The table of today: the device time typed (`device_at`), the fields as one JSON object (a repeated name
// keeps all its values as an array), the site. Each statement runs on its own, in one transaction.
const char* const kSchema[] = {
    R"(CREATE TABLE IF NOT EXISTS miravel_events (
  source text NOT NULL,
  journal_id bigint NOT NULL,
  site text NOT NULL DEFAULT '',
  received timestamptz NOT NULL,
  kind text NOT NULL,
  device_key text,
  person_id text,
  device_time text,
  device_at timestamptz,
  status text NOT NULL,
  reason text,
  fields jsonb NOT NULL,
  PRIMARY KEY (source, journal_id)
))",
    // A table of the older form (fields as [name, value] pairs, no device_at or site) is brought up in place.
    "ALTER TABLE miravel_events ADD COLUMN IF NOT EXISTS site text NOT NULL DEFAULT ''",
    "ALTER TABLE miravel_events ADD COLUMN IF NOT EXISTS device_at timestamptz",
    "CREATE INDEX IF NOT EXISTS miravel_events_device_at ON miravel_events (device_key, device_at)",
    "CREATE INDEX IF NOT EXISTS miravel_events_person_at ON miravel_events (person_id, device_at)",
    "CREATE INDEX IF NOT EXISTS miravel_events_status ON miravel_events (site, device_key, received) "
    "WHERE kind = 'status'",
    R"(CREATE OR REPLACE FUNCTION miravel_jsonb_or_null(value text) RETURNS jsonb LANGUAGE plpgsql IMMUTABLE AS
$body$ BEGIN RETURN value::jsonb; EXCEPTION WHEN others THEN RETURN NULL; END $body$)",
    R"(CREATE OR REPLACE VIEW miravel_terminal_status AS
SELECT DISTINCT ON (site, device_key) site, device_key, fields->>'terminal' AS terminal, fields->>'serial' AS serial,
  fields->>'ip' AS ip, fields->>'state' AS state, miravel_jsonb_or_null(fields->>'checks') AS checks,
  fields->>'since' AS since, fields->>'checkedAt' AS checked_at, received, source, journal_id
FROM miravel_events WHERE kind = 'status'
ORDER BY site, device_key, received DESC, journal_id DESC)",
};

// The older rows: pairs into an object, the device time typed. $1 is the zone of the terminal's readings.
const char* const kMigrateRows = R"(UPDATE miravel_events SET
  fields = (SELECT coalesce(jsonb_object_agg(g.name, CASE WHEN g.n = 1 THEN g.vals->0 ELSE g.vals END), '{}')
            FROM (SELECT coalesce(p->>0, '') AS name, jsonb_agg(p->1 ORDER BY o) AS vals, count(*) AS n
                  FROM jsonb_array_elements(fields) WITH ORDINALITY AS t(p, o) GROUP BY 1) g),
  device_at = CASE WHEN device_time ~ '^[0-9]{1,15}$'
                THEN (timestamp '1970-01-01 08:00:00' + device_time::bigint * interval '1 millisecond') AT TIME ZONE $1
              END
WHERE jsonb_typeof(fields) = 'array')";

// Whether the table is of today's form already (then nothing is locked or changed at connect).
const char* const kCurrent =
    "SELECT count(*) FROM information_schema.columns WHERE table_schema = current_schema() AND "
    "table_name = 'miravel_events' AND column_name IN ('site', 'device_at') "
    "UNION ALL SELECT count(*) FROM information_schema.views WHERE table_schema = current_schema() AND "
    "table_name = 'miravel_terminal_status'";

// The batch travels as one JSON parameter, unpacked by the server: no SQL is ever built from event text.
const char* const kInsert =
    "INSERT INTO miravel_events (source, journal_id, site, received, kind, device_key, person_id, device_time, "
    "device_at, status, reason, fields) SELECT $1, (e->>'id')::bigint, $2, "
    "to_timestamp((e->>'received')::bigint / 1000.0), e->>'kind', e->>'deviceKey', e->>'personId', e->>'time', "
    "CASE WHEN e->>'time' ~ '^[0-9]{1,15}$' THEN (timestamp '1970-01-01 08:00:00' + (e->>'time')::bigint * "
    "interval '1 millisecond') AT TIME ZONE $3 END, e->>'status', e->>'reason', e->'fields' "
    "FROM jsonb_array_elements($4::jsonb) AS e ON CONFLICT DO NOTHING";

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

// PostgreSQL's text and jsonb cannot hold NUL: it becomes U+FFFD here (the journal keeps the exact bytes) and
// the row is counted as altered.
QString storable(QString text, bool& altered)
{
    if (text.contains(QChar(0))) {
        altered = true;
        text.replace(QChar(0), QChar(0xFFFD));
    }
    return text;
}

void appendStorable(QString& out, const QString& text, bool& altered)
{
    if (text.contains(QChar(0)))
        ForwardedEvent::appendQuoted(out, storable(text, altered));
    else
        ForwardedEvent::appendQuoted(out, text);
}

// The fields as one object: name → value (null for a name without a value); a name that comes again keeps
// all its values, in order, as an array. Written straight as text, in the order the names first came.
void appendFields(QString& out, const QList<EventField>& fields, bool& altered)
{
    std::vector<std::pair<QString, std::vector<const EventField*>>> names;
    names.reserve(static_cast<size_t>(fields.size()));
    for (const EventField& field : fields) {
        const QString name = storable(field.name, altered);
        const auto found =
            std::find_if(names.begin(), names.end(), [&](const auto& entry) { return entry.first == name; });
        if (found == names.end())
            names.push_back({name, {&field}});
        else
            found->second.push_back(&field);
    }
    auto value = [&](const EventField* field) {
        if (field->hasValue)
            appendStorable(out, field->value, altered);
        else
            out += QLatin1String("null");
    };
    out += QLatin1Char('{');
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        ForwardedEvent::appendQuoted(out, names[i].first);
        out += QLatin1Char(':');
        const std::vector<const EventField*>& values = names[i].second;
        if (values.size() == 1) {
            value(values.front());
            continue;
        }
        out += QLatin1Char('[');
        for (size_t v = 0; v < values.size(); ++v) {
            if (v > 0)
                out += QLatin1Char(',');
            value(values[v]);
        }
        out += QLatin1Char(']');
    }
    out += QLatin1Char('}');
}

QByteArray batchJson(const std::vector<EventRow>& rows, size_t& alteredRows)
{
    QString out;
    out.reserve(static_cast<qsizetype>(rows.size()) * 320 + 2);
    out += QLatin1Char('[');
    for (const EventRow& row : rows) {
        const EventRecord& e = row.event;
        bool altered = false;
        if (out.size() > 1)
            out += QLatin1Char(',');
        out += QLatin1String("{\"id\":") + QString::number(row.id) + QLatin1String(",\"received\":") +
            QString::number(e.receivedUtcMs) + QLatin1String(",\"kind\":");
        appendStorable(out, e.kind, altered);
        out += QLatin1String(",\"deviceKey\":");
        appendStorable(out, e.deviceKey, altered);
        out += QLatin1String(",\"personId\":");
        appendStorable(out, e.personId, altered);
        out += QLatin1String(",\"time\":");
        appendStorable(out, e.deviceTime, altered);
        out += e.accepted ? QLatin1String(",\"status\":\"accepted\"") : QLatin1String(",\"status\":\"rejected\"");
        if (!e.reason.isEmpty()) {
            out += QLatin1String(",\"reason\":");
            appendStorable(out, e.reason, altered);
        }
        out += QLatin1String(",\"fields\":");
        appendFields(out, e.fields, altered);
        out += QLatin1Char('}');
        alteredRows += altered ? 1 : 0;
    }
    out += QLatin1Char(']');
    return out.toUtf8();
}

QString libpqText(const char* text)
{
    return QString::fromUtf8(text).simplified();
}

}  // namespace

std::span<const char* const> postgresSchema()
{
    return kSchema;
}

struct PostgresSink::Connection {
    PGconn* conn = nullptr;
    std::chrono::milliseconds limit{0};

    ~Connection()
    {
        if (conn)
            PQfinish(conn);
    }

    // Waits until the socket is ready for `events`; false once the deadline has passed.
    bool wait(short events, Clock::time_point deadline) const
    {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fd{.fd = PQsocket(conn), .events = events, .revents = 0};
            const int ready = ::poll(&fd, 1, static_cast<int>(left.count()) + 1);
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                return true;  // libpq's next call tells what is wrong with the socket
        }
    }

    QString silence(const char* what) const
    {
        return QCoreApplication::translate("EventForwarder", "PostgreSQL 在 %1 毫秒内没有回应（%2）")
            .arg(limit.count())
            .arg(QLatin1String(what));
    }

    bool open(const std::string& conninfo, Clock::time_point deadline, QString* error)
    {
        conn = PQconnectStart(conninfo.c_str());
        if (!conn || PQstatus(conn) == CONNECTION_BAD) {
            *error = conn ? libpqText(PQerrorMessage(conn))
                          : QCoreApplication::translate("EventForwarder", "libpq 无法建立连接");
            return false;
        }
        // The server's notices ("… already exists, skipping") are no faults; libpq would print them on stderr.
        PQsetNoticeProcessor(
            conn, [](void*, const char*) {}, nullptr);
        PostgresPollingStatusType state = PGRES_POLLING_WRITING;
        while (state != PGRES_POLLING_OK) {
            if (state == PGRES_POLLING_FAILED) {
                *error = libpqText(PQerrorMessage(conn));
                return false;
            }
            if (!wait(state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline)) {
                *error = silence("connecting");
                return false;
            }
            state = PQconnectPoll(conn);
        }
        if (PQsetnonblocking(conn, 1) != 0) {
            *error = libpqText(PQerrorMessage(conn));
            return false;
        }
        return true;
    }

    // Runs one statement with text parameters; the first column of each row into `column` when asked.
    bool exec(const char* sql, const std::vector<std::string>& params, Clock::time_point deadline, QString* error,
              std::vector<std::string>* column = nullptr)
    {
        std::vector<const char*> values;
        for (const std::string& param : params)
            values.push_back(param.c_str());
        if (!PQsendQueryParams(conn, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr,
                               0)) {
            *error = libpqText(PQerrorMessage(conn));
            return false;
        }
        for (;;) {
            const int flushed = PQflush(conn);
            if (flushed == 0)
                break;
            if (flushed < 0 || !wait(POLLIN | POLLOUT, deadline) || !PQconsumeInput(conn)) {
                *error = flushed < 0 ? libpqText(PQerrorMessage(conn)) : silence("sending");
                return false;
            }
        }
        bool ok = true;
        for (;;) {
            while (PQisBusy(conn)) {
                if (!wait(POLLIN, deadline)) {
                    *error = silence("waiting for the statement's result");
                    return false;
                }
                if (!PQconsumeInput(conn)) {
                    *error = libpqText(PQerrorMessage(conn));
                    return false;
                }
            }
            PGresult* result = PQgetResult(conn);
            if (!result)
                break;
            const ExecStatusType status = PQresultStatus(result);
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
                if (ok)
                    *error = libpqText(PQresultErrorMessage(result));
                ok = false;
            } else if (column) {
                for (int row = 0; row < PQntuples(result); ++row)
                    column->emplace_back(PQgetvalue(result, row, 0));
            }
            PQclear(result);
        }
        return ok;
    }
};

PostgresSink::PostgresSink(SinkUrl url, SecretLookup secrets, const ForwarderSettings& settings)
    : m_url(std::move(url))
    , m_secrets(std::move(secrets))
    , m_settings(settings)
{
}

PostgresSink::~PostgresSink() = default;

QString PostgresSink::deviceZone()
{
    const QByteArray id = QTimeZone::systemTimeZoneId();
    return id.isEmpty() ? QStringLiteral("UTC") : QString::fromUtf8(id);
}

bool PostgresSink::connect(QString* error)
{
    m_connection.reset();
    const qint64 limitMs = m_settings.timeout.count();
    const qint64 seconds = std::max<qint64>(1, (limitMs + 999) / 1000);
    std::string conninfo = "host=" + conninfoValue(m_url.host) + " port=" + std::to_string(m_url.port) +
        " dbname=" + conninfoValue(m_url.path) + " application_name='miravel'" +
        " connect_timeout=" + std::to_string(seconds) +
        " options=" + conninfoValue(QStringLiteral("-c statement_timeout=%1").arg(limitMs)) +
        // A peer that has gone (power, cable) is found by the kernel: probes after the limit, few of them, and
        // data unacknowledged for longer than the limit ends the connection.
        " keepalives=1 keepalives_idle=" + std::to_string(seconds) +
        " keepalives_interval=" + std::to_string(std::max<qint64>(1, seconds / 3)) +
        " keepalives_count=3 tcp_user_timeout=" + std::to_string(limitMs);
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
    if (const QString passfile = query.queryItemValue(QStringLiteral("passfile")); !passfile.isEmpty())
        conninfo += " passfile=" + conninfoValue(passfile);
    if (m_secrets)
        if (const std::optional<QString> password = m_secrets(m_url.secretKey()))
            conninfo += " password=" + conninfoValue(*password);

    auto connection = std::make_unique<Connection>();
    connection->limit = m_settings.timeout;
    const auto deadline = Clock::now() + m_settings.timeout;
    if (!connection->open(conninfo, deadline, error))
        return false;
    // The zone the terminals' readings are read in, as the server knows it; else the PC's offset of now.
    m_zone = deviceZone();
    std::vector<std::string> ignored;
    if (!connection->exec("SELECT now() AT TIME ZONE $1", {m_zone.toStdString()}, deadline, error, &ignored)) {
        const int offset = QDateTime::currentDateTime().offsetFromUtc();
        // POSIX form: the sign is west of Greenwich.
        m_zone = QStringLiteral("UTC%1%2:%3")
                     .arg(offset > 0 ? QLatin1Char('-') : QLatin1Char('+'))
                     .arg(std::abs(offset) / 3600, 2, 10, QLatin1Char('0'))
                     .arg(std::abs(offset) % 3600 / 60, 2, 10, QLatin1Char('0'));
    }
    std::vector<std::string> counts;
    if (!connection->exec(kCurrent, {}, deadline, error, &counts))
        return false;
    if (counts != std::vector<std::string>{"2", "1"}) {
        // Made or brought up to date under a lock, so that listeners of many sites starting together do not
        // trip over each other; the rows of an older table may take a while.
        const auto longer = Clock::now() + 30 * m_settings.timeout;
        bool ok = connection->exec("BEGIN", {}, deadline, error) &&
            connection->exec("SELECT pg_advisory_xact_lock(7305414)", {}, longer, error) &&
            connection->exec("SET LOCAL statement_timeout = 0", {}, longer, error);
        for (const char* statement : kSchema)
            ok = ok && connection->exec(statement, {}, longer, error);
        ok = ok && connection->exec(kMigrateRows, {m_zone.toStdString()}, longer, error) &&
            connection->exec("COMMIT", {}, longer, error);
        if (!ok)
            return false;
    }
    m_connection = std::move(connection);
    return true;
}

QString PostgresSink::idle()
{
    QString error;
    if (!m_connection && !connect(&error))
        m_connection.reset();
    return error;
}

DeliveryResult PostgresSink::deliver(const QString& source, const std::vector<EventRow>& rows)
{
    DeliveryResult result;
    if (rows.empty())
        return result;
    if (!m_connection && !connect(&result.error)) {
        m_connection.reset();
        return result;
    }
    size_t altered = 0;
    const QByteArray batch = batchJson(rows, altered);
    if (m_connection->exec(
            kInsert, {source.toStdString(), m_settings.site.toStdString(), m_zone.toStdString(), batch.toStdString()},
            Clock::now() + m_settings.timeout, &result.error)) {
        result.taken = rows.size();
        result.confirmedId = rows.back().id;
        result.altered = altered;
    } else {
        // Whether or not the statement went through, the same batch is sent again and adds nothing twice.
        m_connection.reset();
    }
    return result;
}
