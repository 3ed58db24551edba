#include "roster/CopyFromTerminal.h"

#include "client/FaceClient.h"
#include "roster/AccessTimes.h"
#include "roster/PhotoCheck.h"
#include "roster/PhotoName.h"
#include "roster/RosterStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace CopyFromTerminal {

namespace {

CopyResult copyOne(TFaceClient& client, const QString& terminal, const QString& id, RosterStore& store,
                   const PhotoCheck& check, const QString& workDir)
{
    CopyResult result;
    result.personId = id;
    if (!PhotoName::isSafeId(id)) {
        result.message =
            RosterNote{PhotoName::isReservedId(id) ? RosterNote::ReservedId : RosterNote::UnsafeId, id}.english();
        return result;
    }
    QString reData;
    if (!client.Offline_findPerson(id, reData)) {
        result.message = client.rltMsg;
        return result;
    }
    const QJsonObject data = QJsonDocument::fromJson(reData.toUtf8()).object();
    RosterPerson person = store.person(id).value_or(RosterPerson{});
    person.id = id;
    person.name = data.value(QLatin1String("name")).toString();
    person.idcardNum = data.value(QLatin1String("idcardNum")).toString();
    if (const QJsonValue passtime = data.value(QLatin1String("passtime")); passtime.isString())
        person.passtimes = AccessTimes::windowsFromWire(passtime.toString()).value_or(person.passtimes);
    if (const QJsonValue validUntil = data.value(QLatin1String("validUntil")); validUntil.isString())
        person.validity = AccessTimes::parseValidity(validUntil.toString()).value_or(QString());

    QString facesData;
    if (!client.Offline_findFace(id, facesData)) {
        result.message = client.rltMsg;
        return result;
    }
    QList<RosterFace> faces;
    QList<RosterNote> notes;
    CheckState worst = CheckState::Ok;
    int index = 0;
    for (const QJsonValue& value : QJsonDocument::fromJson(facesData.toUtf8()).array()) {
        const QJsonObject face = value.toObject();
        const QString faceId = face.value(QLatin1String("faceId")).toVariant().toString();
        const QString path = face.value(QLatin1String("path")).toString();
        const QString fileName = path.section(QLatin1Char('/'), -1);
        const QString local = QDir(workDir).filePath(QStringLiteral("face-%1").arg(++index));
        client.rltMsg.clear();
        if (faceId.isEmpty() || !PhotoName::isPlain(fileName) || !client.Offline_DownloadImg(path, fileName, local)) {
            result.message = QStringLiteral("face %1 (%2) cannot be downloaded: %3").arg(faceId, path, client.rltMsg);
            return result;
        }
        QFile file(local);
        if (!file.open(QIODevice::ReadOnly)) {
            result.message = QStringLiteral("cannot read %1: %2").arg(local, file.errorString());
            return result;
        }
        const QByteArray bytes = file.readAll();
        const PhotoVerdict verdict = check.check(bytes);
        notes << verdict.notes;
        if (int(verdict.state) > int(worst))
            worst = verdict.state;
        QString error;
        const auto hash = store.photos().put(verdict.bytes.isEmpty() ? bytes : verdict.bytes, &error);
        if (!hash) {
            result.message = error;
            return result;
        }
        faces << RosterFace{faceId, *hash};
    }
    if (!faces.isEmpty()) {
        person.faces = faces;
        person.checkState = worst;
        person.checkNotes = notes;
    }
    QString error;
    if (!store.save({person}, &error)) {
        result.message = error;
        return result;
    }
    // The source holds these faces already (a shrunk copy's original counts as the same face there).
    if (!store.setSynced(terminal, SyncedState::of(person), &error)) {
        result.message = error;
        return result;
    }
    result.ok = true;
    result.faces = int(faces.size());
    result.message = notesInEnglish(person.checkNotes);
    return result;
}

}  // namespace

QList<CopyResult> copy(TFaceClient& client, const QString& terminal, const QStringList& ids, RosterStore& store,
                       const PhotoCheck& check)
{
    QList<CopyResult> results;
    QTemporaryDir workDir;
    for (const QString& id : ids) {
        if (!workDir.isValid()) {
            results << CopyResult{id, false, 0, QStringLiteral("no temporary folder for the downloads")};
            continue;
        }
        results << copyOne(client, terminal, id, store, check, workDir.path());
    }
    return results;
}

}  // namespace CopyFromTerminal
