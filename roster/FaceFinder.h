#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QtGlobal>

class QImage;

// Frontal faces by dlib's HOG detector, whose weights are compiled into the library. The detector sees faces
// of about 80 pixels and up; the picture is scaled so that the smallest face worth finding is that size, which
// spares the search for faces the check would refuse anyway (and upsamples only when smaller ones count). The
// detector's copy never exceeds maxDetectorPixels(): in a larger picture the smallest face found grows with it.
// Safe to call from many threads: each thread keeps a detector of its own.
namespace FaceFinder {

struct Search {
    int smallestFace = 80;  // faces narrower than this many pixels of the picture may be missed
    double minScore = 0.3;  // the detector scores real faces about 1 and above, shirt folds and patterns about 0
    bool equalise = false;  // the detector's copy contrast-stretched first (a second look at a dark picture)
};

// `grey` must be Format_Grayscale8.
QList<QRect> faces(const QImage& grey, const Search& search);

// The detector's own face size, in pixels.
int detectorFaceSize();
// The most pixels the detector's copy of a picture has.
qint64 maxDetectorPixels();
// Bytes a search in a picture of `picture` pixels holds at its peak: the scaled copy, dlib's image pyramid and
// its HOG features.
qint64 workingBytes(QSize picture, int smallestFace);

}  // namespace FaceFinder
