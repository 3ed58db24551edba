/*
 * Times one operation and passes its record to the observer through tell(). finish() reports the
 * outcome it is given; if it never ran, the destructor reports m_abandoned. Without an observer no
 * record is filled, but finish() still stamps the timing. The observer is held by reference and
 * must outlive the notice.
 */
#include "client/ExchangeNotice.h"

#include <QDateTime>

ExchangeNotice::ExchangeNotice(const ExchangeObserver& observer, const QString& target, const QString& op,
                               QList<QPair<QString, QString>> args)
    : m_observer(observer)
    , m_startedUtcMs(QDateTime::currentMSecsSinceEpoch())
{
    m_timer.start();
    if (!m_observer)
        return;
    m_record.op = op;
    m_record.args = std::move(args);
    m_record.target = target;
}

ExchangeNotice::ExchangeNotice(const ExchangeObserver& observer, const QString& target, const QString& op,
                               const std::vector<ParamSpec>& params, const InArgs& in)
    : ExchangeNotice(observer, target, op, {})
{
    if (!m_observer)
        return;
    size_t index = 0;
    for (const ParamSpec& param : params) {
        // `in` holds no entry for OutText parameters, so `index` moves only on the others: for in,
        // OutText, in and the values x, y, the first gets x and the third y.
        if (param.kind == ParamKind::OutText || index >= in.size())
            continue;
        m_record.args.append({param.name, argWireText(in[index++])});
    }
}

ExchangeNotice::~ExchangeNotice()
{
    if (!m_told) {
        m_abandoned.startedUtcMs = m_startedUtcMs;
        m_abandoned.durationMs = m_timer.elapsed();
        tell(m_abandoned);
    }
}

CallOutcome ExchangeNotice::finish(CallOutcome outcome)
{
    outcome.startedUtcMs = m_startedUtcMs;
    outcome.durationMs = m_timer.elapsed();
    tell(outcome);
    return outcome;
}

void ExchangeNotice::tell(const CallOutcome& outcome)
{
    m_told = true;
    if (!m_observer)
        return;
    m_record.outcome = outcome;
    try {
        m_observer(m_record);
    } catch (...) {
        // An observer's trouble never becomes the operation's.
    }
}
