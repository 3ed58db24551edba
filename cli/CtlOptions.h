#pragma once

#include "client/OperationCall.h"

#include <QString>
#include <QStringList>
#include <optional>

// The global options of miravelctl, before the operation name.
struct CtlOptions {
    std::optional<QString> ip;
    QString pass;
    std::optional<int> connectTimeoutMs;
    std::optional<int> readTimeoutMs;
    std::optional<int> maxTimeMs;  // the total limit of each HTTP exchange
    bool batch = false;  // operations as JSON lines on stdin
    // How --batch prints a result: `Escaped` as a single operation's line, `Reply` with the reply once as a
    // JSON value (--batch-form escaped|reply).
    enum class BatchForm { Escaped, Reply };
    BatchForm batchForm = BatchForm::Escaped;
    std::optional<QString> urlRoot;
    std::optional<QString> versionNo;
    std::optional<QString> appId;
    std::optional<QString> appKey;
    std::optional<QString> appSecret;
    bool help = false;
    bool version = false;

    QString command;  // the operation or subcommand
    QStringList arguments;  // everything after it
};

// Parses argv; on a usage error returns nullopt and sets `error`.
std::optional<CtlOptions> parseCtlOptions(const QStringList& argv, QString* error);
