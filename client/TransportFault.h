#pragma once

#include <QString>

// Why an exchange or a download got no usable reply: a code callers can act on and the text an operator reads.
// The text becomes the operation's rltMsg; it names the peer ("host:port") and never a path, query or password.
struct TransportFault {
    enum class Code {
        None,
        InvalidAddress,
        HostNotFound,
        ConnectRefused,
        HostUnreachable,
        ConnectTimedOut,
        ReadTimedOut,  // nothing moved for the read (idle) limit
        TotalTimedOut,  // the exchange or download outlasted its total limit
        Cancelled,
        PeerClosed,  // the connection closed before a reply
        ConnectionReset,
        ProtocolError,  // the peer did not speak HTTP or FTP
        MalformedReply,  // e.g. a broken chunked encoding
        HeaderTooLarge,
        ReplyTooLarge,
        HttpStatus,  // an error status (4xx, 5xx): a reply arrived, it said no
        FtpRefused,  // the FTP server's own refusal line
        FtpDataConnection,
        FtpForeignDataPeer,
        FileTooLarge,
        FileIncomplete,
        LocalFile,
        Other,
    };

    Code code = Code::None;
    QString message;

    TransportFault() = default;
    TransportFault(Code c, QString text)
        : code(c)
        , message(std::move(text))
    {
    }

    explicit operator bool() const { return code != Code::None; }
    // True when no reply arrived at all (as opposed to a reply that said no): the faults worth sending again.
    bool noReply() const { return code != Code::None && code != Code::HttpStatus && code != Code::FtpRefused; }
};
