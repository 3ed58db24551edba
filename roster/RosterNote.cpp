/*
 * Turns the notes that explain a warned or rejected row or photo into text for two kinds of
 * reader. Each note pairs a kind with a language-free detail; one method words it as an English
 * phrase, the other maps the kind to a fixed code for scripts. Two free functions do the same for
 * a whole list, so a person's notes can be printed as one sentence or reported as a set of codes.
 * No state is kept, and the results depend only on the notes passed in.
 */
#include "roster/RosterNote.h"

#include <QStringList>
#include <iterator>

// Picks the phrase by kind and puts the detail in place of %1. Kinds without a detail, such as
// NoFace, return a fixed phrase. For example, SeveralFaces with detail "3" reads "3 faces found,
// one expected".
QString RosterNote::english() const
{
    // There is no default label, so a compiler with switch warnings on can point out a newly added
    // kind that has no phrase yet. LastKind shares its number with RowNotUtf8 and needs no case of
    // its own.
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
    case PhotoTruncated:
        return QStringLiteral("photo is truncated or corrupt (%1)").arg(detail);
    case TooManyPixels:
        return QStringLiteral("too many pixels (%1)").arg(detail);
    case EyesTooClose:
        return QStringLiteral("eyes too close (%1)").arg(detail);
    case PoseTooFar:
        return QStringLiteral("head turned or tilted (%1)").arg(detail);
    case Blurred:
        return QStringLiteral("face blurred (sharpness %1)").arg(detail);
    case TooDark:
        return QStringLiteral("face too dark (%1)").arg(detail);
    case TooBright:
        return QStringLiteral("face too bright (%1)").arg(detail);
    case PhotoRotated:
        return QStringLiteral("photo turned upright (%1)").arg(detail);
    case PhotoCropped:
        return QStringLiteral("photo cropped to head and shoulders (%1)").arg(detail);
    case NotARegularFile:
        return QStringLiteral("photo is not a regular file in the photo folder: %1").arg(detail);
    case PhotoFileTooLarge:
        return QStringLiteral("photo file too large to read (%1 KB)").arg(detail);
    case RowNotUtf8:
        return QStringLiteral("line %1 is not valid UTF-8").arg(detail);
    }
    // Reached only when the kind matches no case; the bare detail is then all there is to show.
    return detail;
}

// Uses the kind's number as an index into the table, so kind must lie between 0 and LastKind;
// there is no check at run time.
QString RosterNote::code() const
{
    // The order must follow the enum exactly. The words need not match the enumerator names:
    // PhotoUnreadable, number 10, gives "not_an_image". Scripts rely on these words, so rewording
    // one changes what they see.
    static const char* const codes[] = {
        "missing_id",
        "unsafe_id",
        "duplicate_id",
        "malformed_row",
        "field_count",
        "missing_photo",
        "unsafe_photo_name",
        "bad_passtime",
        "bad_validity",
        "empty_name",
        "not_an_image",
        "not_jpeg_or_png",
        "photo_too_small",
        "shrunk",
        "too_large",
        "no_face",
        "several_faces",
        "face_too_small",
        "detector_missing",
        "store_failed",
        "reserved_id",
        "truncated",
        "too_many_pixels",
        "eyes_too_close",
        "pose",
        "blurred",
        "too_dark",
        "too_bright",
        "rotated",
        "cropped",
        "not_a_regular_file",
        "file_too_large",
        "not_utf8",
    };
    // This catches a kind added without a code, but only by count: 33 entries for a LastKind of
    // 32. Two entries swapped would still compile and report each other's code.
    static_assert(std::size(codes) == LastKind + 1, "a code for every kind");
    return QLatin1String(codes[kind]);
}

// Keeps the order of first appearance and drops repeats by code, so notes of kinds PhotoShrunk,
// NoFace, NoFace give "shrunk", "no_face".
QStringList noteCodes(const QList<RosterNote>& notes)
{
    QStringList codes;
    for (const RosterNote& note : notes)
        if (!codes.contains(note.code()))
            codes << note.code();
    return codes;
}

// Unlike noteCodes, this keeps repeats, because two notes of one kind may carry different details.
// An empty list gives an empty string.
QString notesInEnglish(const QList<RosterNote>& notes)
{
    QStringList texts;
    for (const RosterNote& note : notes)
        texts << note.english();
    return texts.join(QLatin1String("; "));
}
