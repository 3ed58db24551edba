#pragma once

#include <QByteArray>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The photos the terminal serves over FTP, keyed by absolute path ("/face/10001_1.jpg"). Directories exist
// as long as a photo lies below them; "/face" and "/record" always exist. Not locked: its owner locks.
class PhotoStore {
public:
    void put(const std::string& path, QByteArray bytes);
    void remove(const std::string& path);
    void clear() { m_files.clear(); }

    std::optional<QByteArray> file(const std::string& path) const;
    bool isDirectory(const std::string& path) const;
    // Names directly below `directory`; a trailing "/" marks a subdirectory.
    std::vector<std::string> list(const std::string& directory) const;
    size_t count() const { return m_files.size(); }

private:
    std::map<std::string, QByteArray> m_files;
};
