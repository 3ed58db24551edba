#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Why a row or photo was not simply accepted. The detail holds language-free facts (a line number, a size,
// a file name), so the window can word the note in its language and the command line in plain English.
struct RosterNote {
    enum Kind {  // stored by number in roster.db: new kinds go at the end
        MissingId,
        UnsafeId,  // detail: the id
        DuplicateId,  // detail: the line that has the id first
        MalformedRow,  // detail: what is wrong with the record
        FieldCount,  // detail: "found/expected"
        MissingPhoto,  // detail: the names looked for
        UnsafePhotoName,  // detail: the name given
        BadPasstime,  // detail: the text
        BadValidity,  // detail: the text
        EmptyName,
        PhotoUnreadable,  // detail: the file or the decoder's message
        PhotoNotJpegOrPng,  // detail: the format found
        PhotoTooSmall,  // detail: "W×H"
        PhotoShrunk,  // detail: "old KB→new KB, W×H"
        PhotoTooLarge,  // detail: KB after shrinking
        NoFace,
        SeveralFaces,  // detail: how many
        FaceTooSmall,  // detail: "face px/picture px"
        DetectorMissing,  // detail: the cascade file
        PhotoStoreFailed,  // detail: the error
        ReservedId,  // detail: the id a terminal takes for every person
        PhotoTruncated,  // detail: the format
        TooManyPixels,  // detail: "W×H"
        EyesTooClose,  // detail: "px/threshold px"
        PoseTooFar,  // detail: "roll°/yaw°, threshold°"
        Blurred,  // detail: "sharpness/threshold"
        TooDark,  // detail: "mean/threshold"
        TooBright,  // detail: "mean or clipped %/threshold"
        PhotoRotated,  // detail: the EXIF orientation applied
        PhotoCropped,  // detail: "W×H"
        NotARegularFile,  // detail: the file
        PhotoFileTooLarge,  // detail: KB of the file, never read
        RowNotUtf8,  // detail: the line
        LastKind = RowNotUtf8,  // stored notes are checked against it
    };
    Kind kind;
    QString detail;

    // Warnings let a row in; everything else rejects it.
    bool isWarning() const
    {
        return kind == EmptyName || kind == PhotoShrunk || kind == PhotoRotated || kind == PhotoCropped;
    }
    QString english() const;
    // A stable word for scripts: "no_face", "blurred", … (the command line's `reasons`).
    QString code() const;
};

QString notesInEnglish(const QList<RosterNote>& notes);  // joined by "; "
QStringList noteCodes(const QList<RosterNote>& notes);
