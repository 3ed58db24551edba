#pragma once

#include "intake/EventSink.h"
#include "intake/ForwarderSettings.h"
#include "intake/SinkUrl.h"

#include <memory>

// The PostgreSQL or MQTT sink for `url`, made by the module miravel_sinks (loaded at the first one). Without
// the module the sink made is one that delivers nothing and tells why on every attempt (the forwarder retries
// and reports it as it reports any fault): the rows stay in the journal for when the module is there.
std::unique_ptr<EventSink> makeModuleSink(const SinkUrl& url, SecretLookup secrets, const ForwarderSettings& settings);
