#include "base/LoadedModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <optional>

namespace {

std::mutex g_mutex;
std::map<QString, void*> g_loaded;  // by module name; never closed
std::optional<QStringList> g_folders;

QString fileName(const QString& name)
{
    return QStringLiteral("lib%1.so").arg(name);
}

}  // namespace

QStringList LoadedModule::folders()
{
    {
        const std::lock_guard lock(g_mutex);
        if (g_folders)
            return *g_folders;
    }
    // The installed program in <prefix>/bin, its modules in <prefix>/<libdir>/miravel; a program of the build
    // tree has no such folder and takes the tree's own. Never both: an installed program must not pick up a
    // module of some build tree that happens to be there.
    const QString program = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                         : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    const QString installed = QDir::cleanPath(program + QStringLiteral("/../" MIRAVEL_MODULE_LIBDIR "/miravel"));
    if (!program.isEmpty() && QFileInfo(installed).isDir())
        return {installed};
    return {QStringLiteral(MIRAVEL_MODULE_BUILD_DIR)};
}

void LoadedModule::setFolders(const QStringList& folders)
{
    const std::lock_guard lock(g_mutex);
    g_folders = folders;
}

void* LoadedModule::entry(const QString& name, const char* function, QString* error)
{
    const QStringList where = folders();
    const std::lock_guard lock(g_mutex);
    void* handle = nullptr;
    if (const auto loaded = g_loaded.find(name); loaded != g_loaded.end()) {
        handle = loaded->second;
    } else {
        QStringList reasons;
        for (const QString& folder : where) {
            const QString path = QDir(folder).filePath(fileName(name));
            if (!QFileInfo::exists(path)) {
                reasons << QStringLiteral("%1: no such file").arg(path);
                continue;
            }
            // Its own symbols stay its own (RTLD_LOCAL); everything is bound now, so a module built against
            // other libraries fails here and not in the middle of a check.
            handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
            if (handle)
                break;
            reasons << QString::fromLocal8Bit(dlerror());
        }
        if (!handle) {
            *error = QStringLiteral("%1 (%2)").arg(fileName(name), reasons.join(QStringLiteral("; ")));
            return nullptr;
        }
        g_loaded[name] = handle;
    }
    dlerror();
    void* found = dlsym(handle, function);
    if (!found)
        *error = QStringLiteral("%1 (it has no %2)").arg(fileName(name), QString::fromLatin1(function));
    return found;
}
