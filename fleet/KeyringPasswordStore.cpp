/*
 * Stores, reads and deletes passwords by running one QtKeychain job per call and waiting for it.
 * Each method builds its job on the stack, sets the key, hands it to runToEnd and then turns the
 * job's error code into the caller's answer. The service name is fixed when the store is built and
 * is used by all three.
 */
#include "fleet/KeyringPasswordStore.h"

#include "base/AppSettings.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace {

// Runs a keyring job to its end; the job never falls back to a file in the clear.
void runToEnd(QKeychain::Job& job)
{
    // QtKeychain jobs delete themselves after finishing by default. These live on the caller's
    // stack and are still asked for error() and textData() afterwards, so that must be off.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    // The nested loop goes on delivering this thread's events, so other slots can run before the
    // call returns.
    loop.exec();
}

QString jobError(const QKeychain::Job& job)
{
    return QStringLiteral("keyring: %1").arg(job.errorString());
}

}  // namespace

KeyringPasswordStore::KeyringPasswordStore()
    : KeyringPasswordStore(AppSettings::text(QStringLiteral("keyring_service")))
{
}

KeyringPasswordStore::KeyringPasswordStore(const QString& service)
    : m_service(service)
{
}

PasswordStore::ReadResult KeyringPasswordStore::read(const QString& key)
{
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(key);
    runToEnd(job);
    ReadResult result;
    switch (job.error()) {
    case QKeychain::NoError:
        result.lookup = Lookup::Found;
        result.password = job.textData();
        break;
    // An absent entry is an answer, not a fault: it leaves `error` empty, unlike a locked or
    // unreachable keyring.
    case QKeychain::EntryNotFound:
        result.lookup = Lookup::Missing;
        break;
    default:
        result.lookup = Lookup::Failed;
        result.error = jobError(job);
        break;
    }
    return result;
}

bool KeyringPasswordStore::write(const QString& key, const QString& password, QString* error)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(key);
    job.setTextData(password);
    runToEnd(job);
    if (job.error() == QKeychain::NoError)
        return true;
    if (error)
        *error = jobError(job);
    return false;
}

bool KeyringPasswordStore::remove(const QString& key, QString* error)
{
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(key);
    runToEnd(job);
    // An entry that is already gone counts as removed, so removing the same key twice returns true
    // both times.
    if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound)
        return true;
    if (error)
        *error = jobError(job);
    return false;
}
