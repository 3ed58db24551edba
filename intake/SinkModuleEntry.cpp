// The entry of the module miravel_sinks: makes the PostgreSQL and MQTT sinks (every other symbol hidden).
#include "intake/MqttSink.h"
#include "intake/PostgresSink.h"
#include "intake/SinkModule.h"

namespace {

const SinkModuleFunctions kFunctions{
    .layout = kSinkModuleLayout,
    .make = [](const SinkUrl& url, SecretLookup secrets, const ForwarderSettings& settings) -> EventSink* {
        switch (url.kind) {
        case SinkUrl::Kind::Postgres:
            return new PostgresSink(url, std::move(secrets), settings);
        case SinkUrl::Kind::Mqtt:
            return new MqttSink(url, std::move(secrets), settings);
        case SinkUrl::Kind::Webhook:
            break;
        }
        return nullptr;
    },
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const SinkModuleFunctions* miravel_sink_functions()
{
    return &kFunctions;
}
