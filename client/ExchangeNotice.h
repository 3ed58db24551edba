#pragma once

#include "client/ExchangeRecord.h"
#include "client/OperationParams.h"

#include <QElapsedTimer>
#include <vector>

class TFaceClient;

// Held for the length of one operation; when it goes out of scope it hands the client's observer (if any)
// what the operation did.
class ExchangeNotice {
public:
    // `outcome` is read when the notice ends; `cloud` says whether the target is the platform or the terminal.
    ExchangeNotice(TFaceClient& client, bool cloud, const QString& op, const std::vector<ParamSpec>& params,
                   const InArgs& in, const bool& outcome);
    ExchangeNotice(TFaceClient& client, bool cloud, const QString& op, QList<QPair<QString, QString>> args,
                   const bool& outcome);
    ~ExchangeNotice();
    ExchangeNotice(const ExchangeNotice&) = delete;
    ExchangeNotice& operator=(const ExchangeNotice&) = delete;

private:
    TFaceClient& m_client;
    const bool& m_outcome;
    ExchangeRecord m_record;
    QElapsedTimer m_timer;
};
