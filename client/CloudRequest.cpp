/*
 * Assembles complete cloud requests. ofOperation and auth both end in build, which joins base URL
 * and path, puts the common fields first and then sends all fields as form or query depending on
 * the verb.
 */
#include "client/CloudRequest.h"

#include "client/CloudOperation.h"
#include "client/CloudSignature.h"
#include "client/WireFormat.h"

QByteArray CloudRequest::baseUrl(const QString& root, const QString& versionNo, const QString& appId)
{
    return root.toUtf8() + WireFormat::pathSegmentEncode(versionNo) + '/' + WireFormat::pathSegmentEncode(appId) + '/';
}

void CloudRequest::appendQuery(QByteArray& url, const WireFields& fields)
{
    // A URL that already has a query is continued: fields a=1 and an empty b give "?a=1&b=" on a
    // plain URL and "&a=1&b=" otherwise. Names are not encoded, so they must be plain query keys.
    char separator = url.contains('?') ? '&' : '?';
    for (const auto& [name, value] : fields) {
        url += separator + name.toUtf8() + '=' + WireFormat::queryEncode(value);
        separator = '&';
    }
}

CloudRequest CloudRequest::build(const QString& root, const QString& versionNo, const QString& appId,
                                 std::optional<QString> token, HttpMethod verb, const QByteArray& path,
                                 const WireFields& fields)
{
    CloudRequest request;
    request.verb = verb;
    request.url = baseUrl(root, versionNo, appId) + path;
    WireFields all;
    // Tests whether a token was given, not whether it has text.
    if (token) {
        all = {{QStringLiteral("versionNo"), versionNo},
               {QStringLiteral("appId"), appId},
               {QStringLiteral("token"), *token}};
    }
    all += fields;
    if (verb == HttpMethod::Post || verb == HttpMethod::Put) {
        FormFields form;
        for (const auto& [name, value] : all)
            form.set(name, value);
        request.body = form.encoded();
    } else {
        appendQuery(request.url, all);
    }
    return request;
}

CloudRequest CloudRequest::ofOperation(const QString& root, const QString& versionNo, const QString& appId,
                                       const QString& token, const CloudOperation& op, const InArgs& in)
{
    return build(root, versionNo, appId, token, op.verb, cloudPath(op, in), cloudFields(op, in));
}

// The timestamp sent must be the very text that was signed, so both uses take the same argument.
// versionNo and appId still appear in the URL path.
CloudRequest CloudRequest::auth(const QString& root, const QString& versionNo, const QString& appId,
                                const QString& appKey, const QString& appSecret, const QString& timestamp)
{
    return build(root, versionNo, appId, std::nullopt, HttpMethod::Post, "auth",
                 {{QStringLiteral("appKey"), appKey},
                  {QStringLiteral("timestamp"), timestamp},
                  {QStringLiteral("sign"), CloudSignature::sign(appKey, timestamp, appSecret)}});
}
