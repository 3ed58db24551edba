/*
 * Copies persons one after another over a single client, each with its own result, so one failure
 * does not stop the rest. For each id the terminal is asked for the person, then for the list of
 * faces, then for each photo, which passes through a numbered file in a temporary folder into the
 * photo store. The roster entry is written only once all of that has succeeded, and the sync mark
 * follows it.
 */
#include "roster/CopyFromTerminal.h"

#include "client/FaceClient.h"
#include "client/OperationCall.h"
#include "fleet/ResultWords.h"
#include "roster/AccessTimes.h"
#include "roster/PhotoCheck.h"
#include "roster/PhotoName.h"
#include "roster/RosterStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// The copy's own texts.
class CopyTexts {
    Q_DECLARE_TR_FUNCTIONS(CopyTexts)
};

}  // namespace

namespace CopyFromTerminal {

namespace {

// What a call that was not ok said, in words.
QString wordsOf(const QString& operation, const CallOutcome& outcome)
{
    return ResultWords::step(outcome.words(), StepSaid::of(outcome, operation));
}

// Each early return leaves `ok` false with a message. Up to the save nothing of the person's
// roster entry has changed, though photos already put in the store are not taken out again.
CopyResult copyOne(TFaceClient& client, const QString& terminal, const QString& id, RosterStore& store,
                   const PhotoCheck& check, const QString& workDir)
{
    CopyResult result;
    result.personId = id;
    // Checked before the id reaches the terminal or the store.
    if (!PhotoName::isSafeId(id)) {
        result.message =
            RosterNote{PhotoName::isReservedId(id) ? RosterNote::ReservedId : RosterNote::UnsafeId, id}.english();
        return result;
    }
    const CallOutcome found =
        runOperationCall(client, OperationCall{QStringLiteral("findPerson"), {{QStringLiteral("id"), id}}});
    if (!found.ok) {
        // An answer that the person is not there is its own end, not a failure of the copy.
        result.absent = found.absent() && !found.passwordRefused();
        result.message = result.absent ? CopyTexts::tr("终端上没有此人（%1）").arg(found.words().trimmed())
                                       : wordsOf(QStringLiteral("findPerson"), found);
        return result;
    }
    const QJsonObject data = QJsonDocument::fromJson(found.outText(QStringLiteral("reData")).toUtf8()).object();
    // Starts from the stored entry, so whatever the terminal does not tell keeps its roster value;
    // an unknown person starts empty.
    RosterPerson person = store.person(id).value_or(RosterPerson{});
    person.id = id;
    person.name = data.value(QLatin1String("name")).toString();
    person.idcardNum = data.value(QLatin1String("idcardNum")).toString();
    // An unreadable list keeps the stored windows, while an empty string clears them, since it
    // parses to no windows.
    if (const QJsonValue passtime = data.value(QLatin1String("passtime")); passtime.isString())
        person.passtimes = AccessTimes::windowsFromWire(passtime.toString()).value_or(person.passtimes);
    // Unlike the pass times, a text that is not a date and time clears the stored validity; only a
    // missing or non-string value leaves it alone.
    if (const QJsonValue validUntil = data.value(QLatin1String("validUntil")); validUntil.isString())
        person.validity = AccessTimes::parseValidity(validUntil.toString()).value_or(QString());

    const CallOutcome facesFound =
        runOperationCall(client, OperationCall{QStringLiteral("findFace"), {{QStringLiteral("personId"), id}}});
    if (!facesFound.ok) {
        result.message = wordsOf(QStringLiteral("findFace"), facesFound);
        return result;
    }
    const QString facesData = facesFound.outText(QStringLiteral("reData"));
    QList<RosterFace> faces;
    QList<RosterNote> notes;
    CheckState worst = CheckState::Ok;
    int index = 0;
    for (const QJsonValue& value : QJsonDocument::fromJson(facesData.toUtf8()).array()) {
        const QJsonObject face = value.toObject();
        // Through QVariant, because toString() on a JSON number would give an empty id.
        const QString faceId = face.value(QLatin1String("faceId")).toVariant().toString();
        const QString path = face.value(QLatin1String("path")).toString();
        const QString fileName = path.section(QLatin1Char('/'), -1);
        // The local name comes from the counter, not from the terminal's path: the second face
        // lands in face-2 whatever it is called there.
        const QString local = QDir(workDir).filePath(QStringLiteral("face-%1").arg(++index));
        CallOutcome fetched;  // not fetched, and no reason from the terminal, when its name is unusable
        if (!faceId.isEmpty() && PhotoName::isPlain(fileName))
            fetched = runOperationCall(client,
                                       OperationCall{QStringLiteral("DownloadImg"),
                                                     {{QStringLiteral("ftpUrl"), path},
                                                      {QStringLiteral("ASourceFile"), fileName},
                                                      {QStringLiteral("ADestFile"), local}}});
        // One photo that cannot be fetched ends the whole person, so a partial set of faces never
        // replaces the stored one.
        if (!fetched.ok) {
            result.message = CopyTexts::tr("人脸 %1（%2）无法下载：%3")
                                 .arg(faceId, path, wordsOf(QStringLiteral("DownloadImg"), fetched));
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
        // The numeric order of CheckState decides: the person gets the highest state among the
        // photos. A rejected photo does not stop the copy.
        if (int(verdict.state) > int(worst))
            worst = verdict.state;
        QString error;
        // The verdict's bytes are empty for a rejected photo, and then the downloaded original is
        // stored.
        const auto hash = store.photos().put(verdict.bytes.isEmpty() ? bytes : verdict.bytes, &error);
        if (!hash) {
            result.message = error;
            return result;
        }
        faces << RosterFace{faceId, *hash};
    }
    // With no faces on the terminal, the stored faces stay together with the check state and notes
    // that belong to them.
    if (!faces.isEmpty()) {
        person.faces = faces;
        person.checkState = worst;
        person.checkNotes = notes;
    }
    QString error;
    // Saved before the sync mark, so a failed save leaves no mark for it; if the mark fails, the
    // saved person stays and the result still reports failure.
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
    // Counts this run's downloads, so it is 0 when the stored faces were kept.
    result.faces = int(faces.size());
    result.message = notesInEnglish(person.checkNotes);
    return result;
}

}  // namespace

// Results come in the order of `ids`, one for each entry, repeated ids included. The temporary
// folder and the downloads in it are deleted on return.
QList<CopyResult> copy(TFaceClient& client, const QString& terminal, const QStringList& ids, RosterStore& store,
                       const PhotoCheck& check)
{
    QList<CopyResult> results;
    QTemporaryDir workDir;
    for (const QString& id : ids) {
        // Tested inside the loop so that each id still gets its own failed result.
        if (!workDir.isValid()) {
            results << CopyResult{id, false, false, 0, QStringLiteral("no temporary folder for the downloads")};
            continue;
        }
        results << copyOne(client, terminal, id, store, check, workDir.path());
    }
    return results;
}

}  // namespace CopyFromTerminal
