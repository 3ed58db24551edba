#include "roster/RosterNote.h"

#include <QStringList>

QString RosterNote::english() const
{
    switch (kind) {
    case MissingId:
        return QStringLiteral("the id is empty");
    case UnsafeId:
        return QStringLiteral("id \"%1\" holds characters other than letters, digits, \"-\", \"_\" and \".\"")
            .arg(detail);
    case DuplicateId:
        return QStringLiteral("duplicate id (first on line %1)").arg(detail);
    case MalformedRow:
        return QStringLiteral("malformed row: %1").arg(detail);
    case FieldCount:
        return QStringLiteral("wrong number of fields (found/expected %1)").arg(detail);
    case MissingPhoto:
        return QStringLiteral("missing photo (looked for %1)").arg(detail);
    case UnsafePhotoName:
        return QStringLiteral("photo name \"%1\" is not a plain file name").arg(detail);
    case BadPasstime:
        return QStringLiteral("bad pass time \"%1\" (HH:MM:SS-HH:MM:SS, start not after end)").arg(detail);
    case BadValidity:
        return QStringLiteral("bad validity \"%1\" (yyyy-MM-dd HH:mm:ss)").arg(detail);
    case EmptyName:
        return QStringLiteral("the name is empty");
    case PhotoUnreadable:
        return QStringLiteral("photo cannot be read: %1").arg(detail);
    case PhotoNotJpegOrPng:
        return QStringLiteral("photo is %1, not JPEG or PNG").arg(detail);
    case PhotoTooSmall:
        return QStringLiteral("photo too small (%1)").arg(detail);
    case PhotoShrunk:
        return QStringLiteral("photo shrunk (%1)").arg(detail);
    case PhotoTooLarge:
        return QStringLiteral("photo still too large after shrinking (%1 KB)").arg(detail);
    case NoFace:
        return QStringLiteral("no face found");
    case SeveralFaces:
        return QStringLiteral("%1 faces found, one expected").arg(detail);
    case FaceTooSmall:
        return QStringLiteral("face too small (%1, at least a sixth of the width)").arg(detail);
    case DetectorMissing:
        return QStringLiteral("face detector cannot be loaded from %1").arg(detail);
    case PhotoStoreFailed:
        return QStringLiteral("photo cannot be stored: %1").arg(detail);
    case ReservedId:
        return QStringLiteral("id \"%1\" stands for every person on a terminal").arg(detail);
    }
    return detail;
}

QString notesInEnglish(const QList<RosterNote>& notes)
{
    QStringList texts;
    for (const RosterNote& note : notes)
        texts << note.english();
    return texts.join(QLatin1String("; "));
}
