#pragma once

#include "roster/PhotoCheck.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The photo gate (PhotoCheck with OpenCV, dlib and the image decoders) lives in the module miravel_photo_gate,
// loaded the first time a photo is checked; PhotoCheck in the programs hands each check to it. This is the
// module's one entry, a table of functions on a gate the module makes.
struct PhotoGateFunctions {
    int layout;  // kPhotoGateLayout of the module's build: the types below must be the program's
    void* (*make)(const PhotoProfile& profile);
    void (*destroy)(void* gate);
    PhotoVerdict (*check)(const void* gate, const QByteArray& bytes);
    PhotoVerdict (*checkFile)(const void* gate, const QString& path, const QString& folder,
                              const PhotoCheck::Keep& keep);
    QList<PhotoVerdict> (*checkAll)(const void* gate, const QList<QByteArray>& photos);
    QList<PhotoVerdict> (*checkFiles)(const void* gate, const QStringList& paths, const QString& folder,
                                      const PhotoCheck::Keep& keep);
};

// Changes with the table and with the size of what crosses it, so that a module of another build is refused
// rather than called.
inline constexpr int kPhotoGateLayout =
    1'000'000 + int(sizeof(PhotoGateFunctions)) * 10'000 + int(sizeof(PhotoVerdict)) * 100 + int(sizeof(PhotoProfile));

inline constexpr const char* kPhotoGateModule = "miravel_photo_gate";
inline constexpr const char* kPhotoGateEntry = "miravel_photo_gate_functions";
using PhotoGateEntry = const PhotoGateFunctions* (*)();
