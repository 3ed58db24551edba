#pragma once

#include <QByteArray>

// Pictures the simulated camera "takes": small JPEGs (BMP where no JPEG writer is available) whose colours
// follow `seed`, so that different shots differ.
class PhotoMaker {
public:
    static QByteArray shot(quint64 seed, int width = 160, int height = 120);
    // JPEG, PNG or BMP, judged by the first bytes.
    static bool looksLikePicture(const QByteArray& bytes);
};
