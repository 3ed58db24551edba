/*
 * Gets the module's function table through its entry point and has it make the sink. Each failure
 * on the way (no entry, another layout, a kind not made) yields an UnloadedSink holding the
 * reason, so the caller gets a sink and never a null pointer.
 */
#include "intake/SinkModuleLoader.h"

#include "base/LoadedModule.h"
#include "intake/SinkModule.h"

namespace {

class UnloadedSink final : public EventSink {
public:
    explicit UnloadedSink(QString error)
        : m_error(std::move(error))
    {
    }
    // The same error comes back for each batch and from idle; the module is not tried again by
    // this object.
    DeliveryResult deliver(const QString&, const std::vector<EventRow>&) override { return {.error = m_error}; }
    QString idle() override { return m_error; }

private:
    QString m_error;
};

}  // namespace

std::unique_ptr<EventSink> makeModuleSink(const SinkUrl& url, SecretLookup secrets, const ForwarderSettings& settings)
{
    QString error;
    void* entry = LoadedModule::entry(QString::fromLatin1(kSinkModule), kSinkModuleEntry, &error);
    if (!entry)
        return std::make_unique<UnloadedSink>(QStringLiteral("cannot load %1").arg(error));
    const SinkModuleFunctions* functions = reinterpret_cast<SinkModuleEntry>(entry)();
    // Compared before make is called: the number is built from the sizes of the structures passed
    // across, so a module that lays them out in other sizes is refused. A null table is reported
    // as layout 0.
    if (!functions || functions->layout != kSinkModuleLayout)
        return std::make_unique<UnloadedSink>(
            QStringLiteral("cannot load lib%1.so (of another build: layout %2, expected %3)")
                .arg(QString::fromLatin1(kSinkModule))
                .arg(functions ? functions->layout : 0)
                .arg(kSinkModuleLayout));
    EventSink* sink = functions->make(url, std::move(secrets), settings);
    if (!sink)
        return std::make_unique<UnloadedSink>(
            QStringLiteral("lib%1.so makes no %2 sink").arg(QString::fromLatin1(kSinkModule), url.scheme));
    return std::unique_ptr<EventSink>(sink);
}
