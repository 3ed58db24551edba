/*
 * Puts the end of a step or a terminal into words for the reader. step picks the wording, and
 * outcomeLine sets it behind the outcome word. endData keeps the raw parts as JSON and endLine
 * words them when they are shown, so a stored result follows the language in use at that time. The
 * two must agree on the key names, since a key that is not found reads as false, 0 or empty.
 */
#include "fleet/ResultWords.h"

#include "fleet/FleetDevice.h"
#include "fleet/JobReport.h"

#include <QHash>

QString ResultWords::step(const QString& text, const StepSaid& said)
{
    // A refusal comes first, because `answered` may be set as well and would return the bare words
    // without the operation.
    if (said.refused) {
        if (said.operation.isEmpty())
            return said.words.isEmpty() ? tr("终端拒绝了请求，未说明原因") : tr("终端拒绝：%1").arg(said.words);
        if (said.absent)
            return tr("%1：终端上没有（%2）").arg(said.operation, said.words);
        return said.words.isEmpty() ? tr("%1 被拒绝，终端未说明原因").arg(said.operation)
                                    : tr("%1 被拒绝：%2").arg(said.operation, said.words);
    }
    // The terminal's words win here even when they are empty; `text` is used only when it gave no
    // answer.
    if (said.answered)
        return said.words;
    return text;
}

QString ResultWords::outcomeLine(const QString& outcome, int stepsOk, int stepsTotal, const QString& failedStep,
                                 const QString& text, const StepSaid& said)
{
    // The static table holds the untranslated source texts, which QT_TR_NOOP only marks for the
    // translation tools. tr() runs on each call, so a change of language takes effect.
    static const QHash<QString, const char*> kOutcomes{{QStringLiteral("ok"), QT_TR_NOOP("成功")},
                                                       {QStringLiteral("failed"), QT_TR_NOOP("失败")},
                                                       {QStringLiteral("cancelled"), QT_TR_NOOP("已取消")},
                                                       {QStringLiteral("skipped"), QT_TR_NOOP("已跳过")}};
    // An outcome not in the table gives a null pointer and is shown as it came.
    const char* source = kOutcomes.value(outcome);
    const QString word = source ? tr(source) : outcome;
    if (outcome == QLatin1String("ok") || outcome == QLatin1String("skipped"))
        return tr("%1 %2/%3").arg(word).arg(stepsOk).arg(stepsTotal);
    // Line breaks and runs of spaces become single spaces, so the result stays on one line.
    const QString words = step(text, said).simplified();
    if (failedStep.isEmpty())
        return words.isEmpty() ? word : tr("%1：%2").arg(word, words);
    // One arg() call fills all places at once, so a "%1" in the terminal's words stays as it is.
    // For "failed", step "1:SetTime" and words "x" the line is "失败 1:SetTime：x".
    return words.isEmpty() ? tr("%1 %2").arg(word, failedStep) : tr("%1 %2：%3").arg(word, failedStep, words);
}

QJsonObject ResultWords::endData(const TerminalSummary& summary)
{
    const StepSaid& said = summary.said;
    // The two free texts are cut to 2000 characters each, to bound what is kept for a device.
    return QJsonObject{{QStringLiteral("outcome"), terminalOutcomeText(summary.outcome)},
                       {QStringLiteral("stepsOk"), summary.stepsOk},
                       {QStringLiteral("steps"), summary.stepsTotal},
                       {QStringLiteral("failedStep"), summary.failedStep},
                       {QStringLiteral("text"), summary.message.left(2000)},
                       {QStringLiteral("answered"), said.answered},
                       {QStringLiteral("refused"), said.refused},
                       {QStringLiteral("words"), said.words.left(2000)},
                       {QStringLiteral("passwordRefused"), said.passwordRefused},
                       {QStringLiteral("absent"), said.absent},
                       {QStringLiteral("operation"), said.operation}};
}

QString ResultWords::endLine(const QJsonObject& end)
{
    // Rebuilds what endData took apart. The finished line is cut to 300 characters, so long words
    // lose their end and the outcome in front remains.
    StepSaid said;
    said.answered = end.value(QLatin1String("answered")).toBool();
    said.refused = end.value(QLatin1String("refused")).toBool();
    said.words = end.value(QLatin1String("words")).toString();
    said.passwordRefused = end.value(QLatin1String("passwordRefused")).toBool();
    said.absent = end.value(QLatin1String("absent")).toBool();
    said.operation = end.value(QLatin1String("operation")).toString();
    return outcomeLine(end.value(QLatin1String("outcome")).toString(), end.value(QLatin1String("stepsOk")).toInt(),
                       end.value(QLatin1String("steps")).toInt(), end.value(QLatin1String("failedStep")).toString(),
                       end.value(QLatin1String("text")).toString(), said)
        .left(300);
}

QString ResultWords::lastResult(const FleetDevice& device)
{
    return device.lastEnd.isEmpty() ? device.lastResult : endLine(device.lastEnd);
}
