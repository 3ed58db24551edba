#include "TransportError.h"

#include <cerrno>
#include <curl/curl.h>

#ifdef _WIN32
#include <winsock2.h>
// curl reports the socket layer's own codes there.
#define MIRAVEL_ECONNREFUSED WSAECONNREFUSED
#define MIRAVEL_EHOSTUNREACH WSAEHOSTUNREACH
#define MIRAVEL_ENETUNREACH WSAENETUNREACH
#define MIRAVEL_ETIMEDOUT WSAETIMEDOUT
#else
#define MIRAVEL_ECONNREFUSED ECONNREFUSED
#define MIRAVEL_EHOSTUNREACH EHOSTUNREACH
#define MIRAVEL_ENETUNREACH ENETUNREACH
#define MIRAVEL_ETIMEDOUT ETIMEDOUT
#endif

namespace TransportError {

QString text(int code, long osErrno, const QString& detail, const QString& peer)
{
    const QString at = peer.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(peer);
    switch (static_cast<CURLcode>(code)) {
    case CURLE_OK:
        return QString();
    case CURLE_COULDNT_CONNECT:
        if (osErrno == MIRAVEL_ECONNREFUSED)
            return QStringLiteral("Connection refused") + at;
        if (osErrno == MIRAVEL_EHOSTUNREACH || osErrno == MIRAVEL_ENETUNREACH)
            return QStringLiteral("Host unreachable") + at;
        if (osErrno == MIRAVEL_ETIMEDOUT)
            return QStringLiteral("Connect timed out") + at;
        return QStringLiteral("Could not connect") + at;
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("Connect timed out") + at;
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("Host not found") + at;
    case CURLE_URL_MALFORMAT:
        return QStringLiteral("Invalid address") + at;
    case CURLE_GOT_NOTHING:
        return QStringLiteral("Connection closed by the peer without a reply") + at;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return QStringLiteral("Connection reset by the peer") + at;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return QStringLiteral("The peer did not answer in HTTP") + at;
    case CURLE_LOGIN_DENIED:
        return QStringLiteral("FTP login refused") + at;
    case CURLE_REMOTE_ACCESS_DENIED:
        return QStringLiteral("FTP access denied") + at;
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return QStringLiteral("FTP file not found") + at;
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return QStringLiteral("FTP data connection failed") + at;
    case CURLE_WRITE_ERROR:
        return QStringLiteral("Cannot write the local file");
    case CURLE_ABORTED_BY_CALLBACK:
        return QStringLiteral("Cancelled");
    default:
        break;
    }
    const QString base = detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(code))) : detail;
    return base + at;
}

}  // namespace TransportError
