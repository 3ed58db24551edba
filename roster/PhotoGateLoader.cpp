// PhotoCheck as the programs have it: the same class, each check handed to the photo gate in the module
// miravel_photo_gate, which is loaded at the first check (not when a PhotoCheck is made, so a window that holds
// one loads nothing until a photo is checked). Without the module every photo is refused with a
// DetectorMissing note that says which files were tried and why they could not be loaded.
#include "base/LoadedModule.h"
#include "roster/PhotoGateModule.h"

#include <QCryptographicHash>
#include <mutex>

struct PhotoCheck::Cache {
    std::once_flag loaded;
    const PhotoGateFunctions* functions = nullptr;
    void* gate = nullptr;  // the module's PhotoCheck, made at the first check
    QString error;  // why there is none

    ~Cache()
    {
        if (gate)
            functions->destroy(gate);
    }

    // The module's gate for `profile`, made once; nullptr (and `error`) when the module cannot be had.
    const void* gateFor(const PhotoProfile& profile)
    {
        std::call_once(loaded, [this, &profile] {
            void* entry = LoadedModule::entry(QString::fromLatin1(kPhotoGateModule), kPhotoGateEntry, &error);
            if (!entry)
                return;
            const PhotoGateFunctions* found = reinterpret_cast<PhotoGateEntry>(entry)();
            if (!found || found->layout != kPhotoGateLayout) {
                error = QStringLiteral("lib%1.so (of another build: layout %2, expected %3)")
                            .arg(QString::fromLatin1(kPhotoGateModule))
                            .arg(found ? found->layout : 0)
                            .arg(kPhotoGateLayout);
                return;
            }
            functions = found;
            gate = functions->make(profile);
        });
        return gate;
    }
};

namespace {

// What the gate gives a photo it cannot judge; a file keeps no hash, as a file that cannot be read.
PhotoVerdict refused(const QString& error, const QByteArray* bytes = nullptr)
{
    PhotoVerdict verdict;
    verdict.state = CheckState::Rejected;
    verdict.notes << RosterNote{RosterNote::DetectorMissing, error};
    if (bytes)
        verdict.sha256 = QString::fromLatin1(QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex());
    return verdict;
}

}  // namespace

PhotoCheck::PhotoCheck(PhotoProfile profile)
    : m_profile(std::move(profile))
    , m_cache(std::make_shared<Cache>())
{
}

PhotoVerdict PhotoCheck::check(const QByteArray& bytes) const
{
    const void* gate = m_cache->gateFor(m_profile);
    return gate ? m_cache->functions->check(gate, bytes) : refused(m_cache->error, &bytes);
}

PhotoVerdict PhotoCheck::checkFile(const QString& path, const QString& folder, const Keep& keep) const
{
    const void* gate = m_cache->gateFor(m_profile);
    return gate ? m_cache->functions->checkFile(gate, path, folder, keep) : refused(m_cache->error);
}

QList<PhotoVerdict> PhotoCheck::checkAll(const QList<QByteArray>& photos) const
{
    if (const void* gate = m_cache->gateFor(m_profile))
        return m_cache->functions->checkAll(gate, photos);
    QList<PhotoVerdict> verdicts;
    for (const QByteArray& bytes : photos)
        verdicts << refused(m_cache->error, &bytes);
    return verdicts;
}

QList<PhotoVerdict> PhotoCheck::checkFiles(const QStringList& paths, const QString& folder, const Keep& keep) const
{
    if (const void* gate = m_cache->gateFor(m_profile))
        return m_cache->functions->checkFiles(gate, paths, folder, keep);
    return QList<PhotoVerdict>(paths.size(), refused(m_cache->error));
}
