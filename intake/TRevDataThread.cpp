/*
 * Reads lines from the link on a thread of its own and turns each JSON object whose action is 201
 * into a journal row and then a line on the display. handleLine keeps the line and its members in
 * the object's fields and journalPush reads them from there, so they must be filled before that
 * call. The display step is posted, and the loop waits for it before it reads the next line.
 * m_stop and m_showing are shared with requestStop, which may run on another thread.
 */
#include "intake/TRevDataThread.h"

#include "client/CompactJson.h"
#include "client/ReplyTerms.h"
#include "intake/DisplayHandOff.h"
#include "intake/EventJournal.h"
#include "intake/IntakeDisplay.h"
#include "intake/TcpLinkSocket.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

// A member read as text: strings as they are, other values as their JSON text, absent or null as empty.
QString memberText(const QJsonObject& object, const QString& name)
{
    const QJsonValue value = object.value(name);
    if (value.isString())
        return value.toString();
    if (value.isUndefined() || value.isNull())
        return QString();
    return CompactJson::write(value);
}

// The members of a JSON object text in the order sent, each as memberText reads it.
QList<EventField> membersInOrder(const QByteArray& text)
{
    // The text is parsed here by rapidjson because a QJsonObject sorts its members by name and
    // keeps one value per name; this walk keeps the sent order and repeated names. Text that does
    // not parse or is no object gives an empty list.
    QList<EventField> fields;
    rapidjson::Document document;
    document.Parse(text.constData(), static_cast<size_t>(text.size()));
    if (document.HasParseError() || !document.IsObject())
        return fields;
    for (auto member = document.MemberBegin(); member != document.MemberEnd(); ++member) {
        // The length is passed along so that a name or string with an escaped NUL inside is not
        // cut short there.
        const QString name =
            QString::fromUtf8(member->name.GetString(), static_cast<qsizetype>(member->name.GetStringLength()));
        const rapidjson::Value& value = member->value;
        if (value.IsString()) {
            fields.append(
                {name, QString::fromUtf8(value.GetString(), static_cast<qsizetype>(value.GetStringLength()))});
        } else if (value.IsNull()) {
            fields.append({name, QString()});
        } else {
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            value.Accept(writer);
            fields.append({name, QString::fromUtf8(buffer.GetString())});
        }
    }
    return fields;
}

}  // namespace

// The stop flag is a shared object because the posted drop step holds it too and may run after
// this thread object is gone.
TRevDataThread::TRevDataThread(std::shared_ptr<TcpLinkSocket> link, IntakeDisplay& display,
                               std::function<void()> dropped, QObject* parent)
    : QThread(parent)
    , m_link(std::move(link))
    , m_display(display)
    , m_dropped(std::move(dropped))
    , m_stop(std::make_shared<std::atomic<bool>>(false))
{
}

TRevDataThread::~TRevDataThread()
{
    // The stop request does not wake a blocked readLine, so the owner closes the link before
    // destroying the thread; otherwise wait() lasts until the next line or a drop.
    requestStop();
    wait();
}

void TRevDataThread::requestStop()
{
    *m_stop = true;
    // The flag is set before the lock is taken, and handleLine checks it under the same lock
    // before it publishes m_showing. So either the hand-off is found here and withdrawn, or
    // handleLine sees the flag and posts nothing. The copy keeps the hand-off alive while it is
    // withdrawn outside the lock.
    std::shared_ptr<DisplayHandOff> showing;
    {
        std::lock_guard lock(m_mutex);
        showing = m_showing;
    }
    if (showing)
        showing->withdraw();
}

void TRevDataThread::run()
{
    while (!*m_stop) {
        const std::optional<QString> line = m_link->readLine(kMaxLineChars);
        // An overlong line also comes back empty, so it ends the loop and arms the reconnect just
        // as a closed link does.
        if (!line) {
            if (!*m_stop && m_dropped) {
                // The stop flag is looked at again on the display thread: a disconnect pressed meanwhile wins.
                m_display.post([stop = m_stop, dropped = m_dropped] {
                    if (!*stop)
                        dropped();
                });
            }
            break;
        }
        buf = *line;
        handleLine();
    }
}

void TRevDataThread::handleLine()
{
    if (buf.isEmpty())
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(buf.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    const QJsonObject object = document.object();
    if (ReplyTerms::integerValue(object.value(QStringLiteral("action"))) != 201)
        return;
    deviceKey = memberText(object, QStringLiteral("deviceKey"));
    personGuid = memberText(object, QStringLiteral("personGuid"));
    showTime = memberText(object, QStringLiteral("showTime"));
    // The row is written before the display is involved, so a push that meets a stop request below
    // is still in the journal.
    journalPush();

    auto handOff = std::make_shared<DisplayHandOff>(
        QStringList{deviceKey + QLatin1Char(' ') + personGuid + QLatin1Char(' ') + showTime});
    {
        std::lock_guard lock(m_mutex);
        if (*m_stop)
            return;
        m_showing = handOff;
    }
    IntakeDisplay& display = m_display;
    // The step shares ownership of the hand-off, which therefore still exists if the step runs
    // after a withdrawal has ended the wait.
    m_display.post([handOff, &display] { handOff->show(display); });
    // The wait must happen without m_mutex, or requestStop would block on the lock and could never
    // withdraw the hand-off.
    handOff->waitShown();
    std::lock_guard lock(m_mutex);
    m_showing.reset();
}

void TRevDataThread::journalPush() const
{
    if (!m_journal)
        return;
    EventRecord event;
    event.receivedUtcMs = QDateTime::currentMSecsSinceEpoch();
    event.kind = QStringLiteral("push");
    event.peer = m_peer;
    event.deviceKey = deviceKey;
    event.personId = personGuid;
    event.deviceTime = showTime;
    event.fields = membersInOrder(buf.toUtf8());
    // Nothing is acknowledged on this link; a row that cannot be written leaves the record on screen only.
    m_journal->append(std::move(event));
}
