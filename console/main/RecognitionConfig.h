#pragma once

#include "client/OperationCall.h"

#include <QString>

class TFaceClient;

// The arguments of Offline_setConfig as the parameter panel forms them, and how its lists map to wire values.
struct RecognitionConfig {
    QString companyName;
    int identifyDistance = 0;
    int ttsMod = 1;
    int serialPortMod = 1;
    QString showNameMod;
    int identifyScores = 0;
    int saveIdentifyTime = 0;
    bool isReboot = true;
    int ttsModType = 1;
    QString ttsModContent;
    int displayModType = 1;
    QString displayModContent;
    int comModType = 1;
    QString comModContent;
    QString slogan;
    QString intro;
    int recStrangerType = 1;
    QString recStrangerTimesThreshold;
    QString ttsModStrangerType;
    QString ttsModStrangerContent;
    int multiplayerDetection = 1;
    int recRank = 1;
    QString wg;
    int delayTimeForCloseDoor = 0;

    bool send(TFaceClient& client, QString& reData) const;
    // The same request as an operation call by name (a plan step).
    OperationCall call() const;

    // Item position counted from 1.
    static int positionValue(int index);
    // 100 when the list shows exactly "100：自定义", else the position counted from 1.
    static int customOrPosition(int index, const QString& shownText);
    // Photo anti-spoofing: 1 without liveness check, 3 with it (the terminal has no 2).
    static int recRankOf(int index);
    // Wiegand output template by item; empty for a position the list does not have.
    static QString wiegandOf(int index);
};
