#include "client/ExchangeNotice.h"

#include "client/FaceClient.h"

#include <QDateTime>

ExchangeNotice::ExchangeNotice(TFaceClient& client, bool cloud, const QString& op, QList<QPair<QString, QString>> args,
                               const bool& outcome)
    : m_client(client)
    , m_outcome(outcome)
{
    if (!m_client.m_observer)
        return;
    m_record.op = op;
    m_record.args = std::move(args);
    m_record.target = cloud ? m_client.UrlRoot : m_client.OfflineDeviceIP;
    m_record.startedUtcMs = QDateTime::currentMSecsSinceEpoch();
    m_timer.start();
}

ExchangeNotice::ExchangeNotice(TFaceClient& client, bool cloud, const QString& op, const std::vector<ParamSpec>& params,
                               const InArgs& in, const bool& outcome)
    : ExchangeNotice(client, cloud, op, {}, outcome)
{
    if (!m_client.m_observer)
        return;
    size_t index = 0;
    for (const ParamSpec& param : params) {
        if (param.kind == ParamKind::OutText || index >= in.size())
            continue;
        m_record.args.append({param.name, argWireText(in[index++])});
    }
}

ExchangeNotice::~ExchangeNotice()
{
    if (!m_client.m_observer)
        return;
    m_record.outcome = m_outcome;
    m_record.rltMsg = m_client.rltMsg;
    m_record.rltMsgUtf8 = m_client.replyTextUtf8();
    m_record.transportFault = !m_outcome && m_client.lastFaultWasTransport();
    m_record.durationMs = m_timer.elapsed();
    try {
        m_client.m_observer(m_record);
    } catch (...) {
        // An observer's trouble never becomes the operation's.
    }
}
