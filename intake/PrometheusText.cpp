/*
 * Builds the exposition text by appending to one string, so the output keeps the order of the
 * calls. The caller announces a family before its samples, a histogram's too, as histogram writes
 * no HELP or TYPE line. Each histogram line goes through sample and so gets the common labels and
 * the same number format.
 */
#include "intake/PrometheusText.h"

#include <cmath>
#include <cstdio>

namespace {

std::string number(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    char buffer[32];
    // Fifteen digits keep 0.1 as "0.1", where seventeen would print 0.10000000000000001.
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return buffer;
}

void appendLabels(std::string& out, const PrometheusText::Labels& labels)
{
    if (labels.empty())
        return;
    out += '{';
    for (size_t i = 0; i < labels.size(); ++i) {
        if (i > 0)
            out += ',';
        out += labels[i].first;
        out += "=\"";
        for (const char c : labels[i].second) {
            if (c == '\\')
                out += "\\\\";
            else if (c == '"')
                out += "\\\"";
            else if (c == '\n')
                out += "\\n";
            else
                out += c;
        }
        out += '"';
    }
    out += '}';
}

}  // namespace

void PrometheusText::family(const std::string& name, const char* type, const std::string& help)
{
    m_text += "# HELP " + name + ' ';
    // HELP text escapes only the line break and the backslash; quotes stay as they are, unlike in
    // label values.
    for (const char c : help)
        m_text += c == '\n' ? std::string("\\n") : c == '\\' ? std::string("\\\\") : std::string(1, c);
    m_text += "\n# TYPE " + name + ' ' + type + '\n';
}

void PrometheusText::sample(const std::string& name, const Labels& labels, double value)
{
    m_text += name;
    if (m_common.empty()) {
        appendLabels(m_text, labels);
    } else {
        Labels all = m_common;
        // Names are not compared: a label that is also a common one would appear twice.
        all.insert(all.end(), labels.begin(), labels.end());
        appendLabels(m_text, all);
    }
    m_text += ' ' + number(value) + '\n';
}

void PrometheusText::histogram(const std::string& name, const Labels& labels, const MetricHistogram::Snapshot& snapshot)
{
    for (size_t i = 0; i < MetricHistogram::kBounds.size(); ++i) {
        Labels withBound = labels;
        withBound.emplace_back("le", number(MetricHistogram::kBounds[i]));
        // The counts are cumulative already, so they are not summed here; the +Inf bucket below
        // equals the total count.
        sample(name + "_bucket", withBound, static_cast<double>(snapshot.cumulative[i]));
    }
    Labels top = labels;
    top.emplace_back("le", "+Inf");
    sample(name + "_bucket", top, static_cast<double>(snapshot.count));
    sample(name + "_sum", labels, snapshot.sum);
    sample(name + "_count", labels, static_cast<double>(snapshot.count));
}
