#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>

// Small real pictures for the tests: each colour gives a file of its own bytes.
namespace TestPictures {
QByteArray jpeg(const QColor& colour, int width = 64, int height = 48);
// A face-like JPEG (skin, two eyes, a mouth) for the terminal's face operations.
QByteArray face(int width = 120, int height = 160);
// Writes `bytes` to `path`, creating its directory; false when it cannot.
bool write(const QString& path, const QByteArray& bytes);
QByteArray read(const QString& path);
}  // namespace TestPictures
