/*
 * Converts list positions of the configuration form into the values of the setConfig request and
 * passes the filled-in settings on. The static functions each map one kind of list entry to its
 * value. send hands the fields to the client by position, while call describes the same operation
 * as name and text pairs without contacting a client. Both go through the fields in the same
 * order, so a new setting has to be added to each of them.
 */
#include "console/main/RecognitionConfig.h"

#include "client/FaceClient.h"

#include <QCoreApplication>

bool RecognitionConfig::send(TFaceClient& client, QString& reData) const
{
    // The arguments are matched by position alone, and many neighbours share a type: two swapped
    // strings or integers would still compile and send each value under the wrong setting.
    return client.Offline_setConfig(
        QString(), companyName, identifyDistance, ttsMod, serialPortMod, showNameMod, identifyScores, saveIdentifyTime,
        isReboot, ttsModType, ttsModContent, displayModType, displayModContent, comModType, comModContent, slogan,
        intro, recStrangerType, recStrangerTimesThreshold, ttsModStrangerType, ttsModStrangerContent,
        multiplayerDetection, recRank, wg, delayTimeForCloseDoor, reData);
}

// List positions count from 0 and the values from 1, so the first entry gives 1. An index of -1,
// Qt's "nothing selected", gives 0.
int RecognitionConfig::positionValue(int index)
{
    return index + 1;
}

// The shown text decides first and the position second: the third entry gives 3, but the custom
// entry gives 100 wherever it stands in the list.
int RecognitionConfig::customOrPosition(int index, const QString& shownText)
{
    // The list shows the entry in the interface's language; both forms mean the same entry.
    const char* const custom = "100：自定义";
    // The whole text is compared, full-width colon included, and the translation is looked up in
    // the "TfrmFaceOpenDemo" context. If the list's entry or that context changes without this
    // line, the custom entry falls back to index + 1.
    const bool isCustom =
        shownText == QString::fromUtf8(custom) || shownText == QCoreApplication::translate("TfrmFaceOpenDemo", custom);
    return isCustom ? 100 : index + 1;
}

int RecognitionConfig::recRankOf(int index)
{
    // The values skip 2: the first entry gives 1, and every other index, -1 included, gives 3.
    return index == 0 ? 1 : 3;
}

// Entries 0 and 1 give the "WG" form and 2 and 3 the "34WG" form, each first with idcardNum and
// then with id. The braces are part of the text sent; nothing is filled in here. An index outside
// 0 to 3 gives an empty string.
QString RecognitionConfig::wiegandOf(int index)
{
    switch (index) {
    case 0:
        return QStringLiteral("#WG{idcardNum}#");
    case 1:
        return QStringLiteral("#WG{id}#");
    case 2:
        return QStringLiteral("#34WG{idcardNum}#");
    case 3:
        return QStringLiteral("#34WG{id}#");
    default:
        return QString();
    }
}

OperationCall RecognitionConfig::call() const
{
    // The pairs hold text, so integers are written in decimal, independent of the locale.
    // recStrangerTimesThreshold and ttsModStrangerType go in without it because those fields are
    // already strings.
    const auto number = [](int value) { return QString::number(value); };
    return OperationCall{QStringLiteral("setConfig"),
                         {{QStringLiteral("companyName"), companyName},
                          {QStringLiteral("identifyDistance"), number(identifyDistance)},
                          {QStringLiteral("ttsMod"), number(ttsMod)},
                          {QStringLiteral("serialPortMod"), number(serialPortMod)},
                          {QStringLiteral("showNameMod"), showNameMod},
                          {QStringLiteral("identifyScores"), number(identifyScores)},
                          {QStringLiteral("saveIdentifyTime"), number(saveIdentifyTime)},
                          {QStringLiteral("isReboot"), isReboot ? QStringLiteral("true") : QStringLiteral("false")},
                          {QStringLiteral("ttsModType"), number(ttsModType)},
                          {QStringLiteral("ttsModContent"), ttsModContent},
                          {QStringLiteral("displayModType"), number(displayModType)},
                          {QStringLiteral("displayModContent"), displayModContent},
                          {QStringLiteral("comModType"), number(comModType)},
                          {QStringLiteral("comModContent"), comModContent},
                          {QStringLiteral("slogan"), slogan},
                          {QStringLiteral("intro"), intro},
                          {QStringLiteral("recStrangerType"), number(recStrangerType)},
                          {QStringLiteral("recStrangerTimesThreshold"), recStrangerTimesThreshold},
                          {QStringLiteral("ttsModStrangerType"), ttsModStrangerType},
                          {QStringLiteral("ttsModStrangerContent"), ttsModStrangerContent},
                          {QStringLiteral("multiplayerDetection"), number(multiplayerDetection)},
                          {QStringLiteral("recRank"), number(recRank)},
                          {QStringLiteral("wg"), wg},
                          {QStringLiteral("delayTimeForCloseDoor"), number(delayTimeForCloseDoor)}}};
}
