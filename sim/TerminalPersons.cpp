/*
 * Stores persons by id, each with a name, card data and two limits held as text: daily pass times
 * and an end of validity. JSON and time texts are checked before m_mutex is taken, so a malformed
 * one is refused without touching the table. Under the lock the id is looked up, changed and
 * answered, with personJson building the view that create, update and find return. Deleting
 * persons goes through removeFacesLocked first, which keeps faces and their photo files from
 * outliving their person. An empty id and "-1" have special meanings, which differ between
 * operations.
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

// The simulated terminal's persons, pass times and permissions.

// ---- Persons ----

int TerminalState::removeFacesLocked(const std::optional<QString>& personId)
{
    // The caller holds m_mutex. Without a personId all faces go. Each photo is removed before its
    // entry, because the entry holds the file name, and erase hands back the next iterator, so the
    // loop must not step again after a removal.
    int removed = 0;
    for (auto it = m_faces.begin(); it != m_faces.end();) {
        if (!personId || it->second.personId == *personId) {
            m_photos.remove(it->second.file);
            it = m_faces.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

QJsonObject TerminalState::personJson(const Person& p) const
{
    // Counted from m_faces at each call, so no stored count has to be kept in step when faces come
    // and go. The caller must hold m_mutex.
    int faces = 0;
    for (const auto& [id, face] : m_faces)
        faces += face.personId == p.id ? 1 : 0;
    return QJsonObject{{QStringLiteral("id"), p.id},
                       {QStringLiteral("name"), p.name},
                       {QStringLiteral("idcardNum"), p.idcardNum},
                       {QStringLiteral("cardNo"), p.cardNo},
                       {QStringLiteral("passtime"), p.passtime},
                       {QStringLiteral("validUntil"), p.validUntil},
                       {QStringLiteral("faceCount"), faces},
                       {QStringLiteral("createTime"), p.createTime}};
}

LanReply TerminalState::personCreate(const RequestFields& f, bool orUpdate)
{
    const auto person = jsonObject(f.text(QStringLiteral("person")));
    if (!person)
        return LanReply::refused(QStringLiteral("person must be a JSON object"));
    // A numeric id is taken as text, so 12 becomes "12". An empty id or "-1" gets a fresh one,
    // since "-1" means all persons in find and delete and could not address a single entry there.
    QString id = memberText(*person, "id");
    if (isAllPersons(id))
        id = newId();
    std::lock_guard lock(m_mutex);
    auto it = m_persons.find(id);
    if (it != m_persons.end() && !orUpdate)
        return LanReply::refused(QStringLiteral("person %1 already exists").arg(id))
            .about(QStringLiteral("person=") + id);
    // Only a new person counts against the limit and gets a creation time; a stored one keeps its
    // createTime, card number, pass times and validity.
    if (it == m_persons.end()) {
        if (m_persons.size() >= kMaxPersons)
            return LanReply::refused(QStringLiteral("the person list is full"));
        Person fresh;
        fresh.id = id;
        fresh.createTime = nowLocked();
        it = m_persons.emplace(id, fresh).first;
    }
    // Both fields are written even when the request leaves them out, so a missing name empties the
    // stored one.
    it->second.name = memberText(*person, "name");
    it->second.idcardNum = memberText(*person, "idcardNum");
    return LanReply::success(QStringLiteral("person stored"), personJson(it->second))
        .about(QStringLiteral("person=") + id);
}

LanReply TerminalState::personUpdate(const RequestFields& f)
{
    const auto person = jsonObject(f.text(QStringLiteral("person")));
    if (!person)
        return LanReply::refused(QStringLiteral("person must be a JSON object"));
    const QString id = memberText(*person, "id");
    std::lock_guard lock(m_mutex);
    // No id is made up here. personCreate doesn't store an empty id or "-1", so either one ends as
    // not found.
    const auto it = m_persons.find(id);
    if (it == m_persons.end())
        return personNotFound(id);
    it->second.name = memberText(*person, "name");
    it->second.idcardNum = memberText(*person, "idcardNum");
    return LanReply::success(QStringLiteral("person updated"), personJson(it->second))
        .about(QStringLiteral("person=") + id);
}

LanReply TerminalState::personDelete(const RequestFields& f)
{
    const QString id = f.text(QStringLiteral("id"));
    // Empty is refused here although personFind takes it as all, so a forgotten field can't wipe
    // the table; deleting everybody needs an explicit "-1".
    if (id.isEmpty())
        return LanReply::refused(QStringLiteral("id is missing"));
    std::lock_guard lock(m_mutex);
    const bool all = id == QLatin1String("-1");
    if (!all && !m_persons.count(id))
        return personNotFound(id);
    // Faces and persons go under one lock, so no other request sees a face whose person is already
    // gone.
    removeFacesLocked(all ? std::nullopt : std::optional<QString>(id));
    if (all)
        m_persons.clear();
    else
        m_persons.erase(id);
    return LanReply::success(all ? QStringLiteral("all persons deleted") : QStringLiteral("person deleted"))
        .about(QStringLiteral("person=") + id);
}

LanReply TerminalState::personFind(const RequestFields& f)
{
    const QString id = f.text(QStringLiteral("id"));
    std::lock_guard lock(m_mutex);
    if (isAllPersons(id)) {
        QJsonArray all;
        for (const auto& [key, person] : m_persons)
            all.append(personJson(person));
        return LanReply::success(QStringLiteral("%1 persons").arg(all.size()), all).about(QStringLiteral("person=all"));
    }
    const auto it = m_persons.find(id);
    if (it == m_persons.end())
        return personNotFound(id);
    return LanReply::success(QStringLiteral("ok"), personJson(it->second)).about(QStringLiteral("person=") + id);
}

LanReply TerminalState::createPasstime(const RequestFields& f)
{
    const auto passtime = jsonObject(f.text(QStringLiteral("passtime")));
    if (!passtime)
        return LanReply::refused(QStringLiteral("passtime must be a JSON object"));
    const QString id = memberText(*passtime, "personId");
    QStringList times;
    // Empty parts are dropped and spaces trimmed, so "08:00:00, 12:00:00," yields two times. One
    // bad item refuses the whole request.
    for (const QString& item : memberText(*passtime, "passtime").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!QTime::fromString(item.trimmed(), QStringLiteral("HH:mm:ss")).isValid())
            return LanReply::refused(QStringLiteral("\"%1\" is not a time of day hh:mm:ss").arg(item))
                .about(QStringLiteral("person=") + id);
        times << item.trimmed();
    }
    // Two, four or six times pass. "08:00:00,12:00:00,13:00:00" has three and is refused, as the
    // last start lacks an end.
    if (times.isEmpty() || times.size() % 2 != 0 || times.size() > 6)
        return LanReply::refused(QStringLiteral("passtime must hold one to three start,end pairs"))
            .about(QStringLiteral("person=") + id);
    std::lock_guard lock(m_mutex);
    const auto it = m_persons.find(id);
    if (it == m_persons.end())
        return personNotFound(id);
    // The new list replaces the old one as a whole, joined again without the spaces and empty
    // parts.
    it->second.passtime = times.join(QLatin1Char(','));
    return LanReply::success(QStringLiteral("pass times set"))
        .about(QStringLiteral("person=%1 passtime=%2").arg(id, it->second.passtime));
}

LanReply TerminalState::clearPersonLimit(QString Person::*limit, const RequestFields& f, const char* done)
{
    // limit picks which text member of Person is cleared, so both delete operations share this
    // lookup and lock. Clearing a limit that is already empty succeeds too.
    const QString id = f.text(QStringLiteral("personId"));
    std::lock_guard lock(m_mutex);
    const auto it = m_persons.find(id);
    if (it == m_persons.end())
        return personNotFound(id);
    (it->second.*limit).clear();
    return LanReply::success(QLatin1String(done)).about(QStringLiteral("person=") + id);
}

LanReply TerminalState::deletePasstime(const RequestFields& f)
{
    return clearPersonLimit(&Person::passtime, f, "pass times deleted");
}

LanReply TerminalState::permissionsCreate(const RequestFields& f)
{
    const QString id = f.text(QStringLiteral("personId")), time = f.text(QStringLiteral("time"));
    // The text is stored as sent, so it has to be in this form already; a bare date is refused.
    if (!QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid())
        return LanReply::refused(QStringLiteral("time must be a date-time yyyy-mm-dd hh:mm:ss"))
            .about(QStringLiteral("person=") + id);
    std::lock_guard lock(m_mutex);
    const auto it = m_persons.find(id);
    if (it == m_persons.end())
        return personNotFound(id);
    it->second.validUntil = time;
    return LanReply::success(QStringLiteral("validity set")).about(QStringLiteral("person=%1 time=%2").arg(id, time));
}

LanReply TerminalState::permissionsDelete(const RequestFields& f)
{
    return clearPersonLimit(&Person::validUntil, f, "validity deleted");
}
