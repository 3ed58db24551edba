/*
 * Delivers a batch of event rows to a webhook as one signed JSON array. deliver looks up the
 * secret, builds the body, signs it, posts it and judges the status. A batch is taken whole or not
 * at all: a 2xx reply confirms every row, any other outcome of a post sets only the error text.
 * The curl handle is reused between deliveries, so each call sets its options again.
 */
#include "intake/WebhookSink.h"

#include "intake/ForwardedEvent.h"

#include <QCoreApplication>
#include <QMessageAuthenticationCode>
#include <curl/curl.h>

#include <memory>

namespace {

// curl treats a count other than the one it passed in as a write error, so the full size is
// reported although nothing is kept. Without a callback the reply would go to standard output.
size_t discardReply(char*, size_t size, size_t count, void*)
{
    return size * count;
}

}  // namespace

WebhookSink::WebhookSink(SinkUrl url, SecretLookup secrets, const ForwarderSettings& settings)
    : m_url(std::move(url))
    , m_secrets(std::move(secrets))
    , m_timeout(settings.timeout)
    , m_site(settings.site)
{
}

QByteArray WebhookSink::signature(const QByteArray& secret, const QByteArray& body)
{
    // The message comes first and the key second in this Qt call. The result is "sha256=" and 64
    // lowercase hex digits.
    return "sha256=" + QMessageAuthenticationCode::hash(body, secret, QCryptographicHash::Sha256).toHex();
}

DeliveryResult WebhookSink::deliver(const QString& source, const std::vector<EventRow>& rows)
{
    DeliveryResult result;
    if (rows.empty())
        return result;
    // A missing lookup function, a missing entry and an empty secret all end the same way, so no
    // request leaves unsigned.
    const std::optional<QString> secret = m_secrets ? m_secrets(m_url.secretKey()) : std::nullopt;
    if (!secret || secret->isEmpty()) {
        result.error =
            QCoreApplication::translate("EventForwarder", "密钥环中 %1 下没有签名密钥").arg(m_url.secretKey());
        return result;
    }
    if (!m_curl) {
        result.error = QCoreApplication::translate("EventForwarder", "curl 无法初始化");
        return result;
    }
    // The signature below covers exactly these bytes, so the body must not be changed or rebuilt
    // after it. curl does not copy it either, so it has to live until the transfer ends.
    const QByteArray body = ForwardedEvent::jsonArray(source, rows, m_site);
    CURL* curl = m_curl.get();
    m_curl.clearError();
    const QByteArray url = m_url.text.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is not followed: a 302 reaches the status check below and counts as a failure.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its timeouts, which is needed in a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(m_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discardReply);
    // The list changes with every body, so it lives for this delivery only (not in the handle's owner).
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, curl_slist_free_all);
    // The empty "Expect:" removes the header with which curl would ask for a 100 Continue before
    // larger bodies. Appending returns the head of the list, so ownership is released for the call
    // and taken back with its result.
    for (const QByteArray& line : {QByteArray("Content-Type: application/json"), QByteArray("Expect:"),
                                   QByteArray(kSignatureHeader) + ": " + signature(secret->toUtf8(), body),
                                   "X-Miravel-Source: " + source.toUtf8()})
        headers.reset(curl_slist_append(headers.release(), line.constData()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    const CURLcode code = curl_easy_perform(curl);
    // The list is freed when this function returns, and the reused handle must not keep pointing
    // at it.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    if (code != CURLE_OK) {
        const QByteArray detail = m_curl.errorText();
        // curl's texts name the host, never the URL's query.
        result.error = QString::fromUtf8(detail.isEmpty() ? QByteArray(curl_easy_strerror(code)) : detail);
        return result;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // With rows 7, 8 and 9 and a 204 reply, taken is 3 and confirmedId is 9, so the row to confirm
    // up to must come last.
    if (status >= 200 && status < 300) {
        result.taken = rows.size();
        result.confirmedId = rows.back().id;
    } else {
        result.error = QCoreApplication::translate("EventForwarder", "webhook 回复了 HTTP %1").arg(status);
    }
    return result;
}
