#pragma once

#include <QByteArray>
#include <optional>
#include <string>
#include <vector>

// What the FTP service serves: a read-only tree of absolute paths ("/face/10001_1.jpg").
class FtpFileSource {
public:
    virtual ~FtpFileSource() = default;
    virtual std::optional<QByteArray> readFile(const std::string& path) const = 0;
    virtual bool isDirectory(const std::string& path) const = 0;
    // Names directly below `path`; a trailing "/" marks a subdirectory.
    virtual std::vector<std::string> listDirectory(const std::string& path) const = 0;
};
