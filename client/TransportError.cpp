/*
 * Turns a finished curl call's result code into a fault code for callers and a text for the
 * operator. Where the curl code alone is too coarse, the socket error number or curl's own error
 * text decides. FTP calls enter through ftpFault(), which settles the codes that mean something
 * else or something more exact there and passes the rest to fault(). Both are stateless, and the
 * choice of code matters beyond the text: TransportFault::noReply() derives from it whether a call
 * is worth repeating.
 */
#include "client/TransportError.h"

#include "client/CurlApi.h"

#include <cerrno>

#ifdef _WIN32
#include <winsock2.h>
// curl reports the socket layer's own codes there.
#define MIRAVEL_ECONNREFUSED WSAECONNREFUSED
// The Windows C library has its own EHOSTUNREACH and the like with other values, so comparing with
// those names would not match a Winsock code.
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

using Code = TransportFault::Code;

TransportFault fault(int code, long osErrno, const QString& detail, const QString& peer)
{
    // Built once and added to the texts below: the peer "host:21" gives " (host:21)", an empty
    // peer adds nothing.
    const QString at = peer.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(peer);
    switch (static_cast<CURLcode>(code)) {
    case CURLE_OK:
        // Code::None, which makes the fault test false.
        return {};
    case CURLE_COULDNT_CONNECT:
        // curl uses one code for all failed connects, so the socket error tells them apart. An
        // error number not listed here still counts as ConnectRefused, but with the vaguer text
        // "Could not connect".
        if (osErrno == MIRAVEL_ECONNREFUSED)
            return {Code::ConnectRefused, QStringLiteral("Connection refused") + at};
        if (osErrno == MIRAVEL_EHOSTUNREACH || osErrno == MIRAVEL_ENETUNREACH)
            return {Code::HostUnreachable, QStringLiteral("Host unreachable") + at};
        if (osErrno == MIRAVEL_ETIMEDOUT)
            return {Code::ConnectTimedOut, QStringLiteral("Connect timed out") + at};
        return {Code::ConnectRefused, QStringLiteral("Could not connect") + at};
    case CURLE_OPERATION_TIMEDOUT:
        return {Code::ConnectTimedOut, QStringLiteral("Connect timed out") + at};
    case CURLE_COULDNT_RESOLVE_HOST:
        return {Code::HostNotFound, QStringLiteral("Host not found") + at};
    case CURLE_URL_MALFORMAT:
        return {Code::InvalidAddress, QStringLiteral("Invalid address") + at};
    case CURLE_GOT_NOTHING:
        return {Code::PeerClosed, QStringLiteral("Connection closed by the peer without a reply") + at};
    case CURLE_SEND_ERROR:
        return {Code::ConnectionReset, QStringLiteral("Connection reset by the peer") + at};
    case CURLE_RECV_ERROR:
        // A socket error has an errno; without one curl refused what it read.
        if (detail.contains(QLatin1String("chunk"), Qt::CaseInsensitive))
            return {Code::MalformedReply, QStringLiteral("The reply's chunked encoding is invalid") + at};
        // These two tests match words in curl's message whatever the error number is. "chunk" is
        // tried first, so a message holding both words counts as a broken encoding.
        if (detail.contains(QLatin1String("header"), Qt::CaseInsensitive))
            return {Code::HeaderTooLarge, QStringLiteral("The reply's header is too large") + at};
        if (osErrno == 0 && !detail.isEmpty())
            return {Code::MalformedReply, QStringLiteral("The reply is malformed: %1").arg(detail) + at};
        // Reached with a socket error number, or with no detail to show.
        return {Code::ConnectionReset, QStringLiteral("Connection reset by the peer") + at};
    case CURLE_OUT_OF_MEMORY:
        // What curl reports for a header line beyond its own limit.
        return {Code::HeaderTooLarge, QStringLiteral("The reply's header is too large") + at};
    case CURLE_BAD_CONTENT_ENCODING:
        return {Code::MalformedReply, QStringLiteral("The reply's content encoding is invalid") + at};
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return {Code::ProtocolError, QStringLiteral("The peer did not answer in HTTP") + at};
    case CURLE_LOGIN_DENIED:
        return {Code::FtpRefused, QStringLiteral("FTP login refused") + at};
    case CURLE_REMOTE_ACCESS_DENIED:
        return {Code::FtpRefused, QStringLiteral("FTP access denied") + at};
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return {Code::FtpRefused, QStringLiteral("FTP file not found") + at};
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_ACCEPT_FAILED:
        return {Code::FtpDataConnection, QStringLiteral("FTP data connection failed") + at};
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return {Code::ReadTimedOut, QStringLiteral("Read timed out") + at};
    case CURLE_FILESIZE_EXCEEDED:
        return {Code::FileTooLarge, QStringLiteral("The file is too large") + at};
    // This failure and the cancellation below arise on this side, so their texts leave the peer
    // out.
    case CURLE_WRITE_ERROR:
        return {Code::LocalFile, QStringLiteral("Cannot write the local file")};
    case CURLE_ABORTED_BY_CALLBACK:
        return {Code::Cancelled, QStringLiteral("Cancelled")};
    default:
        break;
    }
    // The detail from the call says more than curl's generic text for the code, which serves only
    // when the detail is empty.
    const QString base =
        detail.isEmpty() ? QString::fromUtf8(curlApi().easyStrerror(static_cast<CURLcode>(code))) : detail;
    return {Code::Other, base + at};
}

// The arguments are those of fault(), plus `connected`: whether the connection already stood when
// the call failed. It matters for a time-out only, since curl reports the connect and the transfer
// phase with the same code.
TransportFault ftpFault(int code, long osErrno, const QString& detail, const QString& peer, bool connected)
{
    const QString at = peer.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(peer);
    switch (static_cast<CURLcode>(code)) {
    case CURLE_OPERATION_TIMEDOUT:
        if (connected)
            return {Code::ReadTimedOut, QStringLiteral("Read timed out") + at};
        return {Code::ConnectTimedOut, QStringLiteral("Connect timed out") + at};
    case CURLE_WEIRD_SERVER_REPLY:
        return {Code::ProtocolError, QStringLiteral("The peer did not answer in FTP") + at};
    // Without this case and the one for CURLE_QUOTE_ERROR, fault() would answer Other, which
    // noReply() counts as no reply although the server did refuse.
    case CURLE_FTP_COULDNT_RETR_FILE:
        return {Code::FtpRefused, QStringLiteral("FTP server did not send the file") + at};
    // The transfer ended short of the announced size; fault() has no case for it and would report
    // Other.
    case CURLE_PARTIAL_FILE:
        return {Code::FileIncomplete, QStringLiteral("The file arrived incomplete") + at};
    // fault() gives the same code here; only the text differs, naming the directory.
    case CURLE_REMOTE_ACCESS_DENIED:
        return {Code::FtpRefused, QStringLiteral("FTP server refused the directory") + at};
    case CURLE_QUOTE_ERROR:
        return {Code::FtpRefused, QStringLiteral("FTP server refused a command") + at};
    default:
        return fault(code, osErrno, detail, peer);
    }
}

}  // namespace TransportError
