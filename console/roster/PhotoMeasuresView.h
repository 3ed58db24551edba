#pragma once

#include "roster/PhotoCheck.h"

#include <QImage>
#include <QWidget>

class QLabel;

// Why a photo passed or failed: the photo as it would be uploaded with the face box and the eye points drawn
// on it, and each measured value beside the profile's threshold.
class PhotoMeasuresView : public QWidget {
    Q_OBJECT

public:
    explicit PhotoMeasuresView(QWidget* parent = nullptr);

    // `verdict` of `original` (the stored photo) under `profile`.
    void show(const QByteArray& original, const PhotoVerdict& verdict, const PhotoProfile& profile);
    void showMessage(const QString& text);

    // The picture as drawn, for the label and for tests.
    const QImage& drawn() const { return m_drawn; }

    static QColor faceColour() { return QColor(0, 200, 0); }
    static QColor eyeColour() { return QColor(255, 0, 255); }

private:
    QLabel* m_picture;
    QLabel* m_values;
    QImage m_drawn;
};
