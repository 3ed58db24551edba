#pragma once

#include "client/CurlEasy.h"
#include "client/DeadlineWatch.h"
#include "client/FtpLimits.h"
#include "client/TerminalPorts.h"
#include "client/TransportFault.h"

#include <QString>
#include <optional>

class QSaveFile;

// The FTP client of a device client instance, used only to fetch record and face photos from the terminal's
// FTP service (anonymous, active mode, binary). It is connected only inside retrieve(): every call ends with
// QUIT and a closed connection, so each download starts from fresh settings.
class FtpDownload {
public:
    static constexpr int kPort = TerminalPorts::kFtp;

    explicit FtpDownload(FtpLimits limits = {});
    ~FtpDownload();
    FtpDownload(const FtpDownload&) = delete;
    FtpDownload& operator=(const FtpDownload&) = delete;

    // The directory of a photo named by an ftp URL: the segments after the host, without the last one, so
    // "ftp://h:21/a/b/c.jpg" gives "/a/b". The URL's own host and port play no part. A photo at the server
    // root gives "/", since a change to an empty directory name is refused by every server.
    static QString photoDirectory(const QString& ftpUrl);

    // Logs in on the terminal's FTP port, asks for the current directory (PWD), changes to `directory` (CWD) only when
    // the server reports another one, retrieves `sourceFile` (RETR, relative to that directory) and quits. `destFile`
    // is replaced only once the whole file has arrived; a failed call leaves no partial file. The data connection is
    // taken only from the control connection's peer address; a file shorter than the size the server announced, or
    // longer than the limit, fails. Returns a fault, or none on success.
    TransportFault retrieve(const QString& host, const QString& directory, const QString& sourceFile,
                            const QString& destFile);

    bool connected() const { return m_curl.has_value(); }

    // Ends a running retrieve() from another thread with "Cancelled" (or the next one, if none runs yet).
    void cancel() { m_watch.cancel(); }

    void setLimits(FtpLimits limits) { m_limits = limits; }
    FtpLimits limits() const { return m_limits; }

private:
    static size_t onReply(char* data, size_t size, size_t count, void* self);
    static size_t onData(char* data, size_t size, size_t count, void* self);
    static int onProgress(void* self, long long, long long, long long, long long);
    static int onConnected(void* self, char*, char*, int, int);
    static int onSocket(void* self, int fd, int purpose);
    void boundQuit();  // before the handle is closed: the QUIT's wait within a second and the total limit
    TransportFault faultOf(int code, const QString& peer) const;

    FtpLimits m_limits;
    std::optional<CurlEasy> m_curl;  // open only inside retrieve()

    // State of the running call, read by the callbacks.
    QString m_lastReply;  // the server's last reply line, "550 No such file or directory."
    QSaveFile* m_file = nullptr;  // the temporary beside the destination
    DeadlineWatch m_watch;
    QString m_controlPeer;  // the address the control connection went to
    qint64 m_announcedBytes = -1;  // from the "150" reply or a SIZE reply; -1 when none
    qint64 m_receivedBytes = 0;
    bool m_tooLarge = false;
    bool m_foreignPeer = false;
    QString m_foreignAddress;
};
