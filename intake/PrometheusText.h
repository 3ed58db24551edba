#pragma once

#include "intake/MetricHistogram.h"

#include <string>
#include <utility>
#include <vector>

// Writes metrics in the Prometheus text exposition format (version 0.0.4): one HELP and TYPE line per family,
// then its samples; label values escaped as the format asks.
class PrometheusText {
public:
    using Labels = std::vector<std::pair<std::string, std::string>>;

    static constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

    // Labels every sample carries first (the site's name), set before the first sample.
    void setCommonLabels(Labels labels) { m_common = std::move(labels); }
    void family(const std::string& name, const char* type, const std::string& help);
    void sample(const std::string& name, const Labels& labels, double value);
    void histogram(const std::string& name, const Labels& labels, const MetricHistogram::Snapshot& snapshot);

    const std::string& text() const { return m_text; }

private:
    std::string m_text;
    Labels m_common;
};
