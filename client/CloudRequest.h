#pragma once

#include "client/FormFields.h"
#include "client/HttpTransport.h"
#include "client/OperationParams.h"

#include <QByteArray>
#include <QString>
#include <optional>

struct CloudOperation;

// One cloud request as it goes out: verb, whole URL (query included) and form body. The client and the hidden
// test page both build theirs here, so a page button and the operation it mirrors share one wire form.
struct CloudRequest {
    HttpMethod verb = HttpMethod::Post;
    QByteArray url;
    QByteArray body;

    // "{root}{versionNo}/{appId}/", both percent-encoded as one path segment.
    static QByteArray baseUrl(const QString& root, const QString& versionNo, const QString& appId);

    // `path` after the base URL. With a token (even an empty one) versionNo, appId and token lead the fields;
    // without one (auth) none does. POST and PUT send a form without the empty fields; GET and DELETE keep every
    // key in the query, values percent-encoded.
    static CloudRequest build(const QString& root, const QString& versionNo, const QString& appId,
                              std::optional<QString> token, HttpMethod verb, const QByteArray& path,
                              const WireFields& fields);

    // An operation of the cloud table with its in-arguments.
    static CloudRequest ofOperation(const QString& root, const QString& versionNo, const QString& appId,
                                    const QString& token, const CloudOperation& op, const InArgs& in);

    // The auth request: appKey, timestamp and the signature over both and the secret; no common fields.
    static CloudRequest auth(const QString& root, const QString& versionNo, const QString& appId, const QString& appKey,
                             const QString& appSecret, const QString& timestamp);

    // Appends every pair as a query ("?" first, then "&"), each value percent-encoded, empty ones included.
    static void appendQuery(QByteArray& url, const WireFields& fields);
};
