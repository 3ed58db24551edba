/*
 * Keeps face entries tied to stored persons, with each entry's picture in the photo store under
 * its own file name. Sent pictures are decoded first; then m_mutex is taken and held for the
 * check, the change and the reply, so two requests can't interleave. Where an entry goes or gets a
 * new picture, its old file leaves m_photos in the same step, because the entry is what holds the
 * file name. Faces are added for known persons only, and removeFacesLocked drops them by person.
 * The card operation changes the person entry itself and touches no face.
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

// The simulated terminal's faces, photo registration and card registration.

// ---- Faces ----

std::string TerminalState::storeFacePhoto(const QString& personId, QByteArray bytes)
{
    // The caller must hold m_mutex, since m_serial is shared with the recognition records. The
    // number keeps names apart when two ids look alike after safeName: with m_serial at 6, person
    // "a/b" gets /face/a_b_7.jpg, and "a_b" gets /face/a_b_8.jpg next.
    const std::string file = "/face/" + safeName(personId) + "_" + std::to_string(++m_serial) + ".jpg";
    m_photos.put(file, std::move(bytes));
    return file;
}

LanReply TerminalState::faceCreate(const RequestFields& f, bool orUpdate)
{
    const QString personId = f.text(QStringLiteral("personId"));
    QString faceId = f.text(QStringLiteral("faceId"));
    const QString about = QStringLiteral("person=%1 face=%2").arg(personId, faceId);
    QString error;
    // Decoding a big picture takes time and needs no shared state, so it is done before the lock.
    const auto picture = decodePicture(f.text(QStringLiteral("imgBase64")), &error);
    if (!picture)
        return LanReply::refused(error).about(about);
    std::lock_guard lock(m_mutex);
    if (!m_persons.count(personId))
        return LanReply::refused(QStringLiteral("person %1 not found").arg(personId)).about(about);
    if (faceId.isEmpty())
        faceId = newId();
    const auto it = m_faces.find(faceId);
    // A known id is replaced only when orUpdate is set, and its entry may have belonged to another
    // person until then. The limit applies to new ids alone: with 20000 faces stored, replacing
    // one still works, as the count goes to 19999 and back.
    if (it != m_faces.end()) {
        if (!orUpdate)
            return LanReply::refused(QStringLiteral("face %1 already exists").arg(faceId)).about(about);
        m_photos.remove(it->second.file);
        m_faces.erase(it);
    } else if (m_faces.size() >= kMaxFaces) {
        return LanReply::refused(QStringLiteral("the face list is full")).about(about);
    }
    m_faces[faceId] = Face{faceId, personId, storeFacePhoto(personId, *picture)};
    return LanReply::success(QStringLiteral("face registered"), faceId)
        .about(QStringLiteral("person=%1 face=%2 photo=%3 bytes").arg(personId, faceId).arg(picture->size()));
}

LanReply TerminalState::faceUpdate(const RequestFields& f)
{
    const QString personId = f.text(QStringLiteral("personId")), faceId = f.text(QStringLiteral("faceId"));
    const QString about = QStringLiteral("person=%1 face=%2").arg(personId, faceId);
    QString error;
    const auto picture = decodePicture(f.text(QStringLiteral("imgBase64")), &error);
    if (!picture)
        return LanReply::refused(error).about(about);
    std::lock_guard lock(m_mutex);
    const auto it = m_faces.find(faceId);
    // Both ids must match, so a face can't be changed under another person's id.
    if (it == m_faces.end() || it->second.personId != personId)
        return LanReply::refused(QStringLiteral("face %1 of person %2 not found").arg(faceId, personId)).about(about);
    // The old file goes first, as the entry's file name is overwritten next and would then be
    // lost.
    m_photos.remove(it->second.file);
    it->second.file = storeFacePhoto(personId, *picture);
    return LanReply::success(QStringLiteral("face updated"), faceId).about(about);
}

LanReply TerminalState::faceDelete(const RequestFields& f)
{
    const QString faceId = f.text(QStringLiteral("faceId"));
    std::lock_guard lock(m_mutex);
    const auto it = m_faces.find(faceId);
    if (it == m_faces.end())
        return LanReply::refused(QStringLiteral("face %1 not found").arg(faceId))
            .about(QStringLiteral("face=") + faceId);
    m_photos.remove(it->second.file);
    m_faces.erase(it);
    return LanReply::success(QStringLiteral("face deleted")).about(QStringLiteral("face=") + faceId);
}

LanReply TerminalState::faceFind(const RequestFields& f)
{
    const QString personId = f.text(QStringLiteral("personId"));
    std::lock_guard lock(m_mutex);
    // An unknown person is refused, while a known one without faces gets success and an empty
    // list.
    if (!isAllPersons(personId) && !m_persons.count(personId))
        return personNotFound(personId);
    QJsonArray faces;
    for (const auto& [id, face] : m_faces)
        if (isAllPersons(personId) || face.personId == personId)
            faces.append(QJsonObject{{QStringLiteral("personId"), face.personId},
                                     {QStringLiteral("faceId"), face.faceId},
                                     {QStringLiteral("path"), photoUrl(face.file)}});
    return LanReply::success(QStringLiteral("%1 faces").arg(faces.size()), faces)
        .about(QStringLiteral("person=%1 faces=%2").arg(personId).arg(faces.size()));
}

LanReply TerminalState::faceDeletePerson(const RequestFields& f)
{
    const QString personId = f.text(QStringLiteral("personId"));
    std::lock_guard lock(m_mutex);
    if (!m_persons.count(personId))
        return personNotFound(personId);
    const int removed = removeFacesLocked(personId);
    return LanReply::success(QStringLiteral("%1 faces deleted").arg(removed))
        .about(QStringLiteral("person=%1 faces=%2").arg(personId).arg(removed));
}

LanReply TerminalState::takeImg(const RequestFields& f, ImgRegEvent* event)
{
    const QString personId = f.text(QStringLiteral("personId"));
    std::lock_guard lock(m_mutex);
    if (!m_persons.count(personId))
        return personNotFound(personId);
    if (m_faces.size() >= kMaxFaces)
        return LanReply::refused(QStringLiteral("the face list is full"));
    const QString faceId = newId();
    // The argument is worked out before storeFacePhoto raises m_serial, so picture and file name
    // use the same number: at 41 the shot is made with 42 and the name ends in _42.jpg. The
    // refusals above return before *event is written, so the caller may use it only after success.
    const std::string file = storeFacePhoto(personId, PhotoMaker::shot(m_serial + 1));
    m_faces[faceId] = Face{faceId, personId, file};
    *event = ImgRegEvent{
        m_imgRegUrl, m_deviceKey,    personId, nowLocked(),
        m_ip,        photoUrl(file), faceId,   QString::number(QRandomGenerator::global()->generate64(), 16).toUpper()};
    return LanReply::success(QStringLiteral("photo taken"))
        .about(QStringLiteral("person=%1 face=%2").arg(personId, faceId));
}

LanReply TerminalState::icCardRegist(const RequestFields& f)
{
    const QString personId = f.text(QStringLiteral("personId"));
    std::lock_guard lock(m_mutex);
    const auto it = m_persons.find(personId);
    if (it == m_persons.end())
        return personNotFound(personId);
    // The sum stays within 1000000000 to 1999999999, so it has ten digits and fits an unsigned
    // 32-bit number. A second call replaces the person's earlier card number.
    it->second.cardNo = QString::number(1000000000u + QRandomGenerator::global()->bounded(1000000000u));
    return LanReply::success(QStringLiteral("card registered"), it->second.cardNo)
        .about(QStringLiteral("person=%1 card=%2").arg(personId, it->second.cardNo));
}
