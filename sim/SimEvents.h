#pragma once

#include <QString>
#include <QtGlobal>

// What the terminal tells its callback addresses; each carries the URL it goes to (empty: not configured).
struct RecognitionEvent {
    QString url;
    QString deviceKey;
    QString personId;
    qint64 time = 0;
    QString type;
    int state = 0;
    QString path;
    QString ip;
};

struct ImgRegEvent {
    QString url;
    QString deviceKey;
    QString personId;
    qint64 time = 0;
    QString ip;
    QString imgPath;
    QString faceId;
    QString featureKey;
};

struct HeartbeatEvent {
    QString url;
    QString deviceKey;
    qint64 time = 0;
    QString ip;
    int personCount = 0;
    int faceCount = 0;
};
