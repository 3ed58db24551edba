#pragma once

#include "intake/EventSink.h"
#include "intake/ForwarderSettings.h"
#include "intake/SinkUrl.h"

// The PostgreSQL and MQTT sinks (with libpqxx, libpq and libmosquitto) live in the module miravel_sinks, loaded
// when the first such sink is made; this is its entry. The sink it makes is deleted through EventSink's
// virtual destructor, in the module's own code.
struct SinkModuleFunctions {
    int layout;  // kSinkModuleLayout of the module's build
    // nullptr for a kind the module does not make (webhooks are made in the programs).
    EventSink* (*make)(const SinkUrl& url, SecretLookup secrets, const ForwarderSettings& settings);
};

inline constexpr int kSinkModuleLayout =
    2'000'000 + int(sizeof(SinkUrl)) * 1000 + int(sizeof(ForwarderSettings)) * 10 + int(sizeof(SinkModuleFunctions));

inline constexpr const char* kSinkModule = "miravel_sinks";
inline constexpr const char* kSinkModuleEntry = "miravel_sink_functions";
using SinkModuleEntry = const SinkModuleFunctions* (*)();
