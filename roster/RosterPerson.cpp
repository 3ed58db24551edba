/*
 * Derives values from a person's data: a hash that reveals a change in the person's own fields,
 * and a check state computed from the notes. It also converts check states to and from the words
 * that RosterStore writes to its database.
 */
#include "roster/RosterPerson.h"

#include <QCryptographicHash>

namespace {

// The parts are hashed in the order given, as UTF-8, and the result is 64 lowercase hex digits.
QString hashOf(const QStringList& parts)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& part : parts) {
        hash.addData(part.toUtf8());
        hash.addData(QByteArrayView("\0", 1));  // keeps "ab","c" apart from "a","bc"
    }
    return QString::fromLatin1(hash.result().toHex());
}

}  // namespace

// Faces, pass times and validity are left out, since SyncedState carries those separately.
// Changing the fields or their order makes hashes already stored for terminals stop matching.
QString RosterPerson::personHash() const
{
    return hashOf({id, name, idcardNum});
}

// One rejecting note outweighs any number of warnings: EmptyName alone gives Warning, EmptyName
// with NoFace gives Rejected.
CheckState checkStateOf(const QList<RosterNote>& notes)
{
    bool rejected = false;
    for (const RosterNote& note : notes)
        rejected = rejected || !note.isWarning();
    return rejected ? CheckState::Rejected : notes.isEmpty() ? CheckState::Ok : CheckState::Warning;
}

QString checkStateName(CheckState state)
{
    switch (state) {
    case CheckState::Ok:
        return QStringLiteral("ok");
    case CheckState::Warning:
        return QStringLiteral("warning");
    case CheckState::Rejected:
        return QStringLiteral("rejected");
    case CheckState::Unchecked:
        break;
    }
    return QStringLiteral("unchecked");
}

// Must accept exactly the words checkStateName produces. Any other text, including "unchecked",
// becomes Unchecked.
CheckState checkStateFromName(const QString& name)
{
    if (name == QLatin1String("ok"))
        return CheckState::Ok;
    if (name == QLatin1String("warning"))
        return CheckState::Warning;
    if (name == QLatin1String("rejected"))
        return CheckState::Rejected;
    return CheckState::Unchecked;
}
