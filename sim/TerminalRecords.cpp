/*
 * Keeps recognition and card events in one list, m_records, ordered from oldest to newest, with a
 * photo file for each. recognize adds an entry, cuts the list to m_maxRecords and hands its caller
 * an event that carries the callback address. findRecords pages through the list, and the two
 * delete operations clear it up to a given time by way of removeRecordsBefore. Where an entry is
 * dropped its photo goes too, and the list is read and changed under m_mutex.
 */
#include "sim/TerminalState.h"

#include "base/AppSettings.h"
#include "base/Clock.h"
#include "client/TimeStamps.h"
#include "sim/CallbackUrl.h"
#include "sim/PhotoMaker.h"
#include "sim/SimOptions.h"
#include "sim/TerminalInput.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUuid>
#include <algorithm>
#include <arpa/inet.h>

using namespace TerminalInput;

// The simulated terminal's recognition and card records and the events it makes.

// ---- Records ----

LanReply TerminalState::findRecords(const RequestFields& f, bool card)
{
    const QString personId = f.text(QStringLiteral("personId"));
    const auto length = integer(f.text(QStringLiteral("length")));
    const auto index = integer(f.text(QStringLiteral("index")));
    const QString about = QStringLiteral("person=%1 index=%2 length=%3")
                              .arg(personId, f.text(QStringLiteral("index")), f.text(QStringLiteral("length")));
    // A length of at least 1 also keeps the page count below from dividing by zero.
    if (!length || *length < 1 || *length > 1000)
        return LanReply::refused(QStringLiteral("length must be 1 to 1000")).about(about);
    if (!index || *index < 0)
        return LanReply::refused(QStringLiteral("index must be a page number from 0")).about(about);
    std::optional<qint64> bounds[2];
    const char* names[2] = {"startTime", "endTime"};
    for (int i = 0; i < 2; ++i) {
        const QString text = f.text(QLatin1String(names[i])).trimmed();
        // Empty or "0" leaves that side open. Both bounds are inclusive, and a bare date as
        // endTime ends at that day's midnight.
        if (text.isEmpty() || text == QLatin1String("0"))
            continue;
        bounds[i] = timeValue(text);
        if (!bounds[i])
            return LanReply::refused(QStringLiteral("%1 is not a time: %2").arg(names[i], text)).about(about);
    }

    std::lock_guard lock(m_mutex);
    QJsonArray page;
    qint64 total = 0;
    // Pages count from 0: index 2 with length 10 gives first 20, so matches 20 to 29 are sent,
    // oldest first. Counting goes on past the page's end, because total must cover the whole
    // result.
    const qint64 first = *index * *length;
    for (const Record& r : m_records) {
        if (r.card != card || (!isAllPersons(personId) && r.personId != personId))
            continue;
        if ((bounds[0] && r.time < *bounds[0]) || (bounds[1] && r.time > *bounds[1]))
            continue;
        if (total >= first && total < first + *length)
            page.append(QJsonObject{{QStringLiteral("id"), r.serial},
                                    {QStringLiteral("personId"), r.personId},
                                    {QStringLiteral("time"), r.time},
                                    {QStringLiteral("path"), photoUrl(r.file)},
                                    {QStringLiteral("state"), r.state},
                                    {QStringLiteral("type"), r.type}});
        ++total;
    }
    // size is the number of pages, rounded up: 25 matches at length 10 give (25 + 9) / 10 = 3, and
    // no match gives 0. A page past the end is an empty list, not a refusal.
    const QJsonObject pageInfo{{QStringLiteral("index"), *index},
                               {QStringLiteral("length"), *length},
                               {QStringLiteral("total"), total},
                               {QStringLiteral("size"), (total + *length - 1) / *length}};
    return LanReply::success(QStringLiteral("ok"),
                             QJsonObject{{QStringLiteral("pageInfo"), pageInfo}, {QStringLiteral("records"), page}})
        .about(about + QStringLiteral(" records=%1/%2").arg(page.size()).arg(total));
}

