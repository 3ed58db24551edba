#pragma once

#include <QList>
#include <QRect>

class QImage;

// Frontal faces by dlib's HOG detector, whose weights are compiled into the library. The detector sees faces
// of about 80 pixels and up; the picture is scaled so that the smallest face worth finding is that size, which
// spares the search for faces the check would refuse anyway (and upsamples only when smaller ones count).
// Safe to call from many threads: each thread keeps a detector of its own.
namespace FaceFinder {

// `grey` must be Format_Grayscale8. Faces narrower than `smallestFace` pixels may be missed; detections scored
// below `minScore` are dropped (the detector scores real faces about 1 and above, shirt folds and patterns
// about 0).
QList<QRect> faces(const QImage& grey, int smallestFace, double minScore = 0.3);

// The detector's own face size, in pixels.
int detectorFaceSize();

}  // namespace FaceFinder
