#pragma once

#include "client/CurlEasy.h"
#include "intake/EventSink.h"
#include "intake/ForwarderSettings.h"
#include "intake/SinkUrl.h"

#include <chrono>

// Events POSTed to a webhook as one JSON array per batch, signed with HMAC-SHA256 over the body in the header
// "X-Miravel-Signature: sha256=<hex>" (the secret from the keyring); delivered only on a 2xx answer.
// Redirects are not followed; https:// verifies the peer against the system's CA store.
class WebhookSink final : public EventSink {
public:
    static constexpr const char* kSignatureHeader = "X-Miravel-Signature";

    WebhookSink(SinkUrl url, SecretLookup secrets, const ForwarderSettings& settings);

    DeliveryResult deliver(const QString& source, const std::vector<EventRow>& rows) override;

    // The header's value for `body`.
    static QByteArray signature(const QByteArray& secret, const QByteArray& body);

private:
    SinkUrl m_url;
    SecretLookup m_secrets;
    std::chrono::milliseconds m_timeout;
    QString m_site;
    CurlEasy m_curl;
};