size_t TerminalState::removeRecordsBefore(qint64 time, bool inclusive)
{
    // The caller holds m_mutex. With records at 1000, 2000 and 3000 and a time of 2000, the
    // inclusive form removes two and the other removes one.
    size_t removed = 0;
    for (auto it = m_records.begin(); it != m_records.end();) {
        if (it->time < time || (inclusive && it->time == time)) {
            m_photos.remove(it->file);
            it = m_records.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

LanReply TerminalState::deleteRecords(const RequestFields& f)
{
    const QString text = f.text(QStringLiteral("time"));
    // Plain milliseconds are taken too, not only the form the refusal names.
    const auto time = timeValue(text);
    if (!time)
        return LanReply::refused(QStringLiteral("time must be a date-time yyyy-mm-dd hh:mm:ss"))
            .about(QStringLiteral("time=") + text);
    std::lock_guard lock(m_mutex);
    // Records at exactly the given time go as well, while deleteRecordsByUnixTime keeps them.
    const size_t removed = removeRecordsBefore(*time, true);
    return LanReply::success(QStringLiteral("%1 records deleted").arg(removed), static_cast<qint64>(removed))
        .about(QStringLiteral("time=%1 deleted=%2").arg(text).arg(removed));
}

LanReply TerminalState::deleteRecordsByUnixTime(const RequestFields& f)
{
    const auto time = integer(f.text(QStringLiteral("unixTime")));
    if (!time)
        return LanReply::refused(QStringLiteral("unixTime must be milliseconds as an integer"));
    std::lock_guard lock(m_mutex);
    const size_t removed = removeRecordsBefore(*time, false);
    return LanReply::success(QStringLiteral("%1 records deleted").arg(removed), static_cast<qint64>(removed))
        .about(QStringLiteral("unixTime=%1 deleted=%2").arg(*time).arg(removed));
}

RecognitionEvent TerminalState::recognize(const QString& wanted, bool card)
{
    std::lock_guard lock(m_mutex);
    QString personId = wanted;
    // With no person asked for, one is picked by m_serial: at 7 with three persons, 7 % 3 = 1
    // picks the second. The serial grows with each event, so the pick changes between calls.
    if (personId.isEmpty() && !m_persons.empty()) {
        auto it = m_persons.begin();
        std::advance(it, static_cast<long>(m_serial % m_persons.size()));
        personId = it->first;
    }
    // Settled before "STRANGER" is filled in, so a person stored under that id doesn't turn an
    // empty request into a match. An id that isn't stored keeps its text and gets state 2.
    const bool known = !personId.isEmpty() && m_persons.count(personId);
    if (personId.isEmpty())
        personId = QStringLiteral("STRANGER");

    Record r;
    r.serial = static_cast<qint64>(++m_serial);
    r.personId = personId;
    r.time = nowLocked();
    r.state = known ? 1 : 2;
    r.type = card ? QStringLiteral("card") : QStringLiteral("face");
    r.card = card;
    // The day folder comes from the record's own time, and the serial keeps names within it apart.
    r.file = "/record/" + UnixMsToDateTime(r.time).toString(QStringLiteral("yyyyMMdd")).toStdString() + "/" +
        std::to_string(r.serial) + "_" + safeName(personId) + ".jpg";
    m_photos.put(r.file, PhotoMaker::shot(m_serial));
    // Should the clock step back, the entry still lands by its time. upper_bound puts it after
    // equal ones: 20 goes into 10, 20, 20, 30 just before 30. This order is what makes front() the
    // oldest entry in the trim below.
    const auto at = std::upper_bound(m_records.begin(), m_records.end(), r.time,
                                     [](qint64 t, const Record& other) { return t < other.time; });
    m_records.insert(at, r);
    while (m_records.size() > m_maxRecords) {
        m_photos.remove(m_records.front().file);
        m_records.pop_front();
    }
    return RecognitionEvent{m_identifyUrl, m_deviceKey, personId, r.time, r.type, r.state, photoUrl(r.file), m_ip};
}

HeartbeatEvent TerminalState::heartbeat() const
{
    // One lock spans both counts, so they describe the same moment.
    std::lock_guard lock(m_mutex);
    return HeartbeatEvent{m_heartbeatUrl,
                          m_deviceKey,
                          nowLocked(),
                          m_ip,
                          static_cast<int>(m_persons.size()),
                          static_cast<int>(m_faces.size())};
}
