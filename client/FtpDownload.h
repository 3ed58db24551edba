#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <optional>

typedef void CURL;
class QSaveFile;

// Connect and idle limits of one photo download; a zero duration means "no limit".
struct FtpLimits {
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds read{30000};
};

// The FTP client of a device client instance, used only to fetch record and face photos from the terminal's
// FTP service (anonymous, active mode, binary). It is connected only inside retrieve(): every call ends with
// QUIT and a closed connection, so each download starts from fresh settings.
class FtpDownload {
public:
    static constexpr int kPort = 8010;

    FtpDownload();
    ~FtpDownload();
    FtpDownload(const FtpDownload&) = delete;
    FtpDownload& operator=(const FtpDownload&) = delete;

    // The directory of a photo named by an ftp URL: the segments after the host, without the last one, so
    // "ftp://h:21/a/b/c.jpg" gives "/a/b". The URL's own host and port play no part. A photo at the server
    // root gives "/", since a change to an empty directory name is refused by every server.
    static QString photoDirectory(const QString& ftpUrl);

    // Logs in on host:8010, asks for the current directory (PWD), changes to `directory` (CWD) only when the
    // server reports another one, retrieves `sourceFile` (RETR, relative to that directory) and quits.
    // `destFile` is replaced only once the whole file has arrived; a failed call leaves no partial file.
    // Returns nullopt on success, else the reason: a refusing server's own reply line, or the error's text.
    std::optional<QString> retrieve(const QString& host, const QString& directory, const QString& sourceFile,
                                    const QString& destFile);

    bool connected() const { return m_curl != nullptr; }

    // Ends a running retrieve() from another thread with "Cancelled" (or the next one, if none runs yet).
    void cancel() { m_cancelled = true; }

    // Limits of later downloads; by default the settings ftp_connect_timeout_ms and ftp_read_timeout_ms.
    void setLimits(FtpLimits limits) { m_limits = limits; }
    FtpLimits limits() const { return m_limits; }

private:
    static size_t onReply(char* data, size_t size, size_t count, void* self);
    static size_t onData(char* data, size_t size, size_t count, void* self);
    static int onProgress(void* self, long long, long long, long long, long long);
    static int onConnected(void* self, char*, char*, int, int);
    std::optional<QString> faultText(int code, const QString& peer) const;

    FtpLimits m_limits;
    CURL* m_curl = nullptr;
    char m_errorBuffer[256] = {};

    // State of the running call, read by the callbacks.
    QString m_lastReply;               // the server's last reply line, "550 No such file or directory."
    QSaveFile* m_file = nullptr;       // the temporary beside the destination
    std::chrono::steady_clock::time_point m_lastActivity;
    long long m_lastBytes = 0;
    bool m_onConnection = false;       // logged in: the commands after the login run on the kept connection
    bool m_readTimedOut = false;
    std::atomic<bool> m_cancelled{false};
};
