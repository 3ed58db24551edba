/*
 * Keeps photos in a map sorted by path and derives directories from the keys, so that the entries
 * below a directory form one contiguous run.
 */
#include "sim/PhotoStore.h"

#include <set>

void PhotoStore::put(const std::string& path, QByteArray bytes)
{
    m_files[path] = std::move(bytes);
}

void PhotoStore::remove(const std::string& path)
{
    m_files.erase(path);
}

std::optional<QByteArray> PhotoStore::file(const std::string& path) const
{
    const auto it = m_files.find(path);
    if (it == m_files.end())
        return std::nullopt;
    return it->second;
}

bool PhotoStore::isDirectory(const std::string& path) const
{
    if (path == "/" || path == "/face" || path == "/record")
        return true;
    // The added slash keeps "/record/a" from matching "/record/ab.jpg". The first key not below
    // the prefix is enough to tell whether a photo lies under it.
    const std::string prefix = path + "/";
    const auto it = m_files.lower_bound(prefix);
    return it != m_files.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::string> PhotoStore::list(const std::string& directory) const
{
    std::set<std::string> names;
    if (directory == "/") {
        names.insert("face/");
        names.insert("record/");
    }
    const std::string prefix = directory == "/" ? "/" : directory + "/";
    for (auto it = m_files.lower_bound(prefix); it != m_files.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0)
            break;
        const std::string rest = it->first.substr(prefix.size());
        const size_t slash = rest.find('/');
        // For "/record", the key "/record/x/1.jpg" gives "x/"; the set folds further photos below
        // x into that one name.
        names.insert(slash == std::string::npos ? rest : rest.substr(0, slash + 1));
    }
    return {names.begin(), names.end()};
}
